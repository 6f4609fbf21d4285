// Linked into the probe executable only. Its web view admits navigation to the origin named here,
// so that the end-to-end test can load a page of another origin and show the host gives it nothing.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* quorvel_probe_foreign_origin() {
  return std::getenv("QUORVEL_PROBE_FOREIGN_ORIGIN");
}
