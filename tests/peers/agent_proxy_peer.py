#!/usr/bin/python3
"""A way to the agent server that fails as a broken network does: every request is passed on
to the server at --upstream and its answer streamed back as it comes (the event stream too),
except a POST whose path matches --drop, whose connection is reset without an answer.

  --upstream URL      the agent server, e.g. http://127.0.0.1:4096
  --drop REGEX        POST paths to fail (default: a session's messages)
  --drop-first N      fail only the first N of them, pass the rest on (default: fail all)
  GET /__peer/requests  the requests seen so far (method, path, dropped)
"""

import asyncio
import json
import re
import socket
import struct

import aiohttp
from aiohttp import web

import peerlib


async def main():
    parser = peerlib.argument_parser("agent proxy peer")
    parser.add_argument("--upstream", required=True)
    parser.add_argument("--drop", default=r"^/session/[^/]+/message$")
    parser.add_argument("--drop-first", type=int, default=-1)
    args = parser.parse_args()
    drop = re.compile(args.drop)
    seen = []
    client = aiohttp.ClientSession(timeout=aiohttp.ClientTimeout(total=None), auto_decompress=False)

    async def handle(request):
        if request.path == "/__peer/requests":
            return web.Response(text=json.dumps(seen), content_type="application/json")
        matches = request.method == "POST" and bool(drop.search(request.path))
        dropped = matches and (args.drop_first < 0 or sum(1 for r in seen if r["dropped"]) < args.drop_first)
        seen.append({"method": request.method, "path": request.path, "dropped": dropped})
        body = await request.read()
        if dropped:
            # A reset rather than an orderly close: what a failing network leaves a client with.
            sock = request.transport.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            request.transport.abort()
            raise asyncio.CancelledError()
        return await peerlib.pass_on(client, request, args.upstream + request.path_qs, body)

    app = web.Application(client_max_size=256 * 1024 * 1024)
    app.router.add_route("*", "/{tail:.*}", handle)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    peerlib.announce(site._server.sockets[0].getsockname()[1])
    await peerlib.wait_for_stop()
    await client.close()
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
