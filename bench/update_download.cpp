// The updater's download of one installer from the development service, as the host does it: check,
// download with its events, signature verification. Installing is left out (it would replace this
// file). Prints the rate and the peak PSS above the PSS before the download, sampled every 10 ms:
// reading PSS walks the page tables, and doing it more often slows the download it measures.
//   quorvel-bench-update-download <service origin> [runs]
// With "oversized" in place of runs, one attempt at an installer larger than the updater takes: prints
// how it ended, the bytes taken in and the process's peak resident memory (VmHWM).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_config.h"
#include "services/minisign.h"
#include "services/updater.h"

namespace {

using namespace quorvel;

// A "<name>: <n> kB" line of a /proc/self file, in MB.
double proc_mb(const char* file, std::string_view name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name)) return std::atof(line.c_str() + name.size()) / 1024;
  return 0;
}

double pss_mb() { return proc_mb("/proc/self/smaps_rollup", "Pss:"); }

int oversized(const Updater& updater) {
  const auto record = updater.check({});
  if (!record || record->is_null()) {
    std::fprintf(stderr, "no update offered: %s\n", record ? "null" : record.error().c_str());
    return 1;
  }
  const double before = proc_mb("/proc/self/status", "VmHWM:");
  std::uint64_t bytes = 0;
  const auto installed = updater.download_and_install(record->at("rid").get<ResourceId>(), [&](nlohmann::json event) {
    if (event["event"] == "Progress") bytes += event["data"]["chunkLength"].get<std::uint64_t>();
  });
  std::printf("oversized update download: %s after %.1f MB taken in; peak RSS %.1f MB (%.1f MB before it)\n",
              installed ? "installed" : ("refused (" + installed.error() + ")").c_str(), static_cast<double>(bytes) / 1e6,
              proc_mb("/proc/self/status", "VmHWM:"), before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <service origin> [runs]\n", argv[0]);
    return 2;
  }
  const std::string origin = argv[1];
  const bool attempt_oversized = argc > 2 && std::string_view(argv[2]) == "oversized";
  const int runs = argc > 2 && !attempt_oversized ? std::atoi(argv[2]) : 3;
  ResourceTable resources;
  UpdateFetch fetch({.user_agent = "quorvel-updater/bench",
                     .extra_ca_pem = std::string(build::dev_ca_pem),
                     .extra_ca_host = HttpTransport::host_of(origin)});
  Updater updater({.endpoints = {origin + "/api/update?version={{current_version}}&target={{target}}&arch={{arch}}"},
                   .current_version = "0.0.1",
                   .target = {.os = "linux", .arch = "x86_64", .bundle_type = "unknown"},
                   .platform_keys = {"linux-x86_64"},
                   .public_key = std::string(build::updater_pubkey)},
                  {.resources = resources,
                   .get = fetch.getter(),
                   .verify = verify_minisign,
                   .install = [](std::string_view, const PendingUpdate&) { return Result<>(); }});
  if (attempt_oversized) return oversized(updater);

  std::vector<double> rates, peaks;
  double idle = 0;
  std::uint64_t bytes = 0;
  for (int run = 0; run < runs; ++run) {
    const auto record = updater.check({});
    if (!record || record->is_null()) {
      std::fprintf(stderr, "no update offered: %s\n", record ? "null" : record.error().c_str());
      return 1;
    }
    idle = pss_mb();
    std::atomic<bool> done = false;
    std::atomic<double> peak = idle;
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak.load(), pss_mb());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto installed = updater.download_and_install(record->at("rid").get<ResourceId>(), [&](nlohmann::json event) {
      if (event["event"] == "Progress") bytes += event["data"]["chunkLength"].get<std::uint64_t>();
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    if (!installed) {
      std::fprintf(stderr, "download failed: %s\n", installed.error().c_str());
      return 1;
    }
    rates.push_back(static_cast<double>(bytes) / 1e6 / seconds);
    peaks.push_back(peak - idle);
  }
  std::ranges::sort(rates);
  std::printf("update download  %.1f MB: %.0f MB/s on loopback (median of %d, download and verification), "
              "peak PSS %.1f MB above idle (%.1f MB) at most\n",
              static_cast<double>(bytes) / 1e6, rates[rates.size() / 2], runs, *std::ranges::max_element(peaks), idle);
  return 0;
}
