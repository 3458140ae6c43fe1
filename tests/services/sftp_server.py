#!/usr/bin/env python3
"""An SFTP server for the delivery tests: Debian's OpenSSH sshd on 127.0.0.1 and a free port.

    sftp_server.py --dir DIR --host-key FILE --root FOLDER [--authorized-keys FILE]
                   [--password TEXT] [--stderr FILE] [--lifetime SECONDS]

Runs "sshd -D -f DIR/sshd_config" with a configuration of its own: the host key given, logins
as the user running this script (root: the tests run as root in CI) by the keys of
--authorized-keys and, with --password, by that password (checked by pam_wrapper's pam_matrix
module against a password file in DIR, so no account of the system is involved), and the
SFTP subsystem starting in FOLDER. No system service or file is touched, except that sshd's
own empty privilege separation folder (/run/sshd) is made when it is missing.

Once sshd listens it prints one line "PORT=<n>" on standard output (anything written later
goes to --stderr). sshd ends with this script: when it is killed, when the process that
started it ends, or after --lifetime seconds (default 900).
"""

import ctypes
import glob
import os
import pwd
import secrets
import signal
import socket
import subprocess
import sys
import time

from servico import analisador, anunciar


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def first(pattern):
    found = sorted(glob.glob(pattern))
    return found[0] if found else None


def main():
    ap = analisador()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--host-key", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--authorized-keys", default=None)
    ap.add_argument("--password", default=None)
    args = ap.parse_args()
    for name in ("dir", "host_key", "root", "authorized_keys"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    if os.geteuid() != 0:
        sys.stdout.write("sftp_server.py needs root (sshd checks logins as root)\n")
        return 1
    sshd = "/usr/sbin/sshd"
    wrapper = first("/usr/lib/*/libpam_wrapper.so*")
    matrix = first("/usr/lib/*/pam_wrapper/pam_matrix.so")
    if not os.path.exists(sshd) or not wrapper or not matrix:
        sys.stdout.write("needs openssh-server and libpam-wrapper\n")
        return 1
    os.makedirs(args.dir, exist_ok=True)
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    user = pwd.getpwuid(os.geteuid()).pw_name

    pam_dir = os.path.join(args.dir, "pam")
    os.makedirs(pam_dir, exist_ok=True)
    passdb = os.path.join(args.dir, "passdb")
    with open(passdb, "w") as f:
        # pam_matrix's account step needs the user listed even when only keys may log in.
        password = args.password if args.password is not None else secrets.token_hex(16)
        f.write("%s:%s:sshd\n" % (user, password))
    os.chmod(passdb, 0o600)
    with open(os.path.join(pam_dir, "sshd"), "w") as f:
        for kind in ("auth", "account", "password", "session"):
            f.write("%s required %s passdb=%s\n" % (kind, matrix, passdb))

    authorized = args.authorized_keys or os.path.join(args.dir, "authorized_keys.none")
    if not os.path.exists(authorized):
        open(authorized, "w").close()

    sig = {"ended": False}
    signal.signal(signal.SIGTERM, lambda *a: sig.update(ended=True))

    libc = ctypes.CDLL(None, use_errno=True)

    def die_with_parent():
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG: sshd ends with this script

    parent = os.getppid()
    started = time.monotonic()
    for _ in range(20):
        port = free_port()
        config = os.path.join(args.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "Port %d" % port,
                "ListenAddress 127.0.0.1",
                "HostKey %s" % args.host_key,
                "PidFile none",
                "AuthorizedKeysFile %s" % authorized,
                "StrictModes no",
                "PermitRootLogin yes",
                "UsePAM yes",
                "PasswordAuthentication %s" % ("yes" if args.password is not None else "no"),
                "KbdInteractiveAuthentication no",
                "PubkeyAuthentication yes",
                "Subsystem sftp internal-sftp -d %s" % args.root,
                "LogLevel VERBOSE",
                "",
            ]))
        env = dict(os.environ, PAM_WRAPPER="1", PAM_WRAPPER_SERVICE_DIR=pam_dir, LD_PRELOAD=wrapper)
        log = open(args.stderr, "ab")
        proc = subprocess.Popen([sshd, "-D", "-e", "-f", config], env=env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, preexec_fn=die_with_parent)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and proc.poll() is None and not listening(port):
            time.sleep(0.05)
        if proc.poll() is None and listening(port):
            break
        proc.kill()
        proc.wait()
    else:
        sys.stdout.write("sshd did not start; see %s\n" % args.stderr)
        return 1

    anunciar(port, args.stderr)
    while not sig["ended"] and proc.poll() is None:
        if os.getppid() != parent or time.monotonic() - started > args.lifetime:
            break
        time.sleep(0.2)
    proc.kill()
    proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
