#!/usr/bin/python3
"""Fake model provider for the agent server: an OpenAI-compatible chat-completions endpoint
that streams its answers.

  POST /v1/chat/completions   streamed answer chosen by the last user message:
                              "TOOL:write <path> <text>" calls the write tool once; after a tool
                              result the answer is "Tool said: <result>"; anything else is
                              answered "Echo: <text>"
  GET  /__peer/requests       the requests recorded so far (method, path, headers, body)
"""

import asyncio
import json

from aiohttp import web

import peerlib


class ModelPeer:
    def __init__(self):
        self.requests = []

    async def handle(self, request):
        if request.path == "/__peer/requests":
            return web.json_response(self.requests)
        body = await request.read()
        self.requests.append({"method": request.method, "path": request.path,
                              "headers": dict(request.headers), "body": body.decode("utf-8", "replace")})
        if request.method == "POST" and request.path.endswith("/chat/completions"):
            return await self.completion(request, json.loads(body))
        return web.json_response({"error": {"message": "no such route"}}, status=404)

    async def completion(self, request, body):
        messages = body.get("messages", [])
        last = messages[-1] if messages else {}
        response = web.StreamResponse(headers={"Content-Type": "text/event-stream"})
        await response.prepare(request)

        async def send(choice_delta, finish=None):
            chunk = {"id": "chatcmpl-peer", "object": "chat.completion.chunk", "created": 0,
                     "model": body.get("model", "fake"),
                     "choices": [{"index": 0, "delta": choice_delta, "finish_reason": finish}]}
            await response.write(f"data: {json.dumps(chunk)}\n\n".encode())

        if last.get("role") == "tool":
            await send({"role": "assistant", "content": f"Tool said: {text_of(last)}"})
            finish = "stop"
        else:
            text = text_of(last)
            if text.startswith("TOOL:write "):
                _, path, content = text.split(" ", 2)
                arguments = json.dumps({"filePath": path, "content": content})
                await send({"role": "assistant", "tool_calls": [{"index": 0, "id": "call_peer_1", "type": "function",
                                                                "function": {"name": "write", "arguments": arguments}}]})
                finish = "tool_calls"
            else:
                await send({"role": "assistant", "content": f"Echo: {text}"})
                finish = "stop"
        await send({}, finish)
        usage = {"id": "chatcmpl-peer", "object": "chat.completion.chunk", "created": 0, "model": "fake",
                 "choices": [], "usage": {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 15}}
        await response.write(f"data: {json.dumps(usage)}\n\n".encode())
        await response.write(b"data: [DONE]\n\n")
        await response.write_eof()
        return response


def text_of(message):
    content = message.get("content", "")
    if isinstance(content, list):
        return "".join(part.get("text", "") for part in content if isinstance(part, dict))
    return str(content)


async def main():
    peerlib.argument_parser("fake model provider").parse_args()
    peer = ModelPeer()
    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", peer.handle)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, shutdown_timeout=0.1)
    await site.start()
    peerlib.announce(site._server.sockets[0].getsockname()[1])
    await peerlib.wait_for_stop()
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
