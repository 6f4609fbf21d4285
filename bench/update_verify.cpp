// What checking a downloaded update costs before it may be written: the minisign verification of a
// 10 MB installer, in the prehashed form our releases are signed in and in the legacy form.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>

#include "base/base64.h"
#include "services/minisign.h"

namespace {

struct Signed {
  std::string key, signature;  // base64 of the .pub and .minisig files
};

// A key pair and a signature in minisign's format, made here so the figure needs no outside tool.
Signed sign(const std::string& data, bool prehashed) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  const auto detached = [&](const std::string& message) {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return sig;
  };
  std::string message = data;
  if (prehashed) {
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  }
  const std::string signature = detached(message);
  const std::string comment = "timestamp:0\tfile:installer.exe";
  const std::string pub = "untrusted comment: bench key\n" +
                          quorvel::to_base64("Ed" + key_id + std::string(reinterpret_cast<char*>(pk), sizeof pk)) + "\n";
  const std::string sig = "untrusted comment: bench signature\n" +
                          quorvel::to_base64((prehashed ? "ED" : "Ed") + key_id + signature) +
                          "\ntrusted comment: " + comment + "\n" + quorvel::to_base64(detached(signature + comment)) + "\n";
  return {quorvel::to_base64(pub), quorvel::to_base64(sig)};
}

void Verify10MbInstaller(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium did not start");  // for the key and the noise
  std::string installer(10 * 1024 * 1024, '\0');
  randombytes_buf(installer.data(), installer.size());
  const bool prehashed = state.range(0) == 1;
  const Signed s = sign(installer, prehashed);
  for (auto _ : state) {
    if (!quorvel::verify_minisign(s.key, s.signature, installer)) state.SkipWithError("verification failed");
  }
  state.SetLabel(prehashed ? "ED (BLAKE2b-512 prehashed)" : "Ed (legacy)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(installer.size()));
}
BENCHMARK(Verify10MbInstaller)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
