"""The development service for end-to-end tests and benches: started on the port the page and the host
are built for, with its control interface (sign-in approval, issued tokens, fault injection)."""
import json
import os
import ssl
import subprocess
import urllib.parse
import urllib.request

from harness import BUILD, DevService, wait_until

# The host and the page are built for this origin, so the service must take its port. Another run on
# the machine may hold it for a while: wait for it rather than fail.
SERVICE_PORT = 8443
CA = os.path.join(BUILD, "dev-ca", "ca.pem")


def start_service(timeout=90, releases=None, extra_args=()):
    started = {}

    def attempt():
        try:
            started["service"] = DevService(port=SERVICE_PORT, releases=releases, extra_args=extra_args)
        except AssertionError:
            return False
        return True

    wait_until(attempt, timeout=timeout, interval=1, what=f"port {SERVICE_PORT} to be free for the service")
    return started["service"]


class Service:
    """The development service with its control interface."""

    def __init__(self, timeout=90, origin=None, releases=None, extra_args=()):
        """Starts the service (with this releases folder and these options), or speaks to one already
        running at origin."""
        self.dev = None if origin else start_service(timeout, releases, extra_args)
        self.origin = origin or self.dev.origin
        self.tls = ssl.create_default_context(cafile=CA)

    def call(self, method, path, body=None, form=None, headers=None):
        headers, data = dict(headers or {}), None
        if body is not None:
            headers["Content-Type"] = "application/json"
            data = json.dumps(body).encode()
        if form is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            data = urllib.parse.urlencode(form).encode()
        request = urllib.request.Request(self.origin + path, data=data, method=method, headers=headers)
        with urllib.request.urlopen(request, context=self.tls, timeout=10) as answer:
            text = answer.read().decode()
        return json.loads(text) if answer.headers.get_content_type() == "application/json" else text

    def control(self, method, route, body=None):
        return self.call(method, "/__control" + route, body)

    def pending_flow(self):
        flows = [f for f in self.control("GET", "/devices")["devices"] if f["state"] == "pending"]
        return flows[-1] if flows else None

    def approve_on_verification_page(self, user_code):
        """As the user does in the browser: the code typed into the verification page."""
        self.call("POST", "/device", form={"user_code": user_code})

    def token_pair(self, ttl_seconds=None):
        """A pair the service accepts, as a sign-in would have left it (negative ttl: already expired)."""
        pair = self.control("POST", "/token", {} if ttl_seconds is None else {"ttlSeconds": ttl_seconds})
        return {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"]}

    def sign_in(self, home):
        """Leaves a session in the home that this service accepts."""
        home.write_tokens(self.token_pair())
        return home

    def fault(self, path, **answer):
        """The next request(s) of path get this answer: status, body, delayMs, count, drop (see the service)."""
        return self.control("POST", "/faults", dict(answer, path=path))

    def requests(self, path):
        return self.control("GET", "/requests?" + urllib.parse.urlencode({"path": path}))["requests"]

    def stop(self):
        if self.dev:
            self.dev.stop()


def page_said(q, module, text):
    """Whether the page wrote the record "[module] text" (meta may follow)."""
    return page_record(q, module, text) is not None


def page_record(q, module, text):
    """The last message "[module] text ..." the page wrote, or None."""
    prefix = f"[{module}] {text}"
    found = None
    for _, target, message in q.records():
        if target.startswith("webview") and (message == prefix or message.startswith(prefix + " ")):
            found = message
    return found


def host_said(q, target, message):
    return any(t == target and m == message for _, t, m in q.records())


class FakeModel:
    """The test fixture that plays an OpenAI-compatible model endpoint over plain HTTP on loopback:
    it records what the service asks and answers what is queued (see tools/dev-service/test/fake-model.ts)."""

    def __init__(self):
        script = os.path.join(BUILD, "dev-service", "test", "fake-model.js")
        self.proc = subprocess.Popen(["node", script], stdout=subprocess.PIPE, text=True)
        self.base = self.proc.stdout.readline().strip()
        if not self.base.startswith("http://"):
            self.proc.kill()
            raise AssertionError("the fake model endpoint did not start")
        self.origin = self.base[:-len("/v1")]

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.origin + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read().decode())

    def queue(self, answer):
        """The next request gets this answer: content, shape, status, body, delayMs, drop."""
        self._call("POST", "/__fake/answers", answer)

    def requests(self):
        return self._call("GET", "/__fake/requests")["requests"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
