"""What the loopback test servers share: announcing the port and ending with the test.

A server started by a test prints one line "PORT=<n>" on standard output and nothing else
there; it ends when the process that started it ends, or after its lifetime.
"""
import argparse
import os
import sys
import threading
import time


def analisador():
    """The command line of a server, with the options every server takes: --lifetime (seconds)
    and --stderr (where its output goes once the port is announced)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--lifetime", type=float, default=900.0)
    ap.add_argument("--stderr", default=os.devnull)
    return ap


def anunciar_e_vigiar(port, lifetime, stderr_path):
    parent = os.getppid()
    started = time.monotonic()

    def watchdog():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent or time.monotonic() - started > lifetime:
                os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    anunciar(port, stderr_path)


def anunciar(port, stderr_path):
    sys.stdout.write("PORT=%d\n" % port)
    sys.stdout.flush()
    # Nothing more goes to the pipe the test reads the port from: later output (a traceback)
    # goes to stderr_path, so a full pipe can never stop the server.
    sink = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    os.dup2(sink, 1)
    os.dup2(sink, 2)
