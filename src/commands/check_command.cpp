#include "commands/check_command.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/commands.h"
#include "core/diagnostics.h"
#include "core/printable.h"
#include "core/settings.h"
#include "eval/solution_file.h"
#include "review/check.h"
#include "level/zorbel_level.h"
#include "commands/options.h"
#include "commands/run_command.h"
#include "commands/review_inputs.h"

namespace {

std::string CellText(int cell) { return std::to_string(cell / kBoardSide) + "," + std::to_string(cell % kBoardSide); }

// Cells joined by blanks, a fixed number a line, so that a long walk stays
// readable in a terminal.
void AppendCells(const std::string& label, const std::vector<std::string>& cells, std::string* text) {
  constexpr std::size_t kPerLine = 16;
  *text += "  " + label + ":";
  if (cells.empty()) *text += " none";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0 && i % kPerLine == 0) *text += "\n   " + std::string(label.size(), ' ');
    *text += " " + cells[i];
  }
  *text += "\n";
}

struct CCheckItem {
  const CZorbelLevel* level;
  std::string solutionPath;
};

// The rows' walks, for --verbose: the file is read again for its program,
// which the row does not keep.
void PrintWalks(const std::vector<CCheckItem>& items, const std::vector<CCheckRow>& rows, std::int32_t depth) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!rows[i].replayed) continue;
    CSolutionFile file;
    std::string reason;
    CReplayedWalk walk;
    if (ReadSolutionFile(items[i].solutionPath, &file, &reason) != ESolutionRead::kRead ||
        !ReplayWalk(file.program, *items[i].level, depth, &walk, &reason)) {
      // Only a file changed since its row was made gets here.
      std::printf("%s: %s\n", Printable(rows[i].tag).c_str(), Printable(reason).c_str());
      continue;
    }
    std::printf("\n%s", FormatWalk(rows[i].tag, walk).c_str());
  }
}

}  // namespace

std::string FormatWalk(const std::string& tag, const CReplayedWalk& walk) {
  const CWalkTrace& trace = walk.trace;
  std::int64_t steps = 0;
  for (std::uint8_t code : walk.stream) steps += code == kCmdStep;
  std::string text = Printable(tag) + ": stream of " + std::to_string(walk.stream.size()) + " commands, " +
                     std::to_string(steps) + " steps (" + std::to_string(trace.blockedSteps.size()) +
                     " blocked), " + std::to_string(trace.trapEntries.size()) + " trap entries, " +
                     std::to_string(trace.collected) + " targets collected\n";
  std::vector<std::string> path{CellText(trace.states[0].cell)};
  for (std::size_t i = 1; i < trace.states.size(); ++i) {
    if (trace.states[i].cell != trace.states[i - 1].cell) path.push_back(CellText(trace.states[i].cell));
  }
  AppendCells("path", path, &text);
  std::vector<std::string> traps;
  for (std::int32_t command : trace.trapEntries) {
    traps.push_back(CellText(trace.states[command + 1].cell) + "@" + std::to_string(command + 1));
  }
  AppendCells("trap entries (cell@command)", traps, &text);
  // Only the segments that collect anything: a walk through many traps
  // would otherwise print a line of nothing for each.
  bool any = false;
  for (std::size_t k = 0; k < trace.segments.size(); ++k) {
    if (trace.segments[k].targets.empty()) continue;
    any = true;
    std::vector<std::string> cells;
    for (int cell : trace.segments[k].targets) cells.push_back(CellText(cell));
    std::string label = "targets";
    if (trace.segments.size() > 1) label += " of segment " + std::to_string(k + 1);
    if (trace.segments.size() > 1 && static_cast<std::int32_t>(k) == trace.bestSegment) label += " (best)";
    AppendCells(label, cells, &text);
  }
  if (!any) AppendCells("targets", {}, &text);
  return text;
}

int CheckCommand(const CRunOptions& o) {
  std::vector<CCheckItem> items;
  std::unique_ptr<CZorbelLevel> fileLevel;
  std::int32_t depth = o.depth;
  const bool fileForm = IsFileForm(o);
  if (fileForm) {
    fileLevel = LoadLevelOrSay(o.positional[0]);
    if (!fileLevel) return 1;
    items.push_back({fileLevel.get(), o.positional[1]});
  } else {
    if (o.depthGiven) {
      SayError("check: --depth is for the form LEVEL SOLUTION; with a configuration its MaximumDepth is used");
      return 2;
    }
    if (!LoadConfiguration(o)) return 1;
    std::vector<const CZorbelLevel*> levels;
    if (!SelectLevels(o.positional, o.config, &levels)) return 2;
    for (const CZorbelLevel* level : levels) items.push_back({level, level->outputPath});
    depth = g_Settings.maximumDepth;
  }
  std::vector<CCheckRow> rows;
  bool allOk = true;
  for (const CCheckItem& item : items) {
    rows.push_back(CheckSolution(*item.level, item.solutionPath, depth));
    const std::string& verdict = rows.back().verdict;
    // A level of a configuration need not have been solved yet; a file
    // named on the command line must be there.
    if (verdict != "ok" && (fileForm || verdict != "no file")) allOk = false;
  }
  std::vector<CCheckRow> shown = rows;
  for (CCheckRow& row : shown) {
    row.tag = Printable(row.tag);
    row.verdict = Printable(row.verdict);
  }
  std::printf("%s", FormatCheckTable(shown).c_str());
  if (o.verbose) PrintWalks(items, rows, depth);
  std::fflush(stdout);
  return allOk ? 0 : 1;
}
