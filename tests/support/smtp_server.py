"""Loopback SMTP peer for the e-mail sender tests.

Usage: smtp_server.py MODE CERT KEY OUTDIR
MODE "tls": STARTTLS required, AUTH for kasa@example.com / secret, refuses recipients bad@... with 550.
MODE "plain": no STARTTLS offered.
Prints "READY <port>" when it listens; stops when its standard input closes. Each accepted message
is written to OUTDIR as msgN.json (from, to, data).
"""
import json
import os
import socket
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

USER = b"kasa@example.com"
PASSWORD = b"secret"


class Handler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("bad@"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        name = os.path.join(self.outdir, "msg%d.json" % self.count)
        self.count += 1
        with open(name + ".tmp", "w") as out:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "data": envelope.content.decode("utf-8", "replace")}, out)
        os.rename(name + ".tmp", name)
        return "250 Message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    warnings.simplefilter("ignore")
    mode, cert, key, outdir = sys.argv[1:5]
    kwargs = {}
    if mode == "tls":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        kwargs = dict(tls_context=context, require_starttls=True, authenticator=authenticator,
                      auth_required=True, auth_require_tls=True)
    port = free_port()
    controller = Controller(Handler(outdir), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print("READY %d" % port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
