// Loads the web-view module that is stored inside the executable, from an anonymous in-memory file,
// so that the executable stays one self-contained file.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/memory_file.h"
#include "platform/linux/webview.h"
#include "base/atomic_file.h"
#include "base/text.h"

// The module's bytes, placed by webview_module_blob.cpp.
extern "C" const unsigned char quorvel_webview_module_start[];
extern "C" const unsigned char quorvel_webview_module_end[];

namespace quorvel::platform::linux_x11 {

namespace {

Result<CreateWebView> load() {
  auto file = memory_file("quorvel-webview",
                          std::string_view(reinterpret_cast<const char*>(quorvel_webview_module_start),
                                           static_cast<std::size_t>(quorvel_webview_module_end - quorvel_webview_module_start)));
  if (!file) return fail(file.error());
  const int fd = *file;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  close(fd);  // the mapping keeps the module alive
  if (!module) return fail(std::string("loading the web-view module: ") + dlerror());
  auto* create = reinterpret_cast<CreateWebView>(dlsym(module, kCreateWebViewSymbol));
  if (!create) return fail(std::string("the web-view module has no entry point: ") + dlerror());
  return create;
}

}  // namespace

Result<CreateWebView> load_webview_module() {
  static const Result<CreateWebView> module = load();
  return module;
}

}  // namespace quorvel::platform::linux_x11
