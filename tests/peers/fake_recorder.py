#!/usr/bin/python3
"""A stand-in for the screen recorder the program starts as `screenpipe`.

Started by the program itself (through a `screenpipe` wrapper on a temporary PATH), never by
a test. Its folder is $FAKE_RECORDER_DIR:
  script.json     what it does: {"help": text, "help_stream": "stdout" | "stderr",
                  "health": [{"status", "body", "count"}...] answered in turn (the last one
                  for ever; default one 200 {"status": "healthy"}), "exit_after_health": N
                  (exit with status 3 after N health answers), "connections": [[events...]...]
                  sent on the first, second... websocket connection ("close": true as an event
                  closes that connection, {"sleep": seconds} waits before the next one),
                  "audio_stop_hangs": true (/audio/stop never answers), "audio_stop_status": N
                  (/audio/stop answers with that status), "rows": {"audio_chunks": [ids],
                  "audio_transcriptions": [[id, text]...]}, "raw_sql_failures": N (the first N
                  /raw_sql requests answer 500), "rows_at_audio_stop": [[id, text]...] (added
                  to audio_transcriptions when /audio/stop comes, as a recorder still
                  transcribing its last chunks)}
  launches.jsonl  one line per start: its argv and the VELTERAND_*, ELEVENLABS_*, FFMPEG_PATH
                  and PATH variables
  requests.jsonl  one line per request: method, path, body
  emit.jsonl      lines a test appends: each {"name", "data"} written after this recorder
                  started goes to every open websocket
  transcriptions.jsonl  rows a test appends to the recorder's audio_transcriptions table, each
                  {"id", "text", "timestamp"}: every /raw_sql sees all those written before it,
                  whichever recorder is running (the recorder's store outlives the process)
Serves only /health, /audio/start, /audio/list, /audio/stop, /raw_sql and /ws/events on
127.0.0.1 at --port; any other path is 404. Ends when the --auto-destruct-pid process is gone.
"""

import asyncio
import json
import os
import sqlite3
import sys

from aiohttp import web, WSMsgType

FOLDER = os.environ.get("FAKE_RECORDER_DIR", ".")
DEFAULT_HELP = """screenpipe fake
  --port <PORT>
  --disable-vision
  --audio-transcription-engine <ENGINE>  deepgram, openai-gpt-4o-transcribe, elevenlabs
  --use-system-default-audio
  --audio-chunk-duration <SECONDS>
  --auto-destruct-pid <PID>
  --language <LANGUAGE>
  --enable-realtime-audio-transcription
  --cloud-realtime-only <BOOL>
  --deepgram-api-key <KEY>
  --deepgram-model <MODEL>
  --deepgram-diarize <BOOL>
  --elevenlabs-api-key <KEY>
  --elevenlabs-ws-url <URL>
  --elevenlabs-model <MODEL>
"""


def load_script():
    try:
        with open(os.path.join(FOLDER, "script.json"), encoding="utf-8") as handle:
            return json.load(handle)
    except FileNotFoundError:
        return {}


def append(name, entry):
    with open(os.path.join(FOLDER, name), "a", encoding="utf-8") as handle:
        handle.write(json.dumps(entry) + "\n")


def argument(argv, flag):
    return argv[argv.index(flag) + 1] if flag in argv else None


class Recorder:
    def __init__(self, script):
        self.script = script
        self.health_answers = 0
        self.raw_sql_requests = 0
        self.connections = 0
        self.sockets = set()
        self.db = sqlite3.connect(":memory:")
        self.db.execute("CREATE TABLE audio_chunks (id INTEGER PRIMARY KEY, file_path TEXT, timestamp TEXT)")
        self.db.execute("CREATE TABLE audio_transcriptions (id INTEGER PRIMARY KEY, "
                        "audio_chunk_id INTEGER NOT NULL DEFAULT 0, transcription TEXT NOT NULL DEFAULT '', "
                        "timestamp TEXT NOT NULL DEFAULT '', device TEXT, is_input_device INTEGER)")
        rows = script.get("rows", {})
        for chunk in rows.get("audio_chunks", []):
            self.db.execute("INSERT INTO audio_chunks (id) VALUES (?)", (chunk,))
        for row_id, text in rows.get("audio_transcriptions", []):
            self.db.execute("INSERT INTO audio_transcriptions (id, transcription) VALUES (?, ?)", (row_id, text))

    async def record(self, request):
        body = await request.text()
        append("requests.jsonl", {"method": request.method, "path": request.path, "body": body})

    async def health(self, request):
        await self.record(request)
        answers = self.script.get("health") or [{"status": 200, "body": '{"status": "healthy"}'}]
        self.health_answers += 1
        seen = 0
        chosen = answers[-1]
        for answer in answers:
            seen += answer.get("count", 1)
            if self.health_answers <= seen:
                chosen = answer
                break
        limit = self.script.get("exit_after_health")
        if limit is not None and self.health_answers >= limit:
            asyncio.get_running_loop().call_later(0.05, lambda: os._exit(3))
        return web.Response(status=chosen.get("status", 200), text=chosen.get("body", ""),
                            content_type="application/json")

    async def audio(self, request):
        await self.record(request)
        if request.path == "/audio/stop":
            for row_id, text in self.script.get("rows_at_audio_stop", []):
                self.db.execute("INSERT OR IGNORE INTO audio_transcriptions (id, transcription) VALUES (?, ?)",
                                (row_id, text))
        if request.path == "/audio/stop" and self.script.get("audio_stop_hangs"):
            await asyncio.Event().wait()
        if request.path == "/audio/stop" and "audio_stop_status" in self.script:
            return web.json_response({"error": "stop refused"}, status=self.script["audio_stop_status"])
        if request.path == "/audio/list":
            return web.json_response([{"name": "fake microphone"}, {"name": "fake output"}])
        return web.json_response({"success": True})

    def load_appended_rows(self):
        try:
            with open(os.path.join(FOLDER, "transcriptions.jsonl"), encoding="utf-8") as handle:
                text = handle.read()
        except FileNotFoundError:
            return
        for line in text[: text.rfind("\n") + 1].splitlines():
            row = json.loads(line)
            self.db.execute("INSERT OR IGNORE INTO audio_transcriptions (id, transcription, timestamp) VALUES (?, ?, ?)",
                            (row["id"], row["text"], row.get("timestamp", "")))

    async def raw_sql(self, request):
        await self.record(request)
        self.raw_sql_requests += 1
        if self.raw_sql_requests <= self.script.get("raw_sql_failures", 0):
            return web.json_response({"error": "database is starting"}, status=500)
        self.load_appended_rows()
        try:
            query = json.loads(await request.text())["query"]
            cursor = self.db.execute(query)
            names = [column[0] for column in cursor.description or []]
            return web.json_response([dict(zip(names, row)) for row in cursor.fetchall()])
        except Exception as error:  # a refused query is the recorder's 500
            return web.json_response({"error": str(error)}, status=500)

    async def events(self, request):
        append("requests.jsonl", {"method": "WS", "path": request.path, "body": ""})
        socket = web.WebSocketResponse()
        await socket.prepare(request)
        scripted = self.script.get("connections", [])
        events = scripted[self.connections] if self.connections < len(scripted) else []
        self.connections += 1
        for event in events:
            if event.get("close"):
                await socket.close()
                return socket
            if "sleep" in event:
                await asyncio.sleep(event["sleep"])
                continue
            await socket.send_str(json.dumps(event))
        self.sockets.add(socket)
        try:
            async for message in socket:
                if message.type == WSMsgType.ERROR:
                    break
        finally:
            self.sockets.discard(socket)
        return socket

    async def relay_emits(self):
        path = os.path.join(FOLDER, "emit.jsonl")
        # Lines written for an earlier recorder are not this one's.
        offset = os.path.getsize(path) if os.path.exists(path) else 0
        while True:
            await asyncio.sleep(0.02)
            try:
                with open(path, encoding="utf-8") as handle:
                    handle.seek(offset)
                    text = handle.read()
            except FileNotFoundError:
                continue
            complete = text[: text.rfind("\n") + 1]
            offset += len(complete.encode("utf-8"))
            for line in complete.splitlines():
                for socket in list(self.sockets):
                    await socket.send_str(line)


async def watch_parent(pid):
    while True:
        await asyncio.sleep(0.1)
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            os._exit(0)
        except PermissionError:
            pass


async def serve(argv, script):
    recorder = Recorder(script)
    app = web.Application()
    app.router.add_get("/health", recorder.health)
    app.router.add_post("/audio/start", recorder.audio)
    app.router.add_get("/audio/list", recorder.audio)
    app.router.add_post("/audio/stop", recorder.audio)
    app.router.add_post("/raw_sql", recorder.raw_sql)
    app.router.add_get("/ws/events", recorder.events)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    await web.TCPSite(runner, "127.0.0.1", int(argument(argv, "--port"))).start()
    tasks = [asyncio.create_task(recorder.relay_emits())]
    parent = argument(argv, "--auto-destruct-pid")
    if parent:
        tasks.append(asyncio.create_task(watch_parent(int(parent))))
    await asyncio.gather(*tasks)


def main():
    argv = sys.argv[1:]
    script = load_script()
    if argv == ["--help"]:
        stream = sys.stderr if script.get("help_stream") == "stderr" else sys.stdout
        stream.write(script.get("help", DEFAULT_HELP))
        return 0
    watched = {name: value for name, value in os.environ.items()
               if name.startswith(("VELTERAND_", "ELEVENLABS_")) or name in ("FFMPEG_PATH", "PATH")}
    append("launches.jsonl", {"argv": argv, "env": watched, "pid": os.getpid()})
    asyncio.run(serve(argv, script))
    return 0


if __name__ == "__main__":
    sys.exit(main())
