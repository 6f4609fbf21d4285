// The yardstick for the bridge's HTTP overhead: the same GET with plain libcurl on one reused
// connection. Prints the median milliseconds of the runs after the warm-up.
//   quorvel-bench-direct-fetch <url> <ca file> [runs]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <url> <ca file> [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 60;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
  curl_easy_setopt(easy, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  std::vector<double> ms;
  for (int i = 0; i < runs + 10; ++i) {
    body.clear();
    const auto start = std::chrono::steady_clock::now();
    if (const CURLcode code = curl_easy_perform(easy); code != CURLE_OK) {
      std::fprintf(stderr, "%s\n", curl_easy_strerror(code));
      return 1;
    }
    if (i >= 10) ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
  std::printf("%.3f\n", ms[ms.size() / 2]);
  curl_easy_cleanup(easy);
  return 0;
}
