#!/usr/bin/python3
"""Fake DashScope file transcription service.

  POST /api/v1/services/audio/asr/transcription   answers the script's "submit" entry
  GET  /api/v1/tasks/<task id>                    answers the next entry of "polls" (the last
                                                  entry answers every later query)
  GET  /documents/<name>                          answers "documents"[<name>]
  /__peer/requests   GET: the recorded calls (JSON list)

An entry is {"status", "json" | "body"}; in its text "{base}" stands for this peer's own
address (http://127.0.0.1:<port>), so a poll answer can point at a document here. Each call
is recorded as {"method", "path", "raw_path", "headers", "body"} with the body as text.
"""

import asyncio
import json

from aiohttp import web

import peerlib


class DashScopePeer:
    def __init__(self, script):
        self.script = script
        self.calls = []
        self.polls = 0

    def answer(self, request, entry):
        base = f"http://{request.headers.get('Host')}"
        status = entry.get("status", 200)
        if "json" in entry:
            text = json.dumps(entry["json"]).replace("{base}", base)
            return web.Response(text=text, status=status, content_type="application/json")
        return web.Response(text=entry.get("body", "").replace("{base}", base), status=status)

    async def handle(self, request):
        if request.path == "/__peer/requests":
            return web.Response(text=json.dumps(self.calls), content_type="application/json")
        body = await request.read()
        self.calls.append({"method": request.method, "path": request.path, "raw_path": request.raw_path,
                           "headers": [[k, v] for k, v in request.headers.items()],
                           "body": body.decode("utf-8", "replace")})
        if request.method == "POST" and request.path == "/api/v1/services/audio/asr/transcription":
            return self.answer(request, self.script.get("submit", {"status": 500}))
        if request.method == "GET" and request.path.startswith("/api/v1/tasks/"):
            polls = self.script.get("polls", [{"status": 500}])
            entry = polls[min(self.polls, len(polls) - 1)]
            self.polls += 1
            return self.answer(request, entry)
        if request.method == "GET" and request.path.startswith("/documents/"):
            name = request.path[len("/documents/"):]
            return self.answer(request, self.script.get("documents", {}).get(name, {"status": 404}))
        return web.json_response({"error": "unknown path"}, status=404)


async def main():
    args = peerlib.argument_parser("fake DashScope file transcription service").parse_args()
    peer = DashScopePeer(peerlib.load_script(args))
    await peerlib.serve(peer.handle)


if __name__ == "__main__":
    asyncio.run(main())
