#!/usr/bin/python3
"""The owner's requests to a local server while another local user floods it with idle
connections.

Run as root beside a running program:

    bench/idle_flood.py --port 4898 --token-file TOKEN_FILE [--connections 1100] [--requests 300]

A child of uid 65534 (through setpriv) opens --connections idle connections to the port and
opens each again as soon as the server closes it; beside it this process sends --requests
health requests of its own, each on a new connection and --interval seconds apart, with the token read from --token-file
(for the debug server: --path /debug/sessions and no token). It prints how many were answered
200, how many were not, the median and 99th percentile, and how many of the flood's
connections were open at the end and how many the server had closed.
"""

import argparse
import os
import selectors
import signal
import socket
import subprocess
import sys
import time


def hold(port, connections):
    """The other user's side: keeps `connections` idle connections open, reopening closed ones,
    until SIGTERM."""
    selector = selectors.DefaultSelector()
    closed = 0
    stopped = []
    signal.signal(signal.SIGTERM, lambda *_: stopped.append(True))

    def open_one():
        # A loopback connect completes in the kernel's queue, accepted or not.
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if s.connect_ex(("127.0.0.1", port)) != 0:
            s.close()
            return
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)

    for _ in range(connections):
        open_one()
    print("flood: opened", flush=True)
    while not stopped:
        for key, _ in selector.select(timeout=0.2):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:
                selector.unregister(s)
                s.close()
                closed += 1
                open_one()
    print(f"flood: {len(selector.get_map())} open, {closed} closed by the server", flush=True)


def ask(port, path, token, timeout):
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    if token:
        request += f"Authorization: Bearer {token}\r\n"
    request += "Connection: close\r\n\r\n"
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(request.encode())
            answer = b""
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
    except OSError:
        return False, time.monotonic() - start
    return answer.startswith(b"HTTP/1.1 200"), time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--path", default="/kestro/health")
    parser.add_argument("--token-file")
    parser.add_argument("--connections", type=int, default=1100)
    parser.add_argument("--requests", type=int, default=300)
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--interval", type=float, default=0.05, help="seconds between the owner's requests")
    parser.add_argument("--hold", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.hold:
        hold(args.port, args.connections)
        return 0
    token = open(args.token_file).read().strip() if args.token_file else ""
    flood = subprocess.Popen(
        ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", "/usr/bin/python3",
         os.path.abspath(__file__), "--port", str(args.port), "--connections", str(args.connections),
         "--hold"],
        stdout=subprocess.PIPE, text=True, start_new_session=True)
    if flood.stdout.readline().strip() != "flood: opened":
        print("the flood did not start", file=sys.stderr)
        return 2
    times = []
    failed = 0
    for _ in range(args.requests):
        ok, took = ask(args.port, args.path, token, args.timeout)
        times.append(took)
        failed += not ok
        time.sleep(args.interval)
    flood.terminate()
    flood_line = flood.communicate()[0].strip()
    times.sort()
    print(f"owner: {args.requests - failed} of {args.requests} answered 200, {failed} not; "
          f"p50 {times[len(times) // 2] * 1000:.2f} ms, p99 {times[min(len(times) - 1, len(times) * 99 // 100)] * 1000:.2f} ms")
    if flood_line:
        print(flood_line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
