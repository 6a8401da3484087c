#include "commands/check_command.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The earlier solution files a run kept beside path: "<name>.prev" and
// "<name>.prev.<n>", in the order they were made.
std::vector<std::string> KeptBeside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string prefix = path.substr(folder.size()) + ".prev";
  std::vector<std::pair<long, std::string>> found;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    long number = 1;
    if (!rest.empty()) {
      if (rest[0] != '.' || rest.size() < 2 || rest.find_first_not_of("0123456789", 1) != std::string::npos) continue;
      number = std::strtol(rest.c_str() + 1, nullptr, 10);
    }
    found.emplace_back(number, folder + name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (const auto& entry : found) paths.push_back(entry.second);
  return paths;
}

// A kept earlier file that verifies and beats the level's solution file
// (or stands where there is none that verifies) is named, with its score:
// the search that replaced it found less.
void PrintBetterKept(const std::vector<CCheckItem>& items, const std::vector<CCheckRow>& rows, std::int32_t depth) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool current = rows[i].verdict == "ok";
    for (const std::string& kept : KeptBeside(items[i].solutionPath)) {
      const CCheckRow row = CheckSolution(*items[i].level, kept, depth);
      if (row.verdict != "ok" || (current && row.fileScore <= rows[i].fileScore)) continue;
      std::printf("level %s: '%s' holds a better solution than '%s' (score %d against %s); rename it to keep it\n",
                  Printable(rows[i].tag).c_str(), Printable(kept).c_str(), Printable(items[i].solutionPath).c_str(),
                  row.fileScore, current ? std::to_string(rows[i].fileScore).c_str() : "none");
    }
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

int CheckCommand(const CCheckOptions& o) {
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
  if (!fileForm) PrintBetterKept(items, rows, depth);
  if (o.verbose) PrintWalks(items, rows, depth);
  std::fflush(stdout);
  return allOk ? 0 : 1;
}
