#!/usr/bin/env python3
"""The two sides of the bench line of translations held by a model that never answers.

  model <port file> <held file>
      a Responses API on 127.0.0.1 that accepts every call, reads it and never answers; writes
      its port, then keeps <held file> at the number of calls it holds open.
  burst <base url> <password> <count> <seconds> <released file> <email>...
      signs every account in, opens <count> connections, sends one translation on each at once
      (the accounts in turn), touches <released file>, and after <seconds> prints one JSON
      object: the answers by status within 1 s of the release ("at_once") and later ("later"),
      the connections closed without an answer and the requests still waiting."""

import asyncio
import json
import resource
import sys
import time
import urllib.parse

TRANSLATE = ("/api/v1/restricted/product-description/translate-product-description"
             "?productID=1&productShopID=1&productFromLangID=1&productToLangID=2")
AT_ONCE_SECONDS = 1.0


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


async def model(port_file, held_file):
    held = 0

    async def hold(reader, writer):
        nonlocal held
        held += 1
        try:
            while await reader.read(65536):
                pass
        except OSError:
            pass
        finally:
            held -= 1
            writer.close()

    server = await asyncio.start_server(hold, "127.0.0.1", 0, backlog=4096)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    written = None
    while True:
        if held != written:
            with open(held_file, "w") as f:
                f.write(str(held))
            written = held
        await asyncio.sleep(0.2)


def request_bytes(host, method, path, headers, body=b""):
    lines = [f"{method} {path} HTTP/1.1", f"Host: {host}", f"Content-Length: {len(body)}"]
    lines += [f"{k}: {v}" for k, v in headers.items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


async def status_of(reader):
    line = await reader.readline()
    parts = line.split()
    return int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else 0


async def sign_in(host, port, email, password):
    reader, writer = await asyncio.open_connection(host, port)
    body = json.dumps({"email": email, "password": password}).encode()
    writer.write(request_bytes(f"{host}:{port}", "POST", "/api/v1/public/auth/login",
                               {"Content-Type": "application/json", "Connection": "close"}, body))
    await writer.drain()
    answer = await reader.read()
    writer.close()
    head, _, payload = answer.partition(b"\r\n\r\n")
    if b" 200 " not in head.split(b"\r\n")[0]:
        raise SystemExit(f"sign-in of {email} failed: {head[:80]!r}")
    return json.loads(payload)["access_token"]


async def burst(url, password, count, seconds, released_file, emails):
    u = urllib.parse.urlparse(url)
    host, port = u.hostname, u.port
    tokens = [await sign_in(host, port, e, password) for e in emails]
    connections = await asyncio.gather(
        *[asyncio.open_connection(host, port) for _ in range(count)])
    at_once, later, closed = {}, {}, 0
    start = time.monotonic()

    async def one(i, reader, writer):
        nonlocal closed
        writer.write(request_bytes(f"{host}:{port}", "GET", TRANSLATE,
                                   {"Authorization": "Bearer " + tokens[i % len(tokens)]}))
        try:
            await writer.drain()
            status = await status_of(reader)
        except OSError:
            status = 0
        if status == 0:
            closed += 1
            return
        into = at_once if time.monotonic() - start <= AT_ONCE_SECONDS else later
        into[status] = into.get(status, 0) + 1

    tasks = [asyncio.ensure_future(one(i, r, w)) for i, (r, w) in enumerate(connections)]
    open(released_file, "w").close()
    done, pending = await asyncio.wait(tasks, timeout=seconds)
    for t in pending:
        t.cancel()
    for _, w in connections:
        w.close()
    print(json.dumps({"sent": count, "accounts": len(tokens),
                      "at_once": {str(k): v for k, v in sorted(at_once.items())},
                      "later": {str(k): v for k, v in sorted(later.items())},
                      "closed": closed, "waiting": len(pending)}))


def main():
    raise_file_limit()
    if len(sys.argv) == 4 and sys.argv[1] == "model":
        asyncio.run(model(sys.argv[2], sys.argv[3]))
    elif len(sys.argv) >= 8 and sys.argv[1] == "burst":
        url, password, count, seconds, released = sys.argv[2:7]
        asyncio.run(burst(url, password, int(count), float(seconds), released, sys.argv[7:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
