#!/usr/bin/python3
"""A small SMTP server for the tests, on aiosmtpd.

Listens on a loopback port (0 picks a free one), prints "PORT <n>" once it accepts connections,
requires AUTH PLAIN with the given user and password (unless --no-auth, which offers no AUTH at
all), offers STARTTLS when a certificate and key are given, and writes each accepted message as
NNNN.eml (the bytes as received) plus NNNN.json (envelope and session facts) into --maildir.
With --announce (scripts/run's mail catcher) it also prints one line per mail to standard
error: the recipients, the subject and the links of the mail.
"""

import argparse
import asyncio
import ctypes
import email
import email.policy
import html
import json
import re
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Maildir:
    def __init__(self, path):
        self.path = path
        os.makedirs(path, exist_ok=True)
        self.count = len([n for n in os.listdir(path) if n.endswith(".eml")])

    def store(self, raw, facts):
        self.count += 1
        base = os.path.join(self.path, "%04d" % self.count)
        with open(base + ".json.tmp", "w") as f:
            json.dump(facts, f)
        os.rename(base + ".json.tmp", base + ".json")
        # The .eml appears last and whole: readers wait for it.
        with open(base + ".eml.tmp", "wb") as f:
            f.write(raw)
        os.rename(base + ".eml.tmp", base + ".eml")
        return base + ".eml"


def announcement(raw, rcpt_tos, path):
    """One line: to, subject, and every distinct link of the HTML (or plain) body."""
    try:
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        subject = str(msg.get("Subject", ""))
        body = msg.get_body(preferencelist=("html", "plain"))
        text = body.get_content() if body is not None else ""
    except Exception as e:  # a mail we cannot read is still announced
        subject, text = "(unreadable: %s)" % e, ""
    links = []
    for found in re.findall(r'href="([^"]*)"', text) + re.findall(r"https?://[^\s<>\"']+", text):
        link = html.unescape(found)
        if link not in links:
            links.append(link)
    line = "mail to %s | %s | %s" % (", ".join(rcpt_tos), subject, " ".join(links) or "(no links)")
    return line + "  [%s]" % path


class Handler:
    def __init__(self, maildir, announce=False):
        self.maildir = maildir
        self.announce = announce

    async def handle_DATA(self, server, session, envelope):
        auth = session.auth_data
        login = auth.login.decode("utf-8", "replace") if isinstance(auth, LoginPassword) else None
        facts = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_login": login,
            "authenticated": bool(session.authenticated),
            "tls": session.ssl is not None,
        }
        path = self.maildir.store(envelope.original_content, facts)
        if self.announce:
            print(announcement(envelope.original_content, envelope.rcpt_tos, path),
                  file=sys.stderr, flush=True)
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (
            mechanism == "PLAIN"
            and isinstance(auth_data, LoginPassword)
            and auth_data.login == user.encode()
            and auth_data.password == password.encode()
        )
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    return authenticate


def die_with_parent():
    # The test process may crash; the server must not outlive it.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


async def serve(args):
    tls = None
    if args.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    handler = Handler(Maildir(args.maildir), args.announce)
    options = dict(
        hostname="qel-test-smtp",
        decode_data=False,
        tls_context=tls,
        require_starttls=bool(tls) and args.require_starttls,
    )
    if args.no_auth:
        options.update(auth_required=False, auth_exclude_mechanism=["LOGIN", "PLAIN"])
    else:
        options.update(
            authenticator=make_authenticator(args.user, args.password),
            auth_required=True,
            # With TLS on offer, AUTH is advertised only inside it, as on a real submission port.
            auth_require_tls=bool(tls),
        )
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, **options), args.host, args.port)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    await stop
    server.close()
    await server.wait_closed()


def main():
    # aiosmtpd warns about AUTH without TLS and its own deprecations; loopback tests want both.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--maildir", required=True)
    p.add_argument("--user", default="qel-test")
    p.add_argument("--password", default="")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--require-starttls", action="store_true")
    p.add_argument("--no-auth", action="store_true")
    p.add_argument("--die-with-parent", action="store_true")
    p.add_argument("--announce", action="store_true")
    args = p.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        p.error("--tls-cert and --tls-key go together")
    if args.die_with_parent:
        die_with_parent()
    asyncio.run(serve(args))


if __name__ == "__main__":
    sys.exit(main())
