#!/usr/bin/python3
"""Raw TCP peer for protocol faults: answers every connection with scripted bytes.

  --reply TEXT   after the request head (up to an empty line) arrives, send TEXT (Python
                 escapes such as \\r\\n are decoded) and close the connection
  --silent       accept connections and never send anything
"""

import asyncio

import peerlib


async def main():
    parser = peerlib.argument_parser("raw TCP peer")
    parser.add_argument("--reply", default="")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    reply = args.reply.encode("latin-1").decode("unicode_escape").encode("latin-1")
    held = []

    async def on_connection(reader, writer):
        if args.silent:
            held.append(writer)
            await reader.read()  # until the client goes away
            return
        try:
            await reader.readuntil(b"\r\n\r\n")
            writer.write(reply)
            await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        writer.close()

    server = await asyncio.start_server(on_connection, "127.0.0.1", 0)
    peerlib.announce(server.sockets[0].getsockname()[1])
    await peerlib.wait_for_stop()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
