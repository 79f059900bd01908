#!/usr/bin/python3
"""Websocket peer (ws or, with --tls-cert, wss).

  GET /__peer/requests  (plain HTTP) what was recorded: connections, messages, close codes
  /echo                 echoes text as text and binary as binary; the text "close:<code>:<reason>"
                        makes the peer close with that code and reason
  /ping                 pings the client with the payload "peer-ping", sends "pong:ok" once the
                        pong is back (or "pong:missing" after 5 s), then echoes
  /big/<bytes>          sends one binary message of <bytes> bytes, then echoes
  /close/<code>         closes at once with <code> and the reason "peer closing"
  /silent               accepts and sends nothing
"""

import asyncio
import http

import websockets

import peerlib


class WsPeer:
    def __init__(self):
        self.recorder = peerlib.Recorder()

    async def process_request(self, path, headers):
        if path == "/__peer/requests":
            body = self.recorder.as_json().encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        return None

    async def echo(self, ws):
        async for message in ws:
            if isinstance(message, str):
                self.recorder.add({"event": "text", **peerlib.describe_bytes(message.encode("utf-8"))})
                if message.startswith("close:"):
                    _, code, reason = message.split(":", 2)
                    await ws.close(int(code), reason)
                    return
                await ws.send(message)
            else:
                self.recorder.add({"event": "binary", **peerlib.describe_bytes(message)})
                await ws.send(message)

    async def handle(self, ws, path=None):
        path = ws.path
        self.recorder.add({"event": "open", "path": path, "headers": [[k, v] for k, v in ws.request_headers.raw_items()]})
        try:
            parts = path.strip("/").split("/")
            if parts == ["ping"]:
                waiter = await ws.ping(b"peer-ping")
                try:
                    await asyncio.wait_for(waiter, 5)
                    await ws.send("pong:ok")
                except asyncio.TimeoutError:
                    await ws.send("pong:missing")
            elif len(parts) == 2 and parts[0] == "big" and parts[1].isdigit():
                await ws.send(b"b" * int(parts[1]))
            elif len(parts) == 2 and parts[0] == "close" and parts[1].isdigit():
                await ws.close(int(parts[1]), "peer closing")
                return
            elif parts == ["silent"]:
                await ws.wait_closed()
                return
            await self.echo(ws)
        except websockets.ConnectionClosed:
            pass
        finally:
            await ws.wait_closed()
            self.recorder.add({"event": "closed", "code": ws.close_code, "reason": ws.close_reason})


async def main():
    args = peerlib.argument_parser("websocket peer").parse_args()
    peer = WsPeer()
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
