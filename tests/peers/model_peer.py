#!/usr/bin/python3
"""Fake model provider for the agent server: an OpenAI-compatible chat-completions endpoint
and an OpenAI Responses endpoint, both streaming their answers.

  POST /v1/chat/completions   streamed answer chosen by the last user message:
                              "TOOL:write <path> <text>" calls the write tool once and
                              "TOOL:read <path>" the read tool; after a tool result the answer
                              is "Tool said: <result>"; anything else is answered
                              "Echo: <text>", streamed word by word; "WAIT:<name> <text>" is
                              held until /__peer/release/<name> is asked, then answered like
                              <text>
  POST /v1/responses          the same answers in the Responses protocol's stream
  GET  /__peer/requests       the requests recorded so far (method, path, headers, body)
  POST /__peer/release/<name> lets the answers held under <name> go (also those held later)
  POST /__peer/replies        scripted replies, replacing those before: [{"contains"?, "text" |
                              "status" and "message", "hold"?}, ...]; a message is answered by
                              the first entry whose `contains` it holds, or by the first entry
                              without one, which is then used up: `text` streamed as it is (no
                              "Echo: "), or refused with `status` and `message` (and the
                              response headers in `headers`, such as "retry-after-ms"); held first
                              until /__peer/release/<hold> is asked when a hold is named; with
                              "whole" the chat completion streams `text` in one piece; with
                              "pause" and "rest" it streams `text`, waits
                              until /__peer/release/<pause> is asked, then streams `rest`;
                              an entry with "tools" [{"name", "arguments"}, ...] (chat
                              completions only) first calls those tools one after the other,
                              each after the result of the one before, then streams `text`;
                              a text or an argument given as {"from_request": PATTERN} is the
                              first match of that regular expression in the texts of the
                              request's messages (in their order), or "" when none matches
  GET  /__peer/finished       how many chat completions ended: answered, refused, or given up
                              by their client
  GET  /__peer/started        how many chat completions were asked for
  POST /__peer/reset          lets every held answer go, waits until no answer is being
                              written, then forgets what was asked, scripted, released and
                              counted: the peer is as it started
  POST /__peer/script         scripted answers by exact path: {"<path>": [answer, ...]}; each
                              request takes the next answer, the last one answers the rest.
                              An answer: {"status", "json" (with "pad_to": white space after
                              it up to that many bytes) | "size" (that many bytes of "x"),
                              "headers", "delay_ms", "chunked" (no length announced), "hold"
                              (held until /__peer/release/<hold> is asked), "echo_request_id"
                              (the `json` gets the request body's `request_id`)}. The product
                              server's /api/model-job-profiles, /api/model-jobs and
                              /api/speaker-assignment/zav are scripted this way; its relay
                              paths /api/model-job-relay/<rev>/<job>/v1/... answer as above
                              unless scripted.
"""

import asyncio
import json
import re

from aiohttp import web

import peerlib


class ModelPeer:
    def __init__(self):
        self.forget()
        # The answers being written now, and the news of each one ending.
        self.open = 0
        self.ended = asyncio.Condition()

    def forget(self):
        """What it was asked, scripted, released and counted, as at its start."""
        self.requests = []
        self.script = {}
        self.releases = {}
        self.replies = []
        self.finished = 0
        self.started = 0
        # What a scripted tool sequence still has to answer: tool calls, then the final text.
        self.sequence = []

    async def reset(self):
        for release in self.releases.values():
            release.set()
        async with self.ended:
            await self.ended.wait_for(lambda: self.open == 0)
        self.forget()

    async def answering(self, answer, completion=False):
        """Awaits an answer, open while it is written; a chat completion is also counted as
        started and finished."""
        self.open += 1
        self.started += completion
        try:
            return await answer
        finally:
            self.finished += completion
            self.open -= 1
            async with self.ended:
                self.ended.notify_all()

    def release_of(self, name):
        return self.releases.setdefault(name, asyncio.Event())

    async def hold(self, text):
        """Waits while the text asks to be held; answers the text to answer."""
        if text.startswith("WAIT:"):
            name, _, rest = text[len("WAIT:"):].partition(" ")
            await self.release_of(name).wait()
            return rest
        return text

    async def scripted_reply(self, text):
        """The scripted entry that answers a message, after its hold; None when none does."""
        for index, reply in enumerate(self.replies):
            if "contains" in reply and reply["contains"] not in text:
                continue
            if "contains" not in reply:
                del self.replies[index]
            if reply.get("hold"):
                await self.release_of(reply["hold"]).wait()
            return reply
        return None

    @staticmethod
    def refusal(reply):
        return web.json_response({"error": {"message": reply["message"], "type": "invalid_request_error"}},
                                 status=reply["status"], headers=reply.get("headers", {}))

    async def handle(self, request):
        if request.path == "/__peer/requests":
            return web.json_response(self.requests)
        if request.path.startswith("/__peer/release/"):
            self.release_of(request.path[len("/__peer/release/"):]).set()
            return web.json_response({})
        if request.path == "/__peer/finished":
            return web.json_response(self.finished)
        if request.path == "/__peer/started":
            return web.json_response(self.started)
        body = await request.read()
        if request.path == "/__peer/script" and request.method == "POST":
            self.script = json.loads(body)
            return web.json_response({})
        if request.path == "/__peer/replies" and request.method == "POST":
            self.replies = json.loads(body)
            return web.json_response({})
        if request.path == "/__peer/reset" and request.method == "POST":
            await self.reset()
            return web.json_response({})
        self.requests.append({"method": request.method, "path": request.path, "query": request.rel_url.raw_query_string,
                              "headers": dict(request.headers), "body": body.decode("utf-8", "replace")})
        answers = self.script.get(request.path)
        if answers:
            return await self.answering(self.scripted(request, answers.pop(0) if len(answers) > 1 else answers[0], body))
        if request.method == "POST" and request.path.endswith("/chat/completions"):
            return await self.answering(self.completion(request, json.loads(body)), completion=True)
        if request.method == "POST" and request.path.endswith("/responses"):
            return await self.answering(self.responses(request, json.loads(body)))
        return web.json_response({"error": {"message": "no such route"}}, status=404)

    async def scripted(self, request, answer, body):
        await asyncio.sleep(answer.get("delay_ms", 0) / 1000)
        if answer.get("hold"):
            await self.release_of(answer["hold"]).wait()
        if "size" in answer:
            data = b"x" * answer["size"]
        else:
            document = answer.get("json", {})
            if answer.get("echo_request_id"):
                sent = json.loads(body or b"{}")
                document = dict(document, request_id=sent.get("request_id") if isinstance(sent, dict) else None)
            data = json.dumps(document).encode()
            # White space after the document, up to exactly that many bytes.
            data += b" " * max(0, answer.get("pad_to", 0) - len(data))
        headers = answer.get("headers", {})
        if answer.get("chunked"):
            response = web.StreamResponse(status=answer.get("status", 200), headers=headers)
            response.enable_chunked_encoding()
            await response.prepare(request)
            for start in range(0, len(data), 8192):
                await response.write(data[start:start + 8192])
            await response.write_eof()
            return response
        return web.Response(status=answer.get("status", 200), body=data, headers=headers,
                            content_type="application/json")

    async def completion(self, request, body):
        messages = body.get("messages", [])
        last = messages[-1] if messages else {}
        reply = await self.scripted_reply(text_of(last)) if last.get("role") != "tool" else None
        if reply is not None and "status" in reply:
            return self.refusal(reply)
        held = await self.hold(text_of(last)) if last.get("role") != "tool" and reply is None else None
        response = web.StreamResponse(headers={"Content-Type": "text/event-stream"})
        await response.prepare(request)

        async def send(choice_delta, finish=None):
            chunk = {"id": "chatcmpl-peer", "object": "chat.completion.chunk", "created": 0,
                     "model": body.get("model", "fake"),
                     "choices": [{"index": 0, "delta": choice_delta, "finish_reason": finish}]}
            await response.write(f"data: {json.dumps(chunk)}\n\n".encode())

        starts = False
        if reply is not None and reply.get("tools") and not body.get("tools"):
            reply = {"text": "Scripted task"}  # a request without tools (a title) starts no sequence
        elif reply is not None and reply.get("tools"):
            self.sequence = list(reply["tools"]) + [{"text": reply.get("text", "")}]
            starts = True
        if self.sequence and (last.get("role") == "tool" or starts):
            step = from_request(self.sequence.pop(0), messages)
            if "name" in step:
                call_id = f"call_peer_{len(self.sequence)}_{len(messages)}"
                await send({"role": "assistant", "tool_calls": [{
                    "index": 0, "id": call_id, "type": "function",
                    "function": {"name": step["name"], "arguments": json.dumps(step["arguments"])}}]})
                finish = "tool_calls"
            else:
                for piece in re.findall(r"\S+\s*|\s+", step["text"]):
                    await send({"role": "assistant", "content": piece})
                finish = "stop"
        elif last.get("role") == "tool":
            await send({"role": "assistant", "content": f"Tool said: {text_of(last)}"})
            finish = "stop"
        elif reply is not None:
            reply = from_request(reply, messages)
            for piece in [reply["text"]] if reply.get("whole") else re.findall(r"\S+\s*|\s+", reply["text"]):
                await send({"role": "assistant", "content": piece})
            if reply.get("pause"):
                await self.release_of(reply["pause"]).wait()
                for piece in re.findall(r"\S+\s*|\s+", reply.get("rest", "")):
                    await send({"role": "assistant", "content": piece})
            finish = "stop"
        else:
            text = held
            call = tool_call_of(text)
            if call:
                name, arguments = call
                await send({"role": "assistant", "tool_calls": [{"index": 0, "id": "call_peer_1", "type": "function",
                                                                "function": {"name": name, "arguments": arguments}}]})
                finish = "tool_calls"
            else:
                for piece in re.findall(r"\S+\s*|\s+", f"Echo: {text}"):
                    await send({"role": "assistant", "content": piece})
                finish = "stop"
        await send({}, finish)
        usage = {"id": "chatcmpl-peer", "object": "chat.completion.chunk", "created": 0, "model": "fake",
                 "choices": [], "usage": {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 15}}
        await response.write(f"data: {json.dumps(usage)}\n\n".encode())
        await response.write(b"data: [DONE]\n\n")
        await response.write_eof()
        return response


    async def responses(self, request, body):
        items = body.get("input", [])
        last = items[-1] if items else {}
        text = text_of(last)
        reply = await self.scripted_reply(text) if last.get("type") != "function_call_output" else None
        if reply is not None and "status" in reply:
            return self.refusal(reply)
        response = web.StreamResponse(headers={"Content-Type": "text/event-stream"})
        await response.prepare(request)

        async def send(event):
            await response.write(f"event: {event['type']}\ndata: {json.dumps(event)}\n\n".encode())

        model = body.get("model", "fake")
        await send({"type": "response.created",
                    "response": {"id": "resp_peer", "object": "response", "created_at": 0, "status": "in_progress",
                                 "model": model, "output": []}})
        if reply is not None:
            text = reply.get("text", "")
        elif last.get("type") == "function_call_output":
            text = "Tool said: " + str(last.get("output", ""))
        elif text.startswith("TOOL:write "):
            _, path, content = text.split(" ", 2)
            call = {"type": "function_call", "id": "fc_peer_1", "call_id": "call_peer_1", "name": "write",
                    "arguments": json.dumps({"filePath": path, "content": content}), "status": "completed"}
            await send({"type": "response.output_item.added", "output_index": 0,
                        "item": dict(call, arguments="", status="in_progress")})
            await send({"type": "response.function_call_arguments.delta", "item_id": "fc_peer_1", "output_index": 0,
                        "delta": call["arguments"]})
            await send({"type": "response.output_item.done", "output_index": 0, "item": call})
            await send(responses_completed(model, [call]))
            await response.write_eof()
            return response
        else:
            text = f"Echo: {text}"
        message = {"type": "message", "id": "msg_peer_1", "status": "in_progress", "role": "assistant", "content": []}
        await send({"type": "response.output_item.added", "output_index": 0, "item": message})
        await send({"type": "response.content_part.added", "item_id": "msg_peer_1", "output_index": 0,
                    "content_index": 0, "part": {"type": "output_text", "text": "", "annotations": []}})
        await send({"type": "response.output_text.delta", "item_id": "msg_peer_1", "output_index": 0,
                    "content_index": 0, "delta": text})
        await send({"type": "response.output_text.done", "item_id": "msg_peer_1", "output_index": 0,
                    "content_index": 0, "text": text})
        done = dict(message, status="completed",
                    content=[{"type": "output_text", "text": text, "annotations": []}])
        await send({"type": "response.output_item.done", "output_index": 0, "item": done})
        await send(responses_completed(model, [done]))
        await response.write_eof()
        return response


def responses_completed(model, output):
    return {"type": "response.completed",
            "response": {"id": "resp_peer", "object": "response", "created_at": 0, "status": "completed",
                         "model": model, "output": output, "incomplete_details": None,
                         "usage": {"input_tokens": 10, "input_tokens_details": {"cached_tokens": 0},
                                   "output_tokens": 5, "output_tokens_details": {"reasoning_tokens": 0},
                                   "total_tokens": 15}}}


def from_request(value, messages):
    """The value with each {"from_request": PATTERN} in it replaced by the first match of the
    pattern in the texts of the messages, or by "" when none matches."""
    if isinstance(value, dict) and list(value) == ["from_request"]:
        found = re.search(value["from_request"], "\n".join(text_of(m) for m in messages))
        if found is None:
            peerlib.log(f"nothing in the request matches {value['from_request']!r}")
        return found.group(0) if found else ""
    if isinstance(value, dict):
        return {key: from_request(item, messages) for key, item in value.items()}
    if isinstance(value, list):
        return [from_request(item, messages) for item in value]
    return value


def tool_call_of(text):
    """("write", arguments) for "TOOL:write <path> <text>", ("read", arguments) for
    "TOOL:read <path>", else None."""
    if text.startswith("TOOL:write "):
        _, path, content = text.split(" ", 2)
        return "write", json.dumps({"filePath": path, "content": content})
    if text.startswith("TOOL:read "):
        return "read", json.dumps({"filePath": text.split(" ", 1)[1]})
    return None


def text_of(message):
    content = message.get("content", "")
    if isinstance(content, list):
        return "".join(part.get("text", "") for part in content if isinstance(part, dict))
    return str(content)


async def main():
    peerlib.argument_parser("fake model provider").parse_args()
    peer = ModelPeer()
    await peerlib.serve(peer.handle, shutdown_timeout=0.1)


if __name__ == "__main__":
    asyncio.run(main())
