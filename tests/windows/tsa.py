#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the lane: answers each POSTed request with `openssl ts -reply`.
Usage: tsa.py DIR (tsa.pem, tsa.key, ca.pem and ts.cnf in DIR); prints the port it listens on, then serves."""
import http.server
import subprocess
import sys
import tempfile

folder = sys.argv[1]


class Responder(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile(dir=folder) as request, tempfile.NamedTemporaryFile(dir=folder) as reply:
            request.write(query)
            request.flush()
            made = subprocess.run(["openssl", "ts", "-reply", "-config", "ts.cnf", "-queryfile", request.name,
                                   "-signer", "tsa.pem", "-inkey", "tsa.key", "-chain", "ca.pem", "-out", reply.name],
                                  cwd=folder, capture_output=True)
            body = reply.read() if made.returncode == 0 else b""
        self.send_response(200 if body else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Responder)
print(server.server_address[1], flush=True)
server.serve_forever()
