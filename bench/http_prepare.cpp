// What the transport's own checks cost a request: prepare (the scope check that every redirection
// also passes, the headers, the libcurl handle) and the release of the handle. Nothing is sent.
#include <benchmark/benchmark.h>

#include "bridge/policy.h"
#include "services/http.h"
#include "services/resource_table.h"

namespace {

void PrepareAndRelease(benchmark::State& state) {
  quorvel::ResourceTable resources;
  quorvel::HttpTransport http(resources, {.origin = "quorvel://localhost",
                                          .user_agent = "quorvel-http/bench",
                                          .admitted = [](std::string_view url) {
                                            return quorvel::bridge::policy::matches("https://127.0.0.1:8443/*", url);
                                          }});
  const quorvel::HttpRequest request{
      .method = "POST",
      .url = "https://127.0.0.1:8443/v1/rewrite",
      .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer x"}},
      .body = std::string(2000, 'a')};
  for (auto _ : state) {
    auto id = http.prepare(request);
    if (!id || !http.cancel_request(*id)) state.SkipWithError("prepare failed");
  }
}
BENCHMARK(PrepareAndRelease)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
