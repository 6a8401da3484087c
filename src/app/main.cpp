// mpZorbel: exhaustive search for the shortest robot programs that solve
// the levels named in mpZorbel.cfg. Takes no arguments.
#include <cstdio>

#include "app/config.h"
#include "app/driver.h"
#include "core/startup_error.h"

int main() {
  try {
    LoadConfig();
    CheckSettings();
  } catch (const CStartupError& error) {
    if (error.onStdout()) {
      std::printf("%s\n", error.what());
      std::fflush(stdout);
      if (!error.detail().empty()) std::fprintf(stderr, "mpZorbel: %s\n", error.detail().c_str());
    } else {
      std::fprintf(stderr, "mpZorbel: %s\n", error.what());
    }
    return 1;
  }
  return RunParallelSearch();
}
