#!/usr/bin/python3
"""Scripted and echoing HTTP peer (plain or TLS).

Answers, in this order of precedence:
  /__peer/requests      GET: the requests recorded so far (JSON list); DELETE: forget them
  scripted routes       from --script {"routes": [{"method", "path", "status", "headers",
                        "body" | "json" | "body_base64", "delay_ms", "chunks": [{"data",
                        "delay_ms", "mark"}], "until": {"path", "count"}}]}; a route answers
                        every request that matches it, with "until" only once `count`
                        requests to that path have arrived; a chunk's "mark" is recorded as
                        {"method": "MARK", "path": mark} just before the chunk is sent;
                        "abort": true closes the connection without an answer
  /delay/<ms>           waits, then echoes
  /redirect/<n>         302 to /redirect/<n-1>; /redirect/0 echoes
  /status/<code>        echoes with that status
  anything else         echoes: a JSON account of the request (method, path, the path as
                        sent with its query, query, headers, body, and the parts of a
                        multipart/form-data body)
Every request except /__peer/* is recorded with the same account.
"""

import asyncio
import base64
import email.parser
import email.policy
import json

from aiohttp import web

import peerlib


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    for part in message.iter_parts():
        entry = peerlib.describe_bytes(part.get_payload(decode=True) or b"")
        entry["name"] = part.get_param("name", header="content-disposition")
        entry["filename"] = part.get_filename()
        entry["content_type"] = part.get_content_type()
        parts.append(entry)
    return parts


async def account(request):
    body = await request.read()
    entry = {
        "method": request.method,
        "path": request.path,
        "raw_path": request.raw_path,
        "query": request.query_string,
        "headers": [[k, v] for k, v in request.headers.items()],
        "body": peerlib.describe_bytes(body),
    }
    content_type = request.headers.get("Content-Type", "")
    if content_type.startswith("multipart/form-data"):
        entry["form"] = parse_form(content_type, body)
    return entry


class HttpPeer:
    def __init__(self, script):
        self.routes = script.get("routes", [])
        self.recorder = peerlib.Recorder()
        self.arrivals = asyncio.Condition()

    def find_route(self, request):
        for route in self.routes:
            if route.get("path") == request.path and route.get("method", request.method) == request.method:
                return route
        return None

    async def handle(self, request):
        if request.path.startswith("/__peer/"):
            return await self.control(request)
        entry = await account(request)
        async with self.arrivals:
            self.recorder.add(entry)
            self.arrivals.notify_all()
        route = self.find_route(request)
        if route:
            return await self.scripted(request, route)
        parts = request.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "delay" and parts[1].isdigit():
            await asyncio.sleep(int(parts[1]) / 1000)
        if len(parts) == 2 and parts[0] == "redirect" and parts[1].isdigit() and int(parts[1]) > 0:
            raise web.HTTPFound(f"/redirect/{int(parts[1]) - 1}")
        status = 200
        if len(parts) == 2 and parts[0] == "status" and parts[1].isdigit():
            status = int(parts[1])
        return web.json_response(entry, status=status)

    async def control(self, request):
        if request.path == "/__peer/requests":
            if request.method == "DELETE":
                self.recorder.entries.clear()
                return web.json_response([])
            return web.Response(text=self.recorder.as_json(), content_type="application/json")
        return web.json_response({"error": "unknown control path"}, status=404)

    async def scripted(self, request, route):
        if route.get("until"):
            until = route["until"]
            async with self.arrivals:
                await self.arrivals.wait_for(lambda: sum(
                    1 for entry in self.recorder.entries if entry["path"] == until["path"]) >= until["count"])
        if route.get("delay_ms"):
            await asyncio.sleep(route["delay_ms"] / 1000)
        if route.get("abort"):
            request.transport.close()
            raise asyncio.CancelledError()
        status = route.get("status", 200)
        headers = dict(route.get("headers", {}))
        if "chunks" in route:
            response = web.StreamResponse(status=status, headers=headers)
            await response.prepare(request)
            for chunk in route["chunks"]:
                if chunk.get("delay_ms"):
                    await asyncio.sleep(chunk["delay_ms"] / 1000)
                if chunk.get("mark"):
                    async with self.arrivals:
                        self.recorder.add({"method": "MARK", "path": chunk["mark"]})
                        self.arrivals.notify_all()
                await response.write(chunk["data"].encode("utf-8"))
            await response.write_eof()
            return response
        if "json" in route:
            return web.json_response(route["json"], status=status, headers=headers)
        if "body_base64" in route:
            return web.Response(body=base64.b64decode(route["body_base64"]), status=status, headers=headers)
        return web.Response(text=route.get("body", ""), status=status, headers=headers)


async def main():
    args = peerlib.argument_parser("scripted HTTP peer").parse_args()
    peer = HttpPeer(peerlib.load_script(args))
    await peerlib.serve(peer.handle, client_max_size=256 * 1024 * 1024, ssl_context=peerlib.server_tls_context(args))


if __name__ == "__main__":
    asyncio.run(main())
