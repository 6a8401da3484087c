#include "review/cairo_calls.h"

#include <dlfcn.h>

namespace {

// The library by its binary interface's name: the one the headers built
// against describe.
constexpr const char* kCairoLibrary = "libcairo.so.2";

struct CLoaded {
  CCairoCalls calls{};
  std::string failure;  // empty once every call is found
};

CLoaded Load() {
  CLoaded loaded;
  void* library = dlopen(kCairoLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    loaded.failure = std::string("cannot load ") + kCairoLibrary + (reason ? std::string(": ") + reason : "");
    return loaded;
  }
  // Kept loaded for the process: the pictures may be drawn until it ends.
#define ZORBEL_CAIRO_FIND(name)                                                                  \
  loaded.calls.name = reinterpret_cast<decltype(loaded.calls.name)>(dlsym(library, #name));      \
  if (!loaded.calls.name) {                                                                       \
    loaded.failure = std::string(kCairoLibrary) + " has no " #name;                              \
    return loaded;                                                                                \
  }
  ZORBEL_CAIRO_CALLS(ZORBEL_CAIRO_FIND)
#undef ZORBEL_CAIRO_FIND
  return loaded;
}

}  // namespace

const CCairoCalls* LoadCairo(std::string* error) {
  static const CLoaded loaded = Load();  // once, and safely from several threads
  if (!loaded.failure.empty()) {
    *error = loaded.failure;
    return nullptr;
  }
  return &loaded.calls;
}
