"""Starts the peers of one test program: a Python process that imported the peers' libraries
once and forks each peer from there, so that a peer listens a few milliseconds after it was
asked for instead of after the half second its imports take.

It listens on an abstract Unix socket whose name it prints as the first line of its standard
output, and ends when its standard input closes (the test program went away). A request is one
connection: a JSON line {"script", "args", "cwd", "env"} that carries the descriptors of the
peer's standard input, output and error; the answer is a JSON line {"pid"} or {"error"} that
carries a pidfd of the peer. The peer runs as if started as `python3 -u <script> <args>` in
`cwd` with `env`.
"""

import json
import os
import runpy
import select
import signal
import socket
import sys
import traceback

# What the peers import, so that none of them pays for it again.
import argparse  # noqa: F401
import asyncio  # noqa: F401
import base64  # noqa: F401
import email.parser  # noqa: F401
import email.policy  # noqa: F401
import hashlib  # noqa: F401
import ssl  # noqa: F401
import urllib.parse  # noqa: F401

import aiohttp  # noqa: F401
from aiohttp import web  # noqa: F401
import websockets  # noqa: F401
import websockets.legacy.server  # noqa: F401

import peerlib  # noqa: F401

LONGEST_REQUEST = 1024 * 1024


def read_request(connection):
    """The request's JSON and the three descriptors that came with it."""
    data, fds, _flags, _address = socket.recv_fds(connection, 65536, 3)
    while not data.endswith(b"\n"):
        more = connection.recv(65536)
        if not more or len(data) > LONGEST_REQUEST:
            for fd in fds:
                os.close(fd)
            raise ValueError("the request ended before its line")
        data += more
    if len(fds) != 3:
        for fd in fds:
            os.close(fd)
        raise ValueError(f"the request carried {len(fds)} descriptors, not 3")
    return json.loads(data), fds


def run_peer(request, fds, sockets):
    """In the forked child: becomes the peer and never returns."""
    code = 1
    try:
        for host_socket in sockets:
            os.close(host_socket.detach())
        for target, fd in enumerate(fds):
            os.dup2(fd, target)
            os.close(fd)
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        os.chdir(request["cwd"])
        os.environ.clear()
        os.environ.update(request["env"])
        script = request["script"]
        sys.argv = [script] + list(request["args"])
        sys.path[0] = os.path.dirname(script)
        runpy.run_path(script, run_name="__main__")
        code = 0
    except SystemExit as stop:
        if stop.code is None or isinstance(stop.code, int):
            code = stop.code or 0
        else:
            print(stop.code, file=sys.stderr)
    except BaseException:  # noqa: BLE001 - the peer's own failure, said as Python says it
        traceback.print_exc()
    finally:
        try:
            sys.stdout.flush()
            sys.stderr.flush()
        finally:
            os._exit(code)


def serve_one(listener, connection):
    try:
        request, fds = read_request(connection)
    except (OSError, ValueError) as failure:
        connection.sendall(json.dumps({"error": str(failure)}).encode() + b"\n")
        return
    try:
        pid = os.fork()
        if pid == 0:
            run_peer(request, fds, [listener, connection])
        pidfd = os.pidfd_open(pid)
        try:
            socket.send_fds(connection, [json.dumps({"pid": pid}).encode() + b"\n"], [pidfd])
        finally:
            os.close(pidfd)
    finally:
        for fd in fds:
            os.close(fd)


def main():
    # The peers are reaped as they end: the test program waits on their pidfds.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    name = f"quorvil-peers-{os.getpid()}-{os.urandom(6).hex()}"
    listener.bind("\0" + name)
    listener.listen(16)
    print(name, flush=True)
    while True:
        ready, _, _ = select.select([listener, sys.stdin.fileno()], [], [])
        if sys.stdin.fileno() in ready and not os.read(sys.stdin.fileno(), 4096):
            return
        if listener in ready:
            connection, _ = listener.accept()
            with connection:
                serve_one(listener, connection)


if __name__ == "__main__":
    main()
