#!/usr/bin/python3
"""Fake realtime speech-to-text service (websocket; wss with --tls-cert).

Every connection is checked and recorded: its path and query, its headers, and for each
text message the message type, the commit flag, the sample rate, the size of the decoded
audio and the time it arrived (monotonic seconds). Messages that are not the expected
JSON are recorded as {"event": "invalid"}.

  GET /__peer/requests       the record (JSON list)
  GET /__peer/audio/<n>      the PCM received on connection n (from 0), raw bytes
  GET /__peer/close          closes every open connection as the service ends a session
                             (code 1000); answers {"closed": <how many>}
  GET /__peer/close-after-commit?value=true|false
                             turns the script's "close_after_commit" on or off for later
                             commits; answers {"closeAfterCommit": <the value>}
  GET /__peer/say?text=T     on every open connection, one committed transcript of T whose
                             words (0.2 s each, 0.3 s apart) end where the audio received
                             so far ends; answers {"said": <how many>}
  GET /__peer/hear?text=T    from now on, each open or later connection answers the next
                             burst of speech it receives (at least a second of audio whose RMS
                             is at least 100 millionths of full scale, ended by half a second
                             of quiet or a commit) with T as committed transcripts, once: the
                             words spread over the burst, each line under 14 s; a later text
                             replaces T; answers {"hearing": T}

Script (--script JSON), all keys optional:
  "session_started": true          send a session_started frame on open
  "after_audio": [{"bytes": N, "frames": [...]}]
                                   once N audio bytes arrived on a connection, send frames
  "on_commit": [...]               frames sent after every commit message
  "close_after_commit": true       close the connection (code 1000) once a commit is answered,
                                   as a service that has said its last lines
  "drop_after_bytes": N            first connection only: close the socket without a
                                   handshake once N audio bytes arrived
  "close_code_after_bytes": {"bytes": N, "code": C}
                                   first connection only: close with code C
  "stop_reading": true             read nothing once a connection is open (a service that
                                   hangs): sends stall once the socket's buffers are full
"""

import array
import asyncio
import base64
import http
import json
import math
import time
import urllib.parse

import websockets

import peerlib

# 16 kHz 16-bit mono.
BYTES_PER_SECOND = 32000
# A heard burst is answered once it has this much speech and then this much quiet.
SPEECH_BYTES = BYTES_PER_SECOND
QUIET_BYTES = BYTES_PER_SECOND // 2
# Longer lines are cut by the product; each answered line stays within one.
LINE_SECONDS = 14


def timed_words(words, end, step):
    """`words` one `step` after another, each 2/3 of it long, the last ending at `end` seconds;
    like the service, the spaces between words come as elements of their own."""
    timed = []
    for index, word in enumerate(words):
        stop = end - step * (len(words) - 1 - index)
        if timed:
            timed.append({"text": " ", "start": timed[-1]["end"], "end": max(stop - step * 2 / 3, 0),
                          "type": "spacing"})
        timed.append({"text": word, "start": max(stop - step * 2 / 3, 0), "end": max(stop, 0), "type": "word"})
    return timed


def committed(text, words):
    return {"message_type": "committed_transcript_with_timestamps", "text": text, "words": words}


def heard_lines(text, since, until):
    """`text` as committed transcripts whose words spread evenly over the speech from `since` to
    `until` (seconds into the connection), cut into lines shorter than LINE_SECONDS."""
    words = text.split()
    count = max(1, min(len(words), math.ceil((until - since) / LINE_SECONDS)))
    span = (until - since) / count
    lines = []
    for index in range(count):
        part = words[len(words) * index // count:len(words) * (index + 1) // count]
        end = until if index == count - 1 else since + span * (index + 1)
        lines.append(committed(" ".join(part), timed_words(part, end, span / max(len(part), 1))))
    return lines


class RealtimePeer:
    def __init__(self, script):
        self.script = script
        self.recorder = peerlib.Recorder()
        self.audio = []
        self.open = set()
        self.connections = {}
        # The text that speech is heard as, and per connection the burst heard since it was set:
        # {"from", "until", "loud"} in bytes of the connection's audio, None once answered.
        self.hearing = None
        self.heard = {}

    async def process_request(self, path, headers):
        if path == "/__peer/requests":
            body = self.recorder.as_json().encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if path == "/__peer/close":
            for ws in list(self.open):
                asyncio.ensure_future(ws.close(1000, "session ended"))
            body = json.dumps({"closed": len(self.open)}).encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if path.startswith("/__peer/close-after-commit?"):
            value = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("value", [""])[0]
            if value not in ("true", "false"):
                return http.HTTPStatus.BAD_REQUEST, [], b"value must be true or false"
            self.script["close_after_commit"] = value == "true"
            body = json.dumps({"closeAfterCommit": self.script["close_after_commit"]}).encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if path.startswith("/__peer/say?"):
            text = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("text", [""])[0]
            said = 0
            for ws in list(self.open):
                await ws.send(json.dumps(self.spoken(text, self.connections[ws])))
                said += 1
            body = json.dumps({"said": said}).encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if path.startswith("/__peer/hear?"):
            self.hearing = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("text", [""])[0]
            self.heard = {}
            body = json.dumps({"hearing": self.hearing}).encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if path.startswith("/__peer/audio/"):
            index = path.rsplit("/", 1)[1]
            if index.isdigit() and int(index) < len(self.audio):
                return http.HTTPStatus.OK, [("Content-Type", "application/octet-stream")], bytes(self.audio[int(index)])
            return http.HTTPStatus.NOT_FOUND, [], b""
        return None

    def spoken(self, text, connection):
        """The final transcript of `text`: its words 0.3 s apart up to the audio received so far."""
        return committed(text, timed_words(text.split(), len(self.audio[connection]) / BYTES_PER_SECOND, 0.3))

    async def hear(self, ws, connection, audio, commit):
        """Answers the heard text once this connection's burst of speech has ended."""
        if self.hearing is None or connection in self.heard and self.heard[connection] is None:
            return
        received = len(self.audio[connection])
        burst = self.heard.get(connection)
        if len(audio) >= 2:
            samples = array.array("h", audio[:len(audio) - len(audio) % 2])
            if (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768 >= 0.0001:
                if burst is None:
                    burst = self.heard[connection] = {"from": received - len(audio), "loud": 0}
                burst["loud"] += len(audio)
                burst["until"] = received
        if burst is None or burst["loud"] < SPEECH_BYTES or not commit and received - burst["until"] < QUIET_BYTES:
            return
        self.heard[connection] = None
        # Whole milliseconds inside the burst: the words never reach past the audio received.
        since = math.ceil(burst["from"] / 32) / 1000
        until = burst["until"] // 32 / 1000
        for line in heard_lines(self.hearing, since, until):
            await ws.send(json.dumps(line))

    async def send_frames(self, ws, frames):
        for frame in frames:
            await ws.send(json.dumps(frame))

    async def handle(self, ws, path=None):
        connection = len(self.audio)
        pcm = bytearray()
        self.audio.append(pcm)
        self.recorder.add({"event": "open", "connection": connection, "path": ws.path,
                           "headers": [[k, v] for k, v in ws.request_headers.raw_items()]})
        self.open.add(ws)
        self.connections[ws] = connection
        pending = list(self.script.get("after_audio", []))
        if self.script.get("stop_reading"):
            ws.transport.pause_reading()
            await asyncio.Event().wait()
        try:
            if self.script.get("session_started"):
                await ws.send(json.dumps({"message_type": "session_started",
                                          "config": {"model_id": "scribe_v2_realtime", "sample_rate": 16000}}))
            async for message in ws:
                if not isinstance(message, str):
                    self.recorder.add({"event": "binary", "connection": connection, "size": len(message)})
                    continue
                try:
                    body = json.loads(message)
                    audio = base64.b64decode(body["audio_base_64"], validate=True)
                    entry = {"event": "message", "connection": connection, "at": time.monotonic(),
                             "message_type": body["message_type"], "commit": body["commit"],
                             "sample_rate": body["sample_rate"], "audio_bytes": len(audio),
                             "keys": list(body.keys())}
                except (ValueError, KeyError, TypeError):
                    self.recorder.add({"event": "invalid", "connection": connection, "text": message[:200]})
                    continue
                self.recorder.add(entry)
                pcm.extend(audio)
                await self.hear(ws, connection, audio, body["commit"])
                while pending and len(pcm) >= pending[0]["bytes"]:
                    await self.send_frames(ws, pending.pop(0)["frames"])
                if body["commit"]:
                    await self.send_frames(ws, self.script.get("on_commit", []))
                    if self.script.get("close_after_commit"):
                        await ws.close(1000, "session ended")
                        return
                if connection == 0:
                    drop = self.script.get("drop_after_bytes")
                    if drop is not None and len(pcm) >= drop:
                        ws.transport.abort()
                        return
                    close = self.script.get("close_code_after_bytes")
                    if close is not None and len(pcm) >= close["bytes"]:
                        await ws.close(close["code"], "peer closing")
                        return
        except websockets.ConnectionClosed:
            pass
        finally:
            self.open.discard(ws)
            self.recorder.add({"event": "closed", "connection": connection, "code": ws.close_code})


async def main():
    args = peerlib.argument_parser("realtime speech-to-text peer").parse_args()
    peer = RealtimePeer(peerlib.load_script(args))
    server = await websockets.serve(
        peer.handle, "127.0.0.1", 0,
        ssl=peerlib.server_tls_context(args),
        process_request=peer.process_request,
        max_size=None, ping_interval=None, close_timeout=2)
    peerlib.announce(server.sockets[0].getsockname()[1])
    await peerlib.wait_for_stop()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
