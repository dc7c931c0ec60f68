"""A real SMTP server for the mail library's tests: aiosmtpd that demands
STARTTLS before anything else and authentication (after TLS only) before
mail, with one account, storing what it takes in a Maildir.

    tls_smtp_server.py PORT CERT KEY MAILDIR USER PASSWORD MECHANISM
"""
import asyncio
import logging
import ssl
import sys
import warnings

from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# Refused handshakes and logins are what the tests are after, not news.
logging.getLogger("mail.log").setLevel(logging.CRITICAL)
warnings.filterwarnings("ignore", message="Session.login_data is deprecated")

port, cert, key, maildir, user, password, mechanism = sys.argv[1:8]
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)


def authenticate(server, session, envelope, method, data):
    good = isinstance(data, LoginPassword) and data.login == user.encode() and data.password == password.encode()
    # Not handled: aiosmtpd then answers a refusal with 535 itself.
    return AuthResult(success=good, handled=False)


def smtp():
    # Only the one mechanism is offered, so the client has to speak it.
    others = {"PLAIN", "LOGIN"} - {mechanism}
    return SMTP(Mailbox(maildir), tls_context=context, require_starttls=True, auth_required=True,
                auth_require_tls=True, authenticator=authenticate, auth_exclude_mechanism=others)


loop = asyncio.new_event_loop()
loop.run_until_complete(loop.create_server(smtp, "127.0.0.1", int(port)))
loop.run_forever()
