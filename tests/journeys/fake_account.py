"""A stand-in for the account services on 127.0.0.1 for journeys, on the local emulator's
ports the program uses with DOREZ_FIREBASE_EMULATOR=1: the identity service (9099), the
project's functions (5001) and the sign-in web page (3000). The page sends the browser on to
the program's loopback listener with a ticket; redeeming it gives a custom token, which signs
in as "Ada Lovelace". Every request is recorded as (port, path)."""

import base64
import http.server
import json
import threading
import time
import urllib.parse

IDENTITY_PORT, FUNCTIONS_PORT, WEB_PORT = 9099, 5001, 3000
TICKET, CUSTOM_TOKEN = "ticket-ok", "custom-ok"


def _segment(data):
    return base64.urlsafe_b64encode(json.dumps(data).encode()).rstrip(b"=").decode()


def id_token(name="Ada Lovelace", email="ada@example.com"):
    claims = {"sub": "user-1", "email": email, "name": name, "exp": int(time.time()) + 3600}
    return f'{_segment({"alg": "RS256", "typ": "JWT"})}.{_segment(claims)}.{_segment("signature")}'


class FakeAccount:
    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        self.servers = [self._serve(port) for port in (IDENTITY_PORT, FUNCTIONS_PORT, WEB_PORT)]

    def _serve(self, port):
        account = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            def _reply(self, status, body, headers=()):
                data = json.dumps(body).encode() if body is not None else b""
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                account.record(port, url.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                if port == WEB_PORT and url.path == "/auth/desktop" and "port" in query:
                    target = f"http://127.0.0.1:{query['port']}/callback?" + urllib.parse.urlencode({"ticket": TICKET, "state": query.get("state", "")})
                    return self._reply(302, None, [("Location", target)])
                self._reply(404, {"error": {"code": 404, "message": "NOT_FOUND"}})

            def do_POST(self):
                url = urllib.parse.urlsplit(self.path)
                account.record(port, url.path)
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                data = body.get("data", {}) if isinstance(body, dict) else {}
                if url.path.endswith("/redeemDesktopAuthTicket"):
                    if data.get("ticketId") == TICKET:
                        return self._reply(200, {"result": {"customToken": CUSTOM_TOKEN}})
                    return self._reply(400, {"error": {"code": 400, "message": "Ticket not found."}})
                if url.path.endswith("/accounts:signInWithCustomToken") and body.get("token") == CUSTOM_TOKEN:
                    return self._reply(200, {"idToken": id_token(), "refreshToken": "refresh-1", "expiresIn": "3600"})
                if url.path.endswith(("/recordTelemetry", "/submitFeedback")):
                    return self._reply(200, {"result": {"ok": True}})
                self._reply(404, {"error": {"code": 404, "message": "NOT_FOUND"}})

        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    def record(self, port, path):
        with self.lock:
            self.requests.append((port, path))

    def paths(self):
        with self.lock:
            return [path for _, path in self.requests]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for server in self.servers:
            server.shutdown()
            server.server_close()
