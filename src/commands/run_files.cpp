#include "commands/run_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>
#include <vector>

#include "core/diagnostics.h"
#include "app/output_paths.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "core/startup_error.h"
#include "level/zorbel_level.h"
#include "commands/options.h"
#include "commands/run_lock.h"

namespace {

bool Fail(const std::string& message) { return FailWith(message); }

std::string OutputUse(const CZorbelLevel& level) {
  return "the Output of level '" + Printable(level.tag) + "'";
}

// Whether a new file can be made beside the Output: the run would
// otherwise search for days and keep nothing. One probe per folder.
bool OutputFoldersTakeFiles() {
  std::set<std::string> probed;
  for (const auto& level : g_Levels) {
    const std::string folder = FolderOf(level->outputPath);
    if (!probed.insert(folder).second) continue;
    const std::string base = (folder.empty() ? "" : folder + "/") + ".mpZorbel-probe";
    // A probe of a run killed in the instant it existed.
    for (const std::string& leftover : DeadTemporaryFiles(base)) unlink(leftover.c_str());
    const std::string probe = TemporaryNameFor(base);
    std::FILE* file = CreateExclusiveFile(probe);
    if (!file) {
      const int error = errno;
      const std::string where = folder.empty() ? "." : folder;
      return Fail(OutputUse(*level) + ", '" + Printable(level->outputPath) + "', cannot be written: its folder '" +
                  Printable(where) + "' " +
                  (error == ENOENT || error == ENOTDIR ? std::string("does not exist")
                                                       : std::string("takes no new file: ") + std::strerror(error)));
    }
    std::fclose(file);
    unlink(probe.c_str());
  }
  return true;
}

}  // namespace

bool PrepareRunFiles(const CRunOptions& o, const std::string& checkpointPath, const std::string& statsJsonPath,
                     bool writer, CRunLock* lock) {
  std::vector<CPathUse> read, written;
  read.push_back({"the configuration file", o.config});
  for (const auto& level : g_Levels) {
    if (!level->inputPath.empty()) read.push_back({"the Input of level '" + Printable(level->tag) + "'", level->inputPath});
  }
  if (writer) {
    for (const auto& level : g_Levels) {
      CPathUse output{OutputUse(*level), level->outputPath};
      output.replaced = output.keepsPrevious = true;
      written.push_back(output);
    }
  }
  CPathUse checkpoint{o.checkpoint.empty() ? "the checkpoint '" + Printable(checkpointPath) + "'"
                                           : "--checkpoint '" + Printable(checkpointPath) + "'",
                      checkpointPath};
  checkpoint.replaced = true;
  written.push_back(checkpoint);
  if (!statsJsonPath.empty()) {
    CPathUse stats{"--stats-json '" + Printable(statsJsonPath) + "'", statsJsonPath};
    stats.replaced = true;
    written.push_back(stats);
  }
  // Appended, never replaced: any kind of file the journal opens is its own
  // check; only its place matters here.
  if (!o.journal.empty()) written.push_back({"--journal '" + Printable(o.journal) + "'", o.journal});
  try {
    CheckWrittenPaths(read, written);
  } catch (const CStartupError& error) {
    return Fail(error.what());
  }
  if (writer && !OutputFoldersTakeFiles()) return false;
  // The configuration, what replaces files, and the checkpoint: a second
  // run of the same configuration, or of another that names one of its
  // Outputs, is refused.
  std::vector<CPathUse> locked;
  locked.push_back(read.front());
  for (const CPathUse& use : written) {
    if (use.replaced) locked.push_back(use);
  }
  if (!writer) return true;
  std::string problem;
  if (!lock->Acquire(o.config, locked, &problem)) return Fail(problem);
  return true;
}
