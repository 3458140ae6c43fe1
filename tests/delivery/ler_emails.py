#!/usr/bin/env python3
"""Reads the messages stored by tests/services/smtp_server.py with Python's email package, an
independent MIME reader, and lays them out for the C++ tests:

    ler_emails.py MAIL_DIR OUT_DIR

For every NNNN.eml (in order) it writes OUT_DIR/NNNN/:
    cabecalhos   "Name: value" lines for From, To, Cc, Reply-To, Bcc, Subject, Content-Type and
                 any header whose name begins with "X-", values decoded (RFC 2047); then one
                 "Anexo: <file name>" line per attachment, in order
    envelope     a copy of NNNN.env
    corpo        the decoded text of the first text part that is no attachment (UTF-8)
    anexos/NAME  the decoded bytes of each attachment
Prints the number of messages.
"""

import email
import email.policy
import os
import shutil
import sys


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    names = sorted(n for n in os.listdir(src) if n.endswith(".eml"))
    for n in names:
        base = n[:-4]
        dest = os.path.join(out, base)
        os.makedirs(os.path.join(dest, "anexos"), exist_ok=True)
        with open(os.path.join(src, n), "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        lines = []
        for key in ("From", "To", "Cc", "Reply-To", "Bcc", "Subject", "Content-Type"):
            if msg[key] is not None:
                lines.append("%s: %s" % (key, str(msg[key])))
        for key in msg.keys():
            if key.lower().startswith("x-"):
                lines.append("%s: %s" % (key, str(msg[key])))
        body = None
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_content_disposition() == "attachment":
                fname = part.get_filename()
                lines.append("Anexo: %s" % fname)
                with open(os.path.join(dest, "anexos", fname), "wb") as f:
                    f.write(part.get_payload(decode=True))
            elif body is None and part.get_content_maintype() == "text":
                body = part.get_payload(decode=True).decode(part.get_content_charset() or "utf-8")
        with open(os.path.join(dest, "cabecalhos"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(dest, "corpo"), "wb") as f:
            f.write((body or "").encode("utf-8"))
        shutil.copyfile(os.path.join(src, base + ".env"), os.path.join(dest, "envelope"))
    print(len(names))


if __name__ == "__main__":
    main()
