#!/usr/bin/env python3
"""Origin server for the connection tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" when it listens, then answers each connection by the path
of its request line (origin form "/x" or absolute form "http://h:p/x"):

  /silent      reads the request and never answers; holds the connection
               until the client closes it
  /big?n=N     "HTTP/1.0 200 OK" and N bytes of body, written at once
  anything     "HTTP/1.0 200 OK"; the body is the request as received, so a
               test can see which headers arrived

Every answer is sent only after the whole request head has been read, and the
connection is closed after it (HTTP/1.0), so a proxy in between never sees a
reset. With --announce, "ANSWERED <path>" is printed after each answer.
"""
import socket
import socketserver
import sys
from urllib.parse import parse_qs, urlsplit

FILLER = b"0123456789abcdef" * 4 + b"\n"
ANNOUNCE = "--announce" in sys.argv[1:]


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            data += chunk
            if len(data) > 1 << 20:
                return None
        return data

    def handle(self):
        self.request.settimeout(30)
        try:
            head = self.read_head()
            if head is None:
                return
            target = head.split(b"\r\n", 1)[0].split(b" ")
            path = urlsplit(target[1].decode("latin-1") if len(target) > 1 else "/")
            if path.path == "/silent":
                while self.request.recv(4096):
                    pass
                return
            if path.path == "/big":
                n = int(parse_qs(path.query).get("n", ["100000"])[0])
                body = (FILLER * (n // len(FILLER) + 1))[:n]
            else:
                body = head
            answer = (b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                      + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
            self.request.sendall(answer)
            self.request.shutdown(socket.SHUT_WR)
            if ANNOUNCE:
                print("ANSWERED %s" % path.path, flush=True)
            # Drain until the client closes, so the close is never a reset.
            while self.request.recv(4096):
                pass
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    with Server(("127.0.0.1", 0), Handler) as server:
        print("PORT %d" % server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
