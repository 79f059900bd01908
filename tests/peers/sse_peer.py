#!/usr/bin/python3
"""Server-sent-event peer: serves text/event-stream bodies cut into chunks as scripted.

  /__peer/requests   GET: the requests recorded so far (method, path, query, headers)
  /stream/<name>     the stream <name> of --script {"streams": {"<name>": {"text": "...",
                     "split": "byte" | "whole", "delay_ms": pause between chunks,
                     "hold_open": keep the connection open after the text}}}
  /big/<bytes>       one "data:" line of <bytes> bytes that never ends, then held open
  /hold              sends nothing and stays open (for cancellation)
"""

import asyncio

from aiohttp import web

import peerlib


class SsePeer:
    def __init__(self, script):
        self.streams = script.get("streams", {})
        self.recorder = peerlib.Recorder()

    async def handle(self, request):
        if request.path == "/__peer/requests":
            return web.Response(text=self.recorder.as_json(), content_type="application/json")
        self.recorder.add({
            "method": request.method,
            "path": request.path,
            "query": request.query_string,
            "headers": [[k, v] for k, v in request.headers.items()],
        })
        parts = request.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "stream" and parts[1] in self.streams:
            return await self.scripted(request, self.streams[parts[1]])
        if len(parts) == 2 and parts[0] == "big" and parts[1].isdigit():
            return await self.big(request, int(parts[1]))
        if parts == ["hold"]:
            response = await self.start(request)
            await asyncio.Event().wait()
            return response
        return web.json_response({"error": "no such stream"}, status=404)

    async def start(self, request):
        response = web.StreamResponse(headers={"Content-Type": "text/event-stream", "Cache-Control": "no-cache"})
        await response.prepare(request)
        return response

    async def scripted(self, request, stream):
        response = await self.start(request)
        data = stream.get("text", "").encode("utf-8")
        if stream.get("split") == "byte":
            pieces = [data[i:i + 1] for i in range(len(data))]
        else:
            pieces = [data]
        for piece in pieces:
            await response.write(piece)
            await response.drain()
            if stream.get("delay_ms"):
                await asyncio.sleep(stream["delay_ms"] / 1000)
        if stream.get("hold_open"):
            await asyncio.Event().wait()
        await response.write_eof()
        return response

    async def big(self, request, size):
        response = await self.start(request)
        await response.write(b"data: ")
        block = b"x" * 65536
        sent = 0
        while sent < size:
            piece = block[: min(len(block), size - sent)]
            await response.write(piece)
            sent += len(piece)
        await asyncio.Event().wait()
        return response


async def main():
    args = peerlib.argument_parser("server-sent-event peer").parse_args()
    peer = SsePeer(peerlib.load_script(args))
    # Streams held open must not delay the end of the test.
    await peerlib.serve(peer.handle, ssl_context=peerlib.server_tls_context(args), shutdown_timeout=0.1)


if __name__ == "__main__":
    asyncio.run(main())
