#!/usr/bin/env python3
"""An S3 server for the object-storage tests (moto in server mode), on 127.0.0.1 and a free
port, with its authentication switched on.

    s3_server.py --credentials FILE [--bucket NAME]... [--lock-bucket NAME]...
                 [--tls-cert FILE --tls-key FILE --tls-ca FILE] [--fail-part N --fail-times K]
                 [--stderr FILE]

Before anything else is served, the server's IAM makes two users with an access key each:
"copias", allowed everything, and "leitor", allowed only to read (s3:Get*, s3:List*). From then
on every request must be signed (AWS Signature Version 4) with one of those keys: a wrong
secret is refused with SignatureDoesNotMatch, a write by the reader with AccessDenied. The
keys go to FILE (created owner-only), one "NAME=value" a line: ACCESS_KEY, SECRET_KEY,
READ_ACCESS_KEY, READ_SECRET_KEY. The buckets of --bucket are created, and those of
--lock-bucket with Object Lock enabled (which also turns on their versioning). With --tls-cert
and --tls-key (PEM) the server speaks HTTPS only; --tls-ca is the authority that signed the
certificate, which its own set-up requests check. With --fail-part the first K uploads (default 1)
of part number N of any multipart upload are answered 500 InternalError after their body was
read, as a busy server does now and then.

Once it listens it prints one line "PORT=<n>" on standard output (anything written later goes
to --stderr). It ends when it is killed, when the process that started it ends, or after
--lifetime seconds (default 900).
"""

import json
import logging
import os
import ssl
import threading
import urllib.request
from urllib.parse import parse_qs, urlsplit

from servico import analisador, anunciar_e_vigiar

import boto3
from botocore.config import Config
from moto.core.authorization import ActionAuthenticatorMixin
from moto.moto_server.werkzeug_app import DomainDispatcherApplication, create_backend_app
from werkzeug.serving import make_server

REGIAO = "us-east-1"


def politica(acoes):
    return json.dumps({"Version": "2012-10-17",
                       "Statement": [{"Effect": "Allow", "Action": acoes, "Resource": "*"}]})


def assinatura_pelo_pedido_recebido():
    """moto checks a signature against the path and query after the web layer decoded them
    (a "%2F" of the query becomes "/", a "%28" of the path "("), while AWS, and every client,
    sign them encoded as they were sent. The check is made here on the request line the client
    sent."""
    verificar = ActionAuthenticatorMixin._authenticate_and_authorize_action

    def verificar_pedido_recebido(self, *args, **kwargs):
        pedido = getattr(self, "request", None)
        bruto = getattr(pedido, "environ", {}).get("RAW_URI", "")
        if not bruto.startswith("/"):
            return verificar(self, *args, **kwargs)
        decodificado = self.uri
        partes = urlsplit(decodificado)
        self.uri = "%s://%s%s" % (partes.scheme, partes.netloc, bruto)
        try:
            return verificar(self, *args, **kwargs)
        finally:
            self.uri = decodificado

    ActionAuthenticatorMixin._authenticate_and_authorize_action = verificar_pedido_recebido


class PartesQueFalham:
    """A WSGI layer in front of the server that fails the first uploads of some part numbers."""

    def __init__(self, app, partes, vezes):
        self.app, self.partes, self.vezes = app, set(partes), vezes
        self.contagem = {}
        self.trava = threading.Lock()

    def __call__(self, environ, start_response):
        consulta = parse_qs(environ.get("QUERY_STRING", ""), keep_blank_values=True)
        parte = consulta.get("partNumber", [""])[0]
        if environ.get("REQUEST_METHOD") == "PUT" and "uploadId" in consulta and parte in self.partes:
            with self.trava:
                self.contagem[parte] = self.contagem.get(parte, 0) + 1
                falhar = self.contagem[parte] <= self.vezes
            if falhar:
                environ["wsgi.input"].read(int(environ.get("CONTENT_LENGTH") or 0))
                corpo = (b'<?xml version="1.0" encoding="UTF-8"?><Error><Code>InternalError</Code>'
                         b"<Message>We encountered an internal error. Please try again.</Message></Error>")
                start_response("500 Internal Server Error",
                               [("Content-Type", "application/xml"), ("Content-Length", str(len(corpo)))])
                return [corpo]
        return self.app(environ, start_response)


def main():
    ap = analisador()
    ap.add_argument("--credentials", required=True)
    ap.add_argument("--bucket", action="append", default=[])
    ap.add_argument("--lock-bucket", action="append", default=[])
    ap.add_argument("--tls-cert", default=None)
    ap.add_argument("--tls-key", default=None)
    ap.add_argument("--tls-ca", default=None)
    ap.add_argument("--fail-part", action="append", default=[])
    ap.add_argument("--fail-times", type=int, default=1)
    args = ap.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    logging.getLogger("werkzeug").setLevel(logging.CRITICAL)
    assinatura_pelo_pedido_recebido()
    tls = None
    if args.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    app = DomainDispatcherApplication(create_backend_app)
    if args.fail_part:
        app = PartesQueFalham(app, args.fail_part, args.fail_times)
    servidor = make_server("127.0.0.1", 0, app, threaded=True, ssl_context=tls)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    port = servidor.server_port
    endereco = "%s://127.0.0.1:%d" % ("https" if tls else "http", port)
    verificar = args.tls_ca if tls else True

    def cliente(servico, chave="anonimo", segredo="anonimo"):
        return boto3.client(servico, endpoint_url=endereco, region_name=REGIAO,
                            aws_access_key_id=chave, aws_secret_access_key=segredo,
                            verify=verificar, config=Config(s3={"addressing_style": "path"}))

    # The IAM calls below are the only ones served without a signature.
    usuarios = [("copias", "*"), ("leitor", ["s3:Get*", "s3:List*"])]
    pedido = urllib.request.Request(endereco + "/moto-api/reset-auth",
                                    data=str(4 * len(usuarios)).encode(), method="POST",
                                    headers={"Content-Type": "text/plain"})
    contexto = ssl.create_default_context(cafile=args.tls_ca) if tls else None
    urllib.request.urlopen(pedido, context=contexto).read()
    iam = cliente("iam")
    chaves = {}
    for nome, acoes in usuarios:
        iam.create_user(UserName=nome)
        arn = iam.create_policy(PolicyName=nome, PolicyDocument=politica(acoes))["Policy"]["Arn"]
        iam.attach_user_policy(UserName=nome, PolicyArn=arn)
    for nome, _ in usuarios:
        chaves[nome] = iam.create_access_key(UserName=nome)["AccessKey"]

    copias = chaves["copias"]
    s3 = cliente("s3", copias["AccessKeyId"], copias["SecretAccessKey"])
    for b in args.bucket:
        s3.create_bucket(Bucket=b)
    for b in args.lock_bucket:
        s3.create_bucket(Bucket=b, ObjectLockEnabledForBucket=True)

    leitor = chaves["leitor"]
    fd = os.open(args.credentials, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("ACCESS_KEY=%s\nSECRET_KEY=%s\n" % (copias["AccessKeyId"], copias["SecretAccessKey"]))
        f.write("READ_ACCESS_KEY=%s\nREAD_SECRET_KEY=%s\n" % (leitor["AccessKeyId"], leitor["SecretAccessKey"]))

    anunciar_e_vigiar(port, args.lifetime, args.stderr)
    threading.Event().wait()


if __name__ == "__main__":
    main()
