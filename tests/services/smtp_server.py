#!/usr/bin/env python3
"""A small SMTP server for the delivery tests (aiosmtpd), on 127.0.0.1 and a free port.

    smtp_server.py --dir DIR [--user NAME --password TEXT] [--refuse PREFIX]
                   [--tls-cert FILE --tls-key FILE] [--max-size BYTES] [--stderr FILE]

Stores every message it accepts in DIR: NNNN.eml holds the message as received and NNNN.env
the envelope, one "KEY value" line each: "FROM <address>", one "RCPT <address>" per recipient
and "AUTH <login name>" when the client authenticated. With --user the server offers AUTH
(PLAIN and LOGIN, without TLS) and refuses mail from a client that did not log in with that
name and password. With --refuse, recipients whose address begins with PREFIX are refused with
550. STARTTLS is offered only with --tls-cert and --tls-key (PEM files). With --max-size a
message larger than that many bytes is refused with 552.

Once it listens it prints one line "PORT=<n>" on standard output (anything written later goes
to --stderr). It ends when it is killed, when the process that started it ends, or after
--lifetime seconds (default 900).
"""

import asyncio
import logging
import os
import ssl

from servico import analisador, anunciar_e_vigiar
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    ap = analisador()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user", default=None)
    ap.add_argument("--password", default=None)
    ap.add_argument("--refuse", default=None)
    ap.add_argument("--tls-cert", default=None)
    ap.add_argument("--tls-key", default=None)
    ap.add_argument("--max-size", type=int, default=None)
    args = ap.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    os.makedirs(args.dir, exist_ok=True)
    counter = {"n": 0}

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if args.refuse and address.startswith(args.refuse):
                return "550 5.1.1 recipient refused"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            base = os.path.join(args.dir, "%04d" % counter["n"])
            data = envelope.original_content or envelope.content
            if isinstance(data, str):
                data = data.encode("utf-8", "surrogateescape")
            with open(base + ".env.tmp", "w", encoding="utf-8") as f:
                f.write("FROM %s\n" % envelope.mail_from)
                for r in envelope.rcpt_tos:
                    f.write("RCPT %s\n" % r)
                login = getattr(session, "auth_data", None)
                if session.authenticated and login is not None:
                    name = login.login if isinstance(login, LoginPassword) else login
                    if isinstance(name, bytes):
                        name = name.decode("utf-8", "replace")
                    f.write("AUTH %s\n" % name)
            with open(base + ".eml.tmp", "wb") as f:
                f.write(data)
            # The message file appears complete, after its envelope.
            os.replace(base + ".env.tmp", base + ".env")
            os.replace(base + ".eml.tmp", base + ".eml")
            return "250 Message accepted"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8", "replace") == args.user
              and auth_data.password.decode("utf-8", "replace") == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    def factory():
        kw = dict(data_size_limit=args.max_size, enable_SMTPUTF8=True, decode_data=False,
                  hostname="localhost")
        if args.tls_cert:
            ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ctx.load_cert_chain(args.tls_cert, args.tls_key)
            kw.update(tls_context=ctx, require_starttls=False)
        if args.user is not None:
            warnings.simplefilter("ignore")  # AUTH without TLS is what this test server is for
            kw.update(authenticator=authenticator, auth_required=True, auth_require_tls=False)
        else:
            kw.update(auth_require_tls=False)
        return SMTP(Handler(), **kw)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]

    anunciar_e_vigiar(port, args.lifetime, args.stderr)
    loop.run_forever()


if __name__ == "__main__":
    main()
