// Runs the real search on the configurations of a benchmark set and prints,
// for each, the work done, the speed and a signature: a hash of the ordered
// result lines (time stamps aside) and of the final solution files. Two
// builds that print the same signature for a one-thread run found the same
// results. With several threads the order of result lines may vary; the
// scores column, a hash of every level's final best, must not.
//
// Moves are table lookups of the level walks: one per command on the plain
// path, one per step on the step-form path.
//
//   zorbel_bench [--set DIR] [--threads N] [--expect HEX] [CONFIG ...]
//   zorbel_bench --machine [--threads N]
//
// CONFIG names DIR/CONFIG.cfg; without any, every .cfg of the set runs.
// --machine measures what the machine allows a search whose candidates are
// split in equal shares, as the search's are: every thread does the same
// fixed work (arithmetic, then loads in a private buffer in and far past
// the caches), and the slowest one bounds the parallel efficiency.
#include <dirent.h>
#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/console.h"
#include "app/driver.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "core/startup_error.h"
#include "app/run_context.h"

namespace {

std::string ReadAll(const std::string& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found) *found = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ofstream(to, std::ios::binary) << ReadAll(from);
}


std::uint64_t Fnv1a(std::uint64_t hash, const std::string& text) {
  for (unsigned char ch : text) {
    hash ^= ch;
    hash *= 1099511628211ull;
  }
  return hash;
}

struct CResult {
  CSearchStats stats;
  double seconds;
  std::uint64_t signature;  // result lines and solution files: one thread only
  std::uint64_t scores;     // final best score of every level: any thread count
};

bool RunConfig(const std::string& setDir, const std::string& name, CResult* result) {
  char pattern[] = "/tmp/zorbel-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string runDir = pattern;
  DIR* dir = opendir(setDir.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".txt") == 0) {
      CopyFile(setDir + "/" + file, runDir + "/" + file);
    }
  }
  closedir(dir);
  CopyFile(setDir + "/" + name + ".cfg", runDir + "/" + kConfigFileName);

  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(runDir.c_str()) != 0) return false;
  g_Settings = CSettings();
  g_Levels.clear();
  bool ok = true;
  try {
    LoadConfig();
    CheckSettings();
  } catch (const CStartupError& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    ok = false;
  }
  if (ok) {
    std::fflush(stdout);
    const int savedStdout = dup(1);
    const int console = open("console.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(console, 1);
    close(console);
    CRunContext run;  // each configuration's search is a run of its own
    const auto start = std::chrono::steady_clock::now();
    ok = RunParallelSearch(run) == 0;
    const auto stop = std::chrono::steady_clock::now();
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    result->seconds = std::chrono::duration<double>(stop - start).count();
    result->stats = run.stats;
    std::uint64_t hash = Fnv1a(14695981039346656037ull, MaskTimeStamps(ReadAll("console.log")));
    for (const auto& level : g_Levels) {
      bool found = false;
      const std::string content = ReadAll(level->outputPath, &found);
      hash = Fnv1a(hash, level->outputPath + "\n" + (found ? content : std::string("<none>\n")));
    }
    result->signature = hash;
    std::uint64_t scores = 14695981039346656037ull;
    for (const auto& level : g_Levels) {
      scores = Fnv1a(scores, level->tag + "=" + std::to_string(level->best.load()) + "\n");
    }
    result->scores = scores;
  }
  g_Levels.clear();
  if (chdir(previous) != 0) ok = false;
  const std::string cleanup = "rm -rf '" + runDir + "'";
  if (std::system(cleanup.c_str()) != 0) ok = false;
  return ok;
}

std::vector<std::string> ConfigsOf(const std::string& setDir) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(setDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string file = entry->d_name;
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cfg") == 0) {
        names.push_back(file.substr(0, file.size() - 4));
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Fixed work for one thread: a chain of multiplications in registers, or a
// chase of dependent loads through a private buffer of the given size
// (in the second-level cache, or far past the shared third), so that a
// thread's time is what its core, its caches and the memory give it.
double FixedWork(std::uint64_t seed, std::size_t bytes) {
  std::vector<std::uint32_t> next;
  if (bytes > 0) {
    // One random cycle through all slots: every load waits for the one before.
    const std::size_t slots = bytes / sizeof(std::uint32_t);
    std::vector<std::uint32_t> order(slots);
    for (std::size_t i = 0; i < slots; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::uint64_t state = seed * 2654435761u + 1;
    for (std::size_t i = slots - 1; i > 0; --i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(order[i], order[(state >> 33) % (i + 1)]);
    }
    next.resize(slots);
    for (std::size_t i = 0; i < slots; ++i) next[order[i]] = order[(i + 1) % slots];
  }
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t x = seed;
  if (bytes == 0) {
    for (long i = 0; i < 400000000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  } else {
    std::uint32_t at = 0;
    const long loads = bytes <= (std::size_t{1} << 20) ? 100000000 : 10000000;
    for (long i = 0; i < loads; ++i) at = next[at];
    x = at;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  volatile std::uint64_t sink = x;  // keeps the loop
  (void)sink;
  return seconds;
}

int MeasureMachine(int threads) {
  const struct {
    const char* what;
    std::size_t bytes;
  } kinds[] = {{"arithmetic", 0}, {"loads in 256 KiB", std::size_t{256} << 10}, {"loads in 32 MiB", std::size_t{32} << 20}};
  std::printf("%-18s %8s %9s %9s %9s %11s\n", "equal work", "alone", "fastest", "median", "slowest", "efficiency");
  for (const auto& kind : kinds) {
    const double alone = FixedWork(1, kind.bytes);
    std::vector<double> times(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
    {
      const int t = omp_get_thread_num();
      times[static_cast<std::size_t>(t)] = FixedWork(static_cast<std::uint64_t>(t) + 1, kind.bytes);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-18s %7.3fs %8.3fs %8.3fs %8.3fs %10.0f%%\n", kind.what, alone, times.front(),
                times[times.size() / 2], times.back(), 100.0 * alone / times.back());
  }
  std::printf("(%d threads at once; efficiency: alone against the slowest, the most a split in equal shares reaches)\n",
              threads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string setDir = "bench/set";
  std::string expected;
  int threads = 0;
  std::vector<std::string> names;
  bool machine = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--machine") {
      machine = true;
    } else if (arg == "--set" && i + 1 < argc) {
      setDir = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (arg == "--expect" && i + 1 < argc) {
      expected = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      names.push_back(arg);
    } else {
      std::fprintf(stderr,
                   "usage: zorbel_bench [--set DIR] [--threads N] [--expect HEX] [CONFIG ...]\n"
                   "       zorbel_bench --machine [--threads N]\n");
      return 2;
    }
  }
  if (machine) return MeasureMachine(threads > 0 ? threads : omp_get_max_threads());
  if (threads > 0) omp_set_num_threads(threads);
  if (names.empty()) names = ConfigsOf(setDir);
  const int shownThreads = threads > 0 ? threads : omp_get_max_threads();

  std::printf("%-10s %7s %12s %12s %12s %14s %9s %12s  %-16s  %s\n", "config", "threads", "enumerated",
              "evaluated", "walks", "moves", "seconds", "cand/s", "signature", "scores");
  int status = 0;
  for (const std::string& name : names) {
    CResult r{};
    if (!RunConfig(setDir, name, &r)) {
      std::fprintf(stderr, "%s: the run failed\n", name.c_str());
      status = 1;
      continue;
    }
    char signature[17];
    std::snprintf(signature, sizeof signature, "%016" PRIx64, r.signature);
    std::printf("%-10s %7d %12" PRId64 " %12" PRId64 " %12" PRId64 " %14" PRId64 " %9.3f %12.0f  %s  %016" PRIx64 "\n",
                name.c_str(), shownThreads, r.stats.enumerated, r.stats.evaluated, r.stats.walks,
                r.stats.moves, r.seconds, r.stats.evaluated / std::max(r.seconds, 1e-9), signature,
                r.scores);
    std::fflush(stdout);
    if (!expected.empty() && expected != signature) {
      std::fprintf(stderr, "%s: signature %s, expected %s\n", name.c_str(), signature, expected.c_str());
      status = 1;
    }
  }
  return status;
}
