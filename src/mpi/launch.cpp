#include "mpi/launch.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "mpi/module_entry.h"

namespace {

decltype(&zorbel_end_mpi_run) g_EndMpiRun = nullptr;

void CannotLoad(const std::string& module, const std::string& reason) {
  SayError("started by an MPI launcher, cannot load " + module + ": " + reason);
}

// The module beside the executable that runs, by its absolute path: a name
// looked up on the library path or in the working folder could load another
// build's module, or anyone's.
bool ModulePath(std::string* path) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      const std::string executable(buffer.data(), static_cast<std::size_t>(length));
      *path = executable.substr(0, executable.rfind('/') + 1) + ZORBEL_MPI_MODULE;
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

int LaunchedProcessCount() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"}) {
    if (const char* value = std::getenv(name)) return std::atoi(value);
  }
  return std::getenv("PMIX_RANK") ? 0 : 1;
}

int LaunchedOnThisMachine() {
  for (const char* name : {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS"}) {
    if (const char* value = std::getenv(name)) return std::atoi(value);
  }
  return 0;
}

int LaunchedRank() {
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK"}) {
    if (const char* value = std::getenv(name)) return std::atoi(value);
  }
  return 0;
}

bool StartLaunchedRun(CRunContext& run, int* argc, char*** argv) {
  if (LaunchedProcessCount() == 1) return true;
  std::string module;
  if (!ModulePath(&module)) {
    CannotLoad(ZORBEL_MPI_MODULE, "the executable's path is unknown (/proc/self/exe)");
    return false;
  }
  // Global, and every symbol bound now: Open MPI loads its own components,
  // which need libmpi's symbols, and a missing one should fail here, with
  // the reason, rather than in the middle of a run.
  void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!library) {
    CannotLoad(module, dlerror());
    return false;
  }
  const auto start = reinterpret_cast<decltype(&zorbel_start_mpi_run)>(dlsym(library, "zorbel_start_mpi_run"));
  g_EndMpiRun = reinterpret_cast<decltype(&zorbel_end_mpi_run)>(dlsym(library, "zorbel_end_mpi_run"));
  if (!start || !g_EndMpiRun) {
    g_EndMpiRun = nullptr;
    CannotLoad(module, "it is not the MPI module of this program");
    return false;
  }
  // Kept loaded until the process ends: MPI is finalised at its very end.
  return start(run, argc, argv);
}

int EndLaunchedRun(int status) { return g_EndMpiRun ? g_EndMpiRun(status) : status; }
