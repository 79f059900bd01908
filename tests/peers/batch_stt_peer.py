#!/usr/bin/python3
"""Fake batch speech-to-text service.

POST /v1/speech-to-text takes a multipart/form-data upload and answers the next entry of the
script's "answers" list ({"status", "json" | "body"}; the last entry answers every later
call). An entry with "hold_until" (a file path) is answered once that file exists. Each call is recorded as {"headers", "fields": {name: [values]}, "file": {"name",
"filename", "content_type", "size", "sha256"}}; with --save-dir the uploaded file is also
written there as upload-<n><extension of its upload name>.

It also stands in for the product server's relay of the same service:
  POST /api/upload-url   {"fileName", "contentType", "size"} -> {"uploadUrl", "fileKey"}
  PUT  /upload/<key>     the audio itself
  POST /api/transcribe   {"fileKey", "modelId", "keyterms", ...} -> the next scripted answer
Relay calls are recorded as {"path", "headers", "json" | "file"}.

  /__peer/requests   GET: the recorded calls (JSON list)
  /__peer/answers    POST: a JSON list of entries that replaces the script's answers, from the
                     next call on
"""

import asyncio
import email.parser
import email.policy
import hashlib
import json
import os

from aiohttp import web

import peerlib


class BatchPeer:
    def __init__(self, script, save_dir):
        self.answers = script.get("answers", [{"status": 200, "json": {"language_code": "en", "text": "", "words": []}}])
        self.calls = []
        self.save_dir = save_dir
        self.uploads = {}
        self.served = 0

    def next_answer(self):
        index = min(self.served, len(self.answers) - 1)
        self.served += 1
        return self.answers[index]

    async def transcribe(self, request):
        body = await request.read()
        content_type = request.headers.get("Content-Type", "")
        message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
        fields = {}
        upload = None
        if message.is_multipart():
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                data = part.get_payload(decode=True) or b""
                if part.get_filename() is not None:
                    upload = {"name": name, "filename": part.get_filename(), "content_type": part.get_content_type(),
                              "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
                    if self.save_dir:
                        extension = os.path.splitext(part.get_filename())[1]
                        path = os.path.join(self.save_dir, f"upload-{len(self.calls) + 1}{extension}")
                        with open(path, "wb") as handle:
                            handle.write(data)
                        upload["saved"] = path
                else:
                    fields.setdefault(name, []).append(data.decode("utf-8", "replace"))
        self.calls.append({"path": request.path, "headers": [[k, v] for k, v in request.headers.items()],
                           "fields": fields, "file": upload})
        answer = self.next_answer()
        while "hold_until" in answer and not os.path.exists(answer["hold_until"]):
            await asyncio.sleep(0.02)
        status = answer.get("status", 200)
        if "json" in answer:
            return web.json_response(answer["json"], status=status)
        return web.Response(text=answer.get("body", ""), status=status)

    def record_json(self, request, body):
        self.calls.append({"path": request.path, "headers": [[k, v] for k, v in request.headers.items()],
                           "json": body})

    async def relay(self, request):
        if request.method == "POST" and request.path == "/api/upload-url":
            body = await request.json()
            self.record_json(request, body)
            key = f"key-{len(self.uploads) + 1}"
            self.uploads[key] = None
            host = request.headers.get("Host")
            return web.json_response({"uploadUrl": f"http://{host}/upload/{key}", "fileKey": key})
        if request.method == "PUT" and request.path.startswith("/upload/"):
            data = await request.read()
            key = request.path[len("/upload/"):]
            self.uploads[key] = data
            self.calls.append({"path": request.path, "headers": [[k, v] for k, v in request.headers.items()],
                               "file": {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}})
            return web.Response(status=200)
        if request.method == "POST" and request.path == "/api/transcribe":
            body = await request.json()
            self.record_json(request, body)
            if self.uploads.get(body.get("fileKey")) is None:
                return web.json_response({"error": "unknown file"}, status=400)
            answer = self.next_answer()
            return web.json_response(answer.get("json", {}), status=answer.get("status", 200))
        return None

    async def handle(self, request):
        relayed = await self.relay(request)
        if relayed is not None:
            return relayed
        if request.path == "/__peer/requests":
            return web.Response(text=json.dumps(self.calls), content_type="application/json")
        if request.method == "POST" and request.path == "/__peer/answers":
            answers = await request.json()
            if not isinstance(answers, list) or not answers or not all(isinstance(a, dict) for a in answers):
                return web.json_response({"error": "answers must be a non-empty list of objects"}, status=400)
            self.answers = answers
            self.served = 0
            return web.json_response({"answers": len(answers)})
        if request.method == "POST" and request.path == "/v1/speech-to-text":
            return await self.transcribe(request)
        return web.json_response({"error": "unknown path"}, status=404)


async def main():
    parser = peerlib.argument_parser("fake batch speech-to-text service")
    parser.add_argument("--save-dir", help="write each uploaded file here")
    args = parser.parse_args()
    peer = BatchPeer(peerlib.load_script(args), args.save_dir)
    await peerlib.serve(peer.handle, client_max_size=1024 * 1024 * 1024)


if __name__ == "__main__":
    asyncio.run(main())
