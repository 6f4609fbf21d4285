"""The service's own time around the model's: 100 rewrites forwarded to a model endpoint that answers at
once (the fake one, on loopback). The service records, for each request, the time from its arrival to
the answer sent and, of that, the time spent waiting for the model; the figure is the difference: reading
and checking the request, building the prompt, reading the model's answer, unwrapping it, answering.
"""
import http.client
import json
import os
import ssl
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, DevService  # noqa: E402
from service import FakeModel  # noqa: E402
sys.path.insert(0, HERE)
import figures  # noqa: E402

RUNS = int(os.environ.get("QUORVEL_BENCH_MODEL_RUNS", "100"))
TEXT = "i has a apple and it are very good, but we was late for the the meeting. " * 4


def main():
    model = FakeModel()
    service = DevService(extra_args=("--model-url", model.base, "--model", "bench"))
    try:
        host, port = service.origin[len("https://"):].rsplit(":", 1)
        tls = ssl.create_default_context(cafile=os.path.join(BUILD, "dev-ca", "ca.pem"))
        connection = http.client.HTTPSConnection(host, int(port), context=tls)

        def call(method, path, body=None, headers=None):
            connection.request(method, path, body=None if body is None else json.dumps(body),
                               headers={"Content-Type": "application/json", **(headers or {})})
            answer = connection.getresponse()
            return answer.status, json.loads(answer.read() or b"null")

        _, pair = call("POST", "/__control/token", {})
        auth = {"Authorization": "Bearer " + pair["accessToken"]}
        presets = ["GRAMMAR", "CASUAL", "PROFESSIONAL", "EMAIL", "SHORTEN", "AI_PROMPT"]
        for run in range(RUNS + 10):  # the first ten warm up
            model.queue({"content": "Here is the corrected text:\n\n" + TEXT.strip()})
            status, _ = call("POST", "/api/rewrite", {"text": TEXT, "mode": "DEFAULT", "preset": presets[run % 6]}, auth)
            assert status == 200, status
        _, listed = call("GET", "/__control/requests?path=/api/rewrite")
        done = [r for r in listed["requests"] if r["status"] == 200][10:]
        added = [r["durationMs"] - r["modelMs"] for r in done]
        waited = [r["modelMs"] for r in done]
        quantile = lambda values, q: sorted(values)[int(q * (len(values) - 1))]  # noqa: E731
        print(f"service time around the model ({len(added)} rewrites, the model answering at once): "
              f"median {statistics.median(added):.2f} ms, p90 {quantile(added, 0.9):.2f} ms "
              f"(target 5 ms or less); the model's own {statistics.median(waited):.2f} ms at the median")
        figures.record("service time around the model (median)", statistics.median(added), "ms", "<= 5")
    finally:
        service.stop()
        model.stop()


if __name__ == "__main__":
    main()
