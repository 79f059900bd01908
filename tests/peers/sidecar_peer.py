#!/usr/bin/python3
"""A sidecar program for the sidecar manager and process-control tests: it serves a health
route on the port it is given (not one the system picks: a sidecar's port is chosen by its
launcher) and misbehaves on request.

  serve               accepted first, as the agent server's own command word
  --hostname H        accepted; the peer always listens on the loopback address
  --port P            listen on 127.0.0.1:P
  --status N          the status every GET answers (default 200)
  --password PW       answer 401 unless the request carries Basic auth for opencode:PW
  --say               print "out line", an empty line, then "hello" ending in CR LF on
                      standard error, before listening
  --exit N            after --say, end with status N without listening
  --wedged            listen, but never accept a connection
  --ignore-term       ignore SIGTERM
  --name NAME         the process's command name as ps shows it (at most 15 bytes)
  --second-listener   once listening, fork: a second process holds the same listener
  --pid-file F        append the pid of each listening process to F, a line each
Runs until it is killed.
"""

import argparse
import base64
import ctypes
import http.server
import os
import signal
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser(description="sidecar stand-in")
    parser.add_argument("command", nargs="?", choices=["serve"])
    parser.add_argument("--hostname", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--password")
    parser.add_argument("--say", action="store_true")
    parser.add_argument("--exit", type=int)
    parser.add_argument("--wedged", action="store_true")
    parser.add_argument("--ignore-term", action="store_true")
    parser.add_argument("--name")
    parser.add_argument("--second-listener", action="store_true")
    parser.add_argument("--pid-file")
    args = parser.parse_args()

    if args.name:
        ctypes.CDLL(None).prctl(15, args.name.encode()[:15], 0, 0, 0)
    if args.ignore_term:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if args.say:
        sys.stdout.write("out line\n\n")
        sys.stdout.flush()
        sys.stderr.write("hello\r\n")
        sys.stderr.flush()
    if args.exit is not None:
        sys.exit(args.exit)

    if args.wedged:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", args.port))
        listener.listen(64)
        while True:
            time.sleep(3600)

    expected = None
    if args.password is not None:
        expected = "Basic " + base64.b64encode(f"opencode:{args.password}".encode()).decode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            status = args.status
            if expected is not None and self.headers.get("Authorization") != expected:
                status = 401
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    pids = [os.getpid()]
    if args.second_listener:
        second = os.fork()
        if second == 0:
            # The child keeps the inherited listener open and never accepts on it.
            while True:
                time.sleep(3600)
        pids.append(second)
    if args.pid_file:
        with open(args.pid_file, "a") as out:
            out.write("".join(f"{pid}\n" for pid in pids))
    server.serve_forever()


if __name__ == "__main__":
    main()
