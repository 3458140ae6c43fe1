#!/usr/bin/env python3
"""A small FTP server for the delivery tests (pyftpdlib), on 127.0.0.1 (or --address) and a free port.

    ftp_server.py --root DIR --user NAME --password TEXT [--address ADDR] [--log FILE] [--perm LETTERS]
                  [--stderr FILE] [--stall-after BYTES]
                  [--tls explicit|implicit --tls-cert FILE --tls-key FILE] [--keep-only BYTES]

Serves DIR to one user, with full rights unless --perm gives pyftpdlib's permission letters.
Once it listens it prints one line "PORT=<n>" on standard output and nothing else there
(anything written later goes to --stderr). Every command it receives is appended to the log
file (one line "<command> <argument>", the password of PASS replaced by "****"), so a test can
check the commands the client sent. With --keep-only the server reads every upload whole and reports it complete, but keeps only
its first BYTES bytes (a server that loses the end of a file). With --tls the server speaks FTP over TLS (pyftpdlib's
TLS handler, python3-openssl), requiring it on the control and the data connections:
"explicit" waits for AUTH TLS on the FTP port, "implicit" starts TLS as a client connects. With --stall-after the server stops reading an upload once
it has received that many bytes and keeps the connection open (a stalled server). It ends when it is killed, when the process that started it
ends, or after --lifetime seconds (default 900).
"""

import logging
import os
import threading

from servico import analisador, anunciar_e_vigiar

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = analisador()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--address", default="127.0.0.1", help="the loopback address to listen on (::1 for IPv6)")
    ap.add_argument("--log", default=None)
    ap.add_argument("--perm", default="elradfmwMT", help="pyftpdlib permission letters of the user")
    ap.add_argument("--stall-after", type=int, default=0)
    ap.add_argument("--keep-only", type=int, default=-1)
    ap.add_argument("--tls", choices=["explicit", "implicit"], default=None)
    ap.add_argument("--tls-cert", default=None)
    ap.add_argument("--tls-key", default=None)
    args = ap.parse_args()

    base = FTPHandler
    dados = DTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DadosTls(TLS_DTPHandler):
            # A client may start TLS on the data connection before it sends STOR (libcurl
            # does); pyftpdlib would take those bytes for a dropped connection.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                if not self.receive and not self._initialized:
                    return False
                return super().readable()

        dados = DadosTls

        class Tls(TLS_FTPHandler):
            certfile = args.tls_cert
            keyfile = args.tls_key
            tls_control_required = True
            tls_data_required = True
            dtp_handler = DadosTls

            if args.tls == "implicit":
                def handle(self):
                    # TLS from the first byte; the greeting goes out once it is set up.
                    self.secure_connection(self.ssl_context)
                    super().handle()

        base = Tls

    logging.basicConfig(level=logging.CRITICAL)  # keep pyftpdlib's own chatter off stdout
    log_path = args.log
    log_lock = threading.Lock()

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if log_path:
                shown = "****" if cmd == "PASS" else (arg or "")
                with log_lock, open(log_path, "a", encoding="utf-8") as f:
                    f.write(f"{cmd} {shown}".rstrip() + "\n")
            return super().pre_process_command(line, cmd, arg)

    if args.stall_after > 0:
        class Parado(dados):
            def readable(self):
                return self.tot_bytes_received < args.stall_after and super().readable()

        Handler.dtp_handler = Parado

    if args.keep_only >= 0:
        class Cortado(dados):
            def close(self):
                f = getattr(self, "file_obj", None)
                if self.receive and f is not None and not f.closed:
                    f.flush()
                    f.truncate(args.keep_only)
                super().close()

        Handler.dtp_handler = Cortado

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False

    server = FTPServer((args.address, 0), Handler)
    port = server.socket.getsockname()[1]

    anunciar_e_vigiar(port, args.lifetime, args.stderr)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
