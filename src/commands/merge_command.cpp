#include "commands/merge_command.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "eval/solution_file.h"
#include "review/check.h"
#include "commands/checkpoint.h"
#include "commands/checkpoint_keeper.h"
#include "commands/options.h"
#include "commands/run_command.h"
#include "search/enumeration_order.h"

namespace {

struct CCandidateFile {
  std::string path;
  std::string text;
  std::int32_t score = 0;
  CProgram program{};
};

// The Output of a level as the configuration states it: relative to the
// configuration's folder.
bool RelativeOutput(const CMergeOptions& o, const std::string& output, std::string* relative) {
  std::string folder;
  if (o.configGiven) {
    const std::size_t slash = o.config.rfind('/');
    if (slash != std::string::npos) folder = o.config.substr(0, slash);
  }
  if (!folder.empty() && output.compare(0, folder.size() + 1, folder + "/") == 0) {
    *relative = output.substr(folder.size() + 1);
    return true;
  }
  *relative = output;
  return folder.empty() && !output.empty() && output[0] != '/';
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The file at path when it verifies on the level: read, replayed, its score
// and map those of the level today.
bool ReadVerified(const CZorbelLevel& level, const std::string& path, CCandidateFile* file) {
  const CCheckRow row = CheckSolution(level, path, g_Settings.maximumDepth);
  if (row.verdict == "no file") return false;
  std::string problem;
  CSolutionFile parsed;
  if (row.verdict != "ok" || !ReadRegularFile(path, &file->text, &problem, kMaxSolutionFileBytes) ||
      !ParseSolutionText(file->text, &parsed, &problem)) {
    SayError("level " + Printable(level.tag) + ": '" + Printable(path) +
             "' is left out: " + (row.verdict != "ok" ? row.verdict : problem));
    return false;
  }
  file->path = path;
  file->score = parsed.score;
  file->program = parsed.program;
  return true;
}

// The higher rank wins (a score at or above points ranks as points: the
// level was solved by the first program to get there); of equal rank the
// program the enumeration meets first, as one search on one thread would
// have kept it.
bool Beats(const CCandidateFile& a, const CCandidateFile& b, std::int32_t points) {
  const std::int32_t rankA = RankOf(a.score, points), rankB = RankOf(b.score, points);
  if (rankA != rankB) return rankA > rankB;
  return EnumeratedBefore(a.program, b.program);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A share's run leaves its checkpoint in its folder, named after the
// configuration: one that is not finished (stopped, killed, still going)
// may not hold its share's best programs yet.
void WarnUnfinished(const CMergeOptions& o, const std::string& folder) {
  const std::string path = folder + "/" + FileNameOf(DefaultCheckpointPath(o.config));
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;  // a run of no options that ended at once leaves none
  CCheckpoint checkpoint;
  std::string reason;
  if (!ReadCheckpoint(path, &checkpoint, &reason)) {
    SayWarning("cannot tell whether the run in '" + Printable(folder) + "' is finished: '" + Printable(path) +
               "': " + reason);
  } else if (!checkpoint.finished) {
    SayWarning("the run in '" + Printable(folder) + "' is not finished: its checkpoint stops in size " +
               std::to_string(checkpoint.size) + " of " + std::to_string(checkpoint.maxProgramSize) +
               "; its files may lack its share's best programs (go on there with --resume)");
  } else if (checkpoint.maxProgramSize < g_Settings.maxProgramSize) {
    SayWarning("the run in '" + Printable(folder) + "' searched up to size " +
               std::to_string(checkpoint.maxProgramSize) + " only, not " + std::to_string(g_Settings.maxProgramSize));
  }
}

}  // namespace

int MergeCommand(const CMergeOptions& o) {
  if (!LoadConfiguration(o)) return 1;
  // "merge run-*" also meets the runs' log files: one line for all of them.
  std::vector<std::string> folders, skipped;
  for (const std::string& item : o.folders) (IsFolder(item) ? folders : skipped).push_back(item);
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& item : skipped) names += (names.empty() ? "'" : ", '") + Printable(item) + "'";
    SayError("merge: skipped " + names + ": not " + (skipped.size() == 1 ? "a folder" : "folders"));
  }
  if (folders.empty()) {
    SayError("merge: no folder to merge from");
    return 2;
  }
  for (const std::string& folder : folders) WarnUnfinished(o, folder);
  int status = 0;
  for (const auto& levelPointer : g_Levels) {
    const CZorbelLevel& level = *levelPointer;
    const std::string tag = Printable(level.tag);
    std::string relative;
    if (!RelativeOutput(o, level.outputPath, &relative)) {
      SayError("level " + tag + ": its Output '" + Printable(level.outputPath) + "' is no path under the folders");
      status = 1;
      continue;
    }
    bool found = false;
    CCandidateFile best;
    for (const std::string& folder : folders) {
      CCandidateFile file;
      if (ReadVerified(level, folder + "/" + relative, &file) && (!found || Beats(file, best, level.points))) {
        best = file;
        found = true;
      }
    }
    if (!found) {
      std::printf("level %s: no verified solution file in any folder\n", tag.c_str());
      continue;
    }
    // This configuration's own file stays when none beats it.
    CCandidateFile current;
    std::string reason;
    if (SameFile(best.path, level.outputPath)) {
      std::printf("level %s: score %d from '%s', already this configuration's\n", tag.c_str(), best.score,
                  Printable(best.path).c_str());
    } else if (ReadVerified(level, level.outputPath, &current) && !Beats(best, current, level.points)) {
      std::printf("level %s: score %d of '%s' is kept; the best of the folders, '%s', does not beat it\n",
                  tag.c_str(), current.score, Printable(level.outputPath).c_str(), Printable(best.path).c_str());
    } else if (!ReplaceFile(level.outputPath, best.text, &reason)) {
      SayError("level " + tag + ": cannot write '" + Printable(level.outputPath) + "': " + reason);
      status = 1;
    } else {
      std::printf("level %s: score %d from '%s'\n", tag.c_str(), best.score, Printable(best.path).c_str());
    }
  }
  std::fflush(stdout);
  return status;
}
