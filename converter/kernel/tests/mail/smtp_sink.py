"""An SMTP sink on loopback for the mail tests.

smtp_sink.py PORT OUTDIR MODE [CERT KEY] [USER PASSWORD]
MODE: plain (no login offered), plainauth (login offered in the clear),
starttls (STARTTLS and login required), smtps (TLS from the start, login).
Each message is written whole to OUTDIR/<n>.eml, its envelope recipients to
OUTDIR/<n>.rcpt; "ready" is printed once the port takes connections. A port
that cannot be bound ends the sink at once with its error.
"""
import itertools
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, outdir, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
cert = key = user = password = None
if mode in ("starttls", "smtps"):
    cert, key = sys.argv[4], sys.argv[5]
    user, password = sys.argv[6], sys.argv[7]
elif mode == "plainauth":
    user, password = sys.argv[4], sys.argv[5]
counter = itertools.count(1)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        n = next(counter)
        tmp = os.path.join(outdir, ".%d.tmp" % n)
        with open(tmp, "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(os.path.join(outdir, "%d.rcpt" % n), "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        os.rename(tmp, os.path.join(outdir, "%d.eml" % n))
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
        and auth_data.password.decode() == password
    return AuthResult(success=ok, handled=False)


kwargs = dict(hostname="127.0.0.1", port=port)
if mode != "plain":
    kwargs["authenticator"] = authenticator
    # Implicit TLS is not seen as TLS by the login check; STARTTLS is.
    kwargs["auth_require_tls"] = mode == "starttls"
if cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    if mode == "starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    else:
        kwargs["ssl_context"] = context


class BoundController(Controller):
    """Serves on a socket bound before the start: the controller's own bind
    fails only after its start-up limit, and a port taken by somebody else
    must end the sink at once."""

    def __init__(self, sock, *args, **kw):
        super().__init__(*args, **kw)
        self._sock = sock

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._sock, ssl=self.ssl_context)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(100)
# The controller's own start-up limit is short for a busy machine; the tests
# bound the wait for "ready" themselves.
controller = BoundController(listener, Handler(), ready_timeout=600, **kwargs)
controller.start()
print("ready", flush=True)
threading.Event().wait()
