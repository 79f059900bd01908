"""Plumbing shared by the fake remote services that the tests start.

Every peer binds 127.0.0.1 on a port the system picks, prints that port as the first line of
its standard output, serves scripted answers, records what it received and ends when the test
ends: on SIGTERM or SIGINT, or when its standard input closes (the test process went away).
Peers run on Debian's /usr/bin/python3 with python3-aiohttp and python3-websockets; they
share no code with the program under test, so one bug cannot hide on both sides.
"""

import argparse
import asyncio
import base64
import hashlib
import json
import signal
import ssl
import sys


def argument_parser(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--script", help="JSON file with the scripted answers")
    parser.add_argument("--tls-cert", help="serve TLS with this certificate (PEM)")
    parser.add_argument("--tls-key", help="private key of --tls-cert (PEM)")
    return parser


def load_script(args):
    if not args.script:
        return {}
    with open(args.script, "r", encoding="utf-8") as handle:
        return json.load(handle)


def server_tls_context(args):
    if not args.tls_cert:
        return None
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.tls_cert, args.tls_key)
    return context


def announce(port):
    sys.stdout.write(f"{port}\n")
    sys.stdout.flush()


def log(message):
    sys.stderr.write(f"[peer] {message}\n")
    sys.stderr.flush()


# Bodies larger than this are described by size and digest only, which keeps the recorded
# list small enough to fetch often.
CONTENT_LIMIT = 64 * 1024


def describe_bytes(data):
    """A JSON-friendly account of a body: size and digest, and its content (text when it is
    UTF-8, else base64) when it is small."""
    out = {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    if len(data) > CONTENT_LIMIT:
        out["truncated"] = True
        return out
    try:
        out["text"] = data.decode("utf-8")
    except UnicodeDecodeError:
        out["base64"] = base64.b64encode(data).decode("ascii")
    return out


class Recorder:
    """What the peer received, in arrival order, for the test to inspect."""

    def __init__(self):
        self.entries = []

    def add(self, entry):
        self.entries.append(entry)

    def as_json(self):
        return json.dumps(self.entries)


async def wait_for_stop():
    """Returns on SIGTERM, SIGINT or end of standard input."""
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for signo in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signo, stop.set)

    def on_stdin():
        try:
            data = sys.stdin.buffer.raw.read(4096)
        except OSError:
            data = b""
        if not data:
            loop.remove_reader(sys.stdin.fileno())
            stop.set()

    try:
        loop.add_reader(sys.stdin.fileno(), on_stdin)
    except (OSError, ValueError, PermissionError):
        pass  # standard input is not a pipe: signals alone stop the peer
    await stop.wait()


# Headers that belong to one connection and are not passed on.
HOP_HEADERS = {"host", "content-length", "transfer-encoding", "connection", "keep-alive"}


async def pass_on(client, request, url, body):
    """Sends the request on to `url` with the aiohttp `client` and streams the answer back as
    it comes (an event stream too)."""
    from aiohttp import web

    headers = {k: v for k, v in request.headers.items() if k.lower() not in HOP_HEADERS}
    async with client.request(request.method, url, headers=headers, data=body or None) as upstream:
        answer = web.StreamResponse(status=upstream.status, headers={
            k: v for k, v in upstream.headers.items() if k.lower() not in HOP_HEADERS})
        await answer.prepare(request)
        try:
            async for chunk in upstream.content.iter_any():
                await answer.write(chunk)
            await answer.write_eof()
        except ConnectionResetError:
            pass  # the client went away (a closed event stream)
        return answer


async def serve(handle, client_max_size=1024 * 1024, on_port=None, port=0, **site_options):
    """Serves every path with `handle` on 127.0.0.1 at `port` (0: one the system picks): tells
    `on_port` the port, announces it, and serves until the test ends. `site_options` go to
    the site (TLS, shutdown timeout)."""
    from aiohttp import web  # the peers that serve WebSockets alone go without it

    app = web.Application(client_max_size=client_max_size)
    app.router.add_route("*", "/{tail:.*}", handle)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", port, **site_options)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    if on_port:
        on_port(port)
    announce(port)
    await wait_for_stop()
    await runner.cleanup()
