#!/usr/bin/env python3
"""A small FTP server for the delivery tests (pyftpdlib), on 127.0.0.1 and a free port.

    ftp_server.py --root DIR --user NAME --password TEXT [--log FILE] [--perm LETTERS]
                  [--stderr FILE] [--stall-after BYTES]

Serves DIR to one user, with full rights unless --perm gives pyftpdlib's permission letters.
Once it listens it prints one line "PORT=<n>" on standard output and nothing else there
(anything written later goes to --stderr). Every command it receives is appended to the log
file (one line "<command> <argument>", the password of PASS replaced by "****"), so a test can
check the commands the client sent. With --stall-after the server stops reading an upload once
it has received that many bytes and keeps the connection open (a stalled server). It ends when it is killed, when the process that started it
ends, or after --lifetime seconds (default 900).
"""

import argparse
import logging
import os
import threading

from servico import anunciar_e_vigiar

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--log", default=None)
    ap.add_argument("--perm", default="elradfmwMT", help="pyftpdlib permission letters of the user")
    ap.add_argument("--lifetime", type=float, default=900.0)
    ap.add_argument("--stderr", default=os.devnull)
    ap.add_argument("--stall-after", type=int, default=0)
    args = ap.parse_args()

    logging.basicConfig(level=logging.CRITICAL)  # keep pyftpdlib's own chatter off stdout
    log_path = args.log
    log_lock = threading.Lock()

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if log_path:
                shown = "****" if cmd == "PASS" else (arg or "")
                with log_lock, open(log_path, "a", encoding="utf-8") as f:
                    f.write(f"{cmd} {shown}".rstrip() + "\n")
            return super().pre_process_command(line, cmd, arg)

    if args.stall_after > 0:
        class Parado(DTPHandler):
            def readable(self):
                return self.tot_bytes_received < args.stall_after and super().readable()

        Handler.dtp_handler = Parado

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]

    anunciar_e_vigiar(port, args.lifetime, args.stderr)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
