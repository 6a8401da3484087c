/*
 * Turns a level and its solution file into one row of results, and a list of rows into aligned
 * text. CheckSolution fills the row in stages and returns at the first that fails; CellsOf later
 * uses the read and replayed flags to tell real figures from defaults.
 */
#include "review/check.h"

#include <algorithm>
#include <array>

#include "eval/solution_file.h"
#include "eval/verify.h"
#include "level/zorbel_level.h"

CCheckRow CheckSolution(const CZorbelLevel& level, const std::string& path, std::int32_t maximumDepth) {
  CCheckRow row;
  // Set before the file is touched, so that a row with no file still names its level.
  row.tag = level.tag;
  row.targets = level.targetCount;
  CSolutionFile file;
  std::string reason;
  switch (ReadSolutionFile(path, &file, &reason)) {
    case ESolutionRead::kNoFile:
      row.verdict = "no file";
      return row;
    case ESolutionRead::kUnreadable:
    case ESolutionRead::kMalformed:
      row.verdict = "unreadable: " + reason;
      return row;
    case ESolutionRead::kRead:
      break;
  }
  row.read = true;
  row.fileScore = file.score;
  row.size = file.program.Size();
  const CReplay replay = ReplayProgram(file.program, level, maximumDepth);
  // Here read stays true, so the row shows the file's score and size beside its "unreadable"
  // verdict.
  if (!replay.ok) {
    row.verdict = "unreadable: " + replay.reason;
    return row;
  }
  row.replayed = true;
  row.scoreNow = replay.score;
  row.collected = replay.collected;
  if (!SameMap(file, level)) {
    row.verdict = "map differs";
  } else if (replay.score != file.score) {
    row.verdict = "score differs";
  } else {
    row.verdict = "ok";
  }
  return row;
}

namespace {

constexpr int kColumns = 6;
using CCells = std::array<std::string, kColumns>;

// The order must match the header in FormatCheckTable; a cell left out would still compile and
// print as blank.
CCells CellsOf(const CCheckRow& row) {
  const std::string none = "-";
  return {row.tag,
          row.read ? std::to_string(row.fileScore) : none,
          row.replayed ? std::to_string(row.scoreNow) : none,
          row.read ? std::to_string(row.size) : none,
          row.replayed ? std::to_string(row.collected) + "/" + std::to_string(row.targets) : none,
          row.verdict};
}

}  // namespace

std::string FormatCheckTable(const std::vector<CCheckRow>& rows) {
  // The header is a row of the table, so its words count towards the widths.
  std::vector<CCells> table{{"level", "file score", "score now", "size", "targets", "verdict"}};
  for (const CCheckRow& row : rows) table.push_back(CellsOf(row));
  std::array<std::size_t, kColumns> width{};
  for (const CCells& cells : table) {
    for (int i = 0; i < kColumns; ++i) width[i] = std::max(width[i], cells[i].size());
  }
  // The tag and the verdict are text, left-aligned; the figures are right-aligned
  // so that their digits line up. The last column gets no padding.
  std::string text;
  for (const CCells& cells : table) {
    for (int i = 0; i < kColumns; ++i) {
      const std::string& cell = cells[i];
      // Cannot go below zero, as width is the maximum over these same cells: "12" under "size"
      // gets 4 - 2 = 2 blanks.
      const std::string pad(width[i] - cell.size(), ' ');
      if (i > 0) text += "  ";
      if (i == 0) {
        text += cell + pad;
      } else if (i == kColumns - 1) {
        text += cell;
      } else {
        text += pad + cell;
      }
    }
    text += '\n';
  }
  return text;
}
