"""A stand-in for the model providers on 127.0.0.1 for journeys: POST .../v1/messages (the
Anthropic Messages API) and .../v1/responses (the OpenAI Responses API) answer with the next
scripted reply as a stream of server-sent events; anything else gets a 404. Every message
request is recorded with its JSON body.
"""

import http.server
import json
import threading
import time

KEY = "test-key"


def _event(data):
    return f"event: {data['type']}\ndata: {json.dumps(data)}\n\n"


class Reply:
    """A streamed answer: text deltas (one event each, `pause` seconds apart), then an optional
    tool call, sent only once `hold` (a threading.Event, when given) is set."""

    def __init__(self, deltas=(), tool=None, pause=0.0, hold=None):
        self.deltas, self.tool, self.pause, self.hold = list(deltas), tool, pause, hold

    def wait_for_tool_call(self):
        if self.hold is not None:
            self.hold.wait(timeout=60)


def _anthropic_events(reply):
    yield _event({"type": "message_start", "message": {"id": "msg_1", "role": "assistant", "content": [],
                                                       "usage": {"input_tokens": 100, "output_tokens": 1}}})
    index = 0
    if reply.deltas:
        yield _event({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}})
        for delta in reply.deltas:
            yield _event({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": delta}})
        yield _event({"type": "content_block_stop", "index": 0})
        index = 1
    if reply.tool:
        reply.wait_for_tool_call()
        name, arguments = reply.tool
        yield _event({"type": "content_block_start", "index": index,
                      "content_block": {"type": "tool_use", "id": "call_1", "name": name, "input": {}}})
        yield _event({"type": "content_block_delta", "index": index,
                      "delta": {"type": "input_json_delta", "partial_json": json.dumps(arguments)}})
        yield _event({"type": "content_block_stop", "index": index})
    yield _event({"type": "message_delta", "delta": {"stop_reason": "tool_use" if reply.tool else "end_turn"},
                  "usage": {"output_tokens": 9}})
    yield _event({"type": "message_stop"})


def _responses_events(reply):
    index = 0
    if reply.deltas:
        item = {"type": "message", "id": "msg_1", "role": "assistant", "content": []}
        yield _event({"type": "response.output_item.added", "output_index": 0, "item": item})
        for delta in reply.deltas:
            yield _event({"type": "response.output_text.delta", "output_index": 0, "content_index": 0,
                          "item_id": "msg_1", "delta": delta})
        done = dict(item, content=[{"type": "output_text", "text": "".join(reply.deltas)}])
        yield _event({"type": "response.output_item.done", "output_index": 0, "item": done})
        index = 1
    if reply.tool:
        reply.wait_for_tool_call()
        name, arguments = reply.tool
        call = {"type": "function_call", "id": "fc_1", "call_id": "call_1", "name": name, "arguments": ""}
        yield _event({"type": "response.output_item.added", "output_index": index, "item": call})
        yield _event({"type": "response.function_call_arguments.delta", "output_index": index, "item_id": "fc_1",
                      "delta": json.dumps(arguments)})
        yield _event({"type": "response.output_item.done", "output_index": index,
                      "item": dict(call, arguments=json.dumps(arguments))})
    yield _event({"type": "response.completed", "response": {"id": "resp_1", "status": "completed",
                                                             "usage": {"input_tokens": 100, "output_tokens": 9}}})


class FakeProvider:
    """Serves scripted replies on a port of its own until closed."""

    def __init__(self, api_format):
        self.api_format = api_format  # "anthropic" or "responses"
        self.replies, self.requests, self.dropped = [], [], []
        self.lock = threading.Lock()
        provider = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *arguments):
                pass

            def do_GET(self):
                self._answer(404, b'{"error":{"message":"not found"}}', "application/json")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("content-length", "0")))
                path = self.path.split("/v1/", 1)[-1]
                if path not in ("messages", "responses"):
                    return self._answer(404, b'{"error":{"message":"not found"}}', "application/json")
                with provider.lock:
                    provider.requests.append(json.loads(body))
                    reply = provider.replies.pop(0) if provider.replies else Reply(["Done."])
                provider._stream(self, reply)

            def _answer(self, status, body, kind):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/v1"

    def script(self, *replies):
        with self.lock:
            self.replies.extend(replies)

    def message_requests(self):
        with self.lock:
            return list(self.requests)

    def _stream(self, handler, reply):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/event-stream")
        handler.send_header("Connection", "close")
        handler.end_headers()
        handler.close_connection = True
        events = _anthropic_events(reply) if self.api_format == "anthropic" else _responses_events(reply)
        try:
            for number, event in enumerate(events):
                if number > 0 and reply.pause:
                    time.sleep(reply.pause)
                handler.wfile.write(event.encode())
                handler.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            with self.lock:
                self.dropped.append(time.monotonic())

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def tool_results(api_format, body):
    """The output texts of the tool results a request carried, oldest first."""
    def text(content):
        if isinstance(content, list):
            return "".join(block.get("text", "") for block in content if isinstance(block, dict))
        return content if isinstance(content, str) else json.dumps(content)

    if api_format == "anthropic":
        return [text(block.get("content")) for message in body.get("messages", []) if isinstance(message.get("content"), list)
                for block in message["content"] if block.get("type") == "tool_result"]
    return [text(item.get("output")) for item in body.get("input", []) if item.get("type") == "function_call_output"]
