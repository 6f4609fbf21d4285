"""Prints what the service sends a model endpoint and what it answers when the endpoint fails: the
request the fake endpoint received for each preset and for a free instruction, then the service's
answer for each failure of the endpoint. Needs the build (make build)."""
import json
import os
import ssl
import sys
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, DevService  # noqa: E402
from service import FakeModel  # noqa: E402

TEXT = "i has a apple. it are good"
FAILURES = [
    # Twice: a kept-open connection closed as it is reused is tried once more on a new one.
    ("closed before an answer", [{"drop": "before"}, {"drop": "before"}]),
    ("too slow (timeout 2 s)", {"delayMs": 2500}),
    ("401 from the endpoint", {"status": 401, "body": {"error": {"message": "Incorrect API key provided: sk-abc***",
                                                                  "type": "invalid_request_error", "code": "invalid_api_key"}}}),
    ("403 from the endpoint", {"status": 403, "body": ""}),
    ("429 from the endpoint", {"status": 429, "body": "", "headers": {"Retry-After": "7"}}),
    ("500 from the endpoint", {"status": 500, "body": "oops"}),
    ("503 while the model loads", {"status": 503, "body": {"error": {"code": 503, "message": "Loading model",
                                                                      "type": "unavailable_error"}}}),
    ("404, unknown model", {"status": 404, "body": {"error": {"message": "model not found", "type": "api_error"}}}),
    ("not JSON", {"status": 200, "body": "<html>proxy error</html>"}),
    ("no choices", {"status": 200, "body": {"choices": []}}),
    ("empty answer", {"content": ""}),
    ("cut off at the length limit", {"content": "I have an", "finishReason": "length"}),
    ("declined", {"content": None, "message": {"refusal": "I can't help with that."}}),
    ("answer over the bound", {"content": "x" * 100_001}),
    ("dropped while answering", {"drop": "during"}),
]


def main():
    model = FakeModel()
    service = DevService(extra_args=("--model-url", model.base, "--model", "llama3.2", "--model-timeout-ms", "2000"))
    tls = ssl.create_default_context(cafile=os.path.join(BUILD, "dev-ca", "ca.pem"))

    def call(path, body, headers=None):
        request = urllib.request.Request(service.origin + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json", **(headers or {})})
        try:
            with urllib.request.urlopen(request, context=tls, timeout=30) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read())

    try:
        auth = {"Authorization": "Bearer " + call("/__control/token", {})[1]["accessToken"]}
        asks = [{"mode": "DEFAULT", "preset": p} for p in ("GRAMMAR", "CASUAL", "PROFESSIONAL", "EMAIL", "SHORTEN", "AI_PROMPT")]
        asks.append({"mode": "CUSTOM", "customPrompt": "Make it rhyme"})
        for ask in asks:
            call("/api/rewrite", {"text": TEXT, **ask}, auth)
            received = model.requests()[-1]
            print(f"== {ask.get('preset') or 'CUSTOM: ' + ask['customPrompt']}: {received['method']} {received['path']}")
            print(json.dumps(received["body"], indent=2, ensure_ascii=False))
        print("\n== The endpoint fails: the service's answer")
        for name, fault in FAILURES:
            for answer in fault if isinstance(fault, list) else [fault]:
                model.queue(answer)
            status, body = call("/api/rewrite", {"text": TEXT, "mode": "DEFAULT", "preset": "GRAMMAR"}, auth)
            print(f"{name:30} {status} {body['error']:24} {body['message']}")
    finally:
        service.stop()
        model.stop()


if __name__ == "__main__":
    main()
