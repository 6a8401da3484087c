/*
 * Decides what becomes of the solution files already lying at the levels' outputs.
 * VerifySolutionFile judges one file by reading it, comparing its map and replaying its program,
 * and the other functions act on that verdict. ReadExistingFiles verifies all outputs before it
 * touches a leftover or the run's state, then settles each level's leftovers, its starting score
 * and the protection of its file. RemoveKeptFilesNoBetter verifies the outputs again, to drop
 * earlier copies that the new files match or beat.
 */
#include "commands/existing_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/report.h"
#include "commands/run_summary.h"
#include "core/diagnostics.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "eval/solution_file.h"
#include "eval/verify.h"
#include "level/zorbel_level.h"
#include "app/run_context.h"
#include "search/candidate_ordinal.h"

namespace {

// A temporary solution file of this host left by a process that is gone:
// the console may already have announced its program. It is verified, and
// kept when it beats the file at the Output; anything else is removed.
void RecoverLeftovers(const CZorbelLevel& level, bool startFromFiles, CDeadTemporaryFiles* leftovers,
                      CVerified* current) {
  for (const std::string& leftover : leftovers->Of(level.outputPath)) {
    const CVerified found = VerifySolutionFile(level, leftover);
    // Only a strictly higher score beats a verified file. With startFromFiles, *current moves up
    // after a recovery: over a file of score 6, leftovers of 5, 9 and 7 are removed, recovered and
    // removed in turn.
    const bool better = found.solution && (!current->solution || found.score > current->score);
    if (!better) {
      const std::string why = found.solution ? "the solution file is as good" : found.problem;
      if (std::remove(leftover.c_str()) != 0) {
        SayWarning("cannot remove '" + Printable(leftover) + "', left by a stopped run (" + why +
                   "): " + std::strerror(errno));
      } else {
        SayWarning("removed '" + Printable(leftover) + "', left by a stopped run: " + why);
      }
      continue;
    }
    // A run that does not start from the files may replace the output with something worse, so the
    // recovered program gets a name beside it instead.
    const std::string target = startFromFiles ? level.outputPath : level.outputPath + ".recovered";
    if (std::rename(leftover.c_str(), target.c_str()) != 0) {
      SayWarning("cannot recover '" + Printable(leftover) + "': " + std::strerror(errno));
      continue;
    }
    SayWarning("level " + Printable(level.tag) + ": a stopped run left a better solution (score " +
               std::to_string(found.score) + ") in '" + Printable(leftover) + "'; " +
               (startFromFiles ? "it is now the solution file" : "kept as '" + Printable(target) + "'"));
    if (startFromFiles) *current = found;
  }
}

}  // namespace

// Each flag is set once its step has passed, so they show how far the file got: present, parsed,
// ofLevel, solution. The first step that fails returns with its reason in problem, and a missing
// file leaves all the flags false.
CVerified VerifySolutionFile(const CZorbelLevel& level, const std::string& path) {
  CVerified result;
  CSolutionFile file;
  const ESolutionRead read = ReadSolutionFile(path, &file, &result.problem);
  if (read == ESolutionRead::kNoFile) return result;
  result.present = true;
  if (read != ESolutionRead::kRead) {
    struct stat status;
    // A file of zero length is told apart from other malformed ones because ReadExistingFiles lets
    // a run replace it, where it refuses to replace unknown text.
    result.empty = read == ESolutionRead::kMalformed && stat(path.c_str(), &status) == 0 && status.st_size == 0;
    return result;
  }
  result.parsed = true;
  if (!SameMap(file, level)) {
    result.problem = "its map is not the map of level '" + Printable(level.tag) + "'";
    return result;
  }
  result.ofLevel = true;
  // Set before the replay, so that ReadExistingFiles can still protect a file of this level whose
  // program no longer earns its score under the current settings.
  result.claimed = file.score;
  const CReplay replay = ReplayProgram(file.program, level, g_Settings.maximumDepth);
  if (!replay.ok) {
    result.problem = replay.reason;
    return result;
  }
  // The scores must be equal, so a program that does better than its claim is refused too: claimed
  // 40 and replayed 42 is no verified solution.
  if (replay.score != file.score) {
    result.problem = "it claims score " + std::to_string(file.score) + " but its program scores " +
                     std::to_string(replay.score) + " under these settings";
    return result;
  }
  result.solution = true;
  result.score = file.score;
  result.size = file.program.Size();
  result.ordinal = CandidateOrdinalOf(file.program);
  return result;
}

bool ReadExistingFiles(CRunContext& run, bool startFromFiles) {
  // Every file first: a run refused for one of them has changed nothing.
  std::vector<CVerified> files;
  files.reserve(g_Levels.size());
  for (const auto& level : g_Levels) {
    files.push_back(VerifySolutionFile(*level, level->outputPath));
    const CVerified& file = files.back();
    // Something that is no solution file at all (another configuration,
    // notes) was put there by someone, and would be lost at the first
    // improvement.
    if (!startFromFiles && file.present && !file.parsed && !file.empty) {
      return FailWith("level " + Printable(level->tag) + ": '" + Printable(level->outputPath) +
                      "' is not a solution file (" + file.problem +
                      "), and the run would replace it; move it away, or name another Output");
    }
  }
  CDeadTemporaryFiles leftovers;
  for (std::size_t i = 0; i < g_Levels.size(); ++i) {
    const auto& level = g_Levels[i];
    CVerified& current = files[i];
    RecoverLeftovers(*level, startFromFiles, &leftovers, &current);
    // There is neither a file nor a recovered leftover, so the level keeps its fresh state.
    if (!current.present && !current.solution) continue;
    if (startFromFiles) {
      // Tested after the recovery, which may have put a verified leftover at the output and so
      // turned a refusal into a start.
      if (!current.solution) {
        return FailWith("level " + Printable(level->tag) + ": '" + Printable(level->outputPath) +
                        "' is no solution file of this level: " + current.problem +
                        "; move it away, or run without --resume and --keep-better");
      }
      // As if the search had found it: a program of equal rank enumerated
      // before it takes its place, as in a run that was never stopped.
      SetBest(run.levelState, *level, current.score, current.ordinal);
      if (current.score > 0) NoteBestSize(run, *level, current.size);
    }
    if (current.ofLevel) ProtectExistingFile(run, *level, CExistingFile{current.claimed});
  }
  return true;
}

void RemoveKeptFilesNoBetter(const CRunContext& run) {
  for (const CKeptFile& kept : KeptFiles(run)) {
    const CVerified now = VerifySolutionFile(*kept.level, kept.level->outputPath);
    // The score noted with the kept file is tested first, then the one read from the file itself.
    // With a new score of 12, a kept file noted and read as 12 goes, while one that reads 13
    // stays. A kept file that cannot be read stays as well.
    if (!now.solution || now.score < kept.score) continue;
    CSolutionFile file;
    std::string problem;
    if (ReadSolutionFile(kept.path, &file, &problem) != ESolutionRead::kRead || file.score > now.score) continue;
    // A removal that fails is passed over in silence: the copy merely stays.
    if (std::remove(kept.path.c_str()) != 0) continue;
    SayError("level " + Printable(kept.level->tag) + ": removed '" + Printable(kept.path) +
             "' again: the new solution file is as good (score " + std::to_string(now.score) + ")");
  }
}
