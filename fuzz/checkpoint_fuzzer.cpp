// Fuzz target: the checkpoint reader, which --resume runs on a file that
// may have been edited, cut short by a full disk or converted on the way.
// A text that is no checkpoint is an ordinary answer (false with a reason);
// a crash, a sanitizer report, a leak or a hang is a finding. What parses
// must write back to a text that parses to the same checkpoint, and its
// place is checked against the counts of one small search.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "commands/checkpoint.h"
#include "commands/progress.h"
#include "search/subtree_counts.h"

namespace {

const CSequencePlan& Plan() {
  static const CSequencePlan plan = [] {
    CSettings settings;
    settings.computersCount = 1;
    settings.maxProgramSize = 14;
    settings.maxParamASize = settings.maxParamBSize = settings.maxParamCSize = 2;
    settings.maxParamDSize = 1;
    settings.maximumDepth = 10;
    g_Settings = settings;
    if (!BuildSubtreeCounts(settings)) std::abort();
    return CSequencePlan(settings);
  }();
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CCheckpoint checkpoint;
  std::string reason;
  if (!ParseCheckpoint(text, &checkpoint, &reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  CheckpointProgressProblem(checkpoint, Plan(), 14);
  const std::string again = CheckpointText(checkpoint);
  CCheckpoint reread;
  if (!ParseCheckpoint(again, &reread, &reason) || CheckpointText(reread) != again) std::abort();
  return 0;
}
