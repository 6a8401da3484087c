/*
 * Reads and writes solution files: a score, two program lines, a blank line, then kPlayRows map
 * rows. Reading goes from ReadSolutionFile through ParseSolutionText, which pulls lines in order
 * from one CLineReader and stops at the first that breaks the layout, with the cause in *reason.
 * SolutionText builds the same layout for WriteSolutionFile, so a change to the format has to be
 * made on both sides. SameMap checks a parsed map against a level.
 */
#include "eval/solution_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "core/printable.h"
#include "level/zorbel_level.h"

namespace {

// Lines of a text, each without its line end, so that files that went
// through a CRLF system read the same.
class CLineReader {
 public:
  explicit CLineReader(const std::string& text) : text_(text) {}

  // False at the end of the text. *ended tells whether the line had a line end.
  bool Next(std::string* line, bool* ended) {
    // After a last line without a line end, at_ is one past the size, hence >= here. A final LF
    // yields no extra empty line: "a\n" is one line.
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    *ended = end != std::string::npos;
    if (!*ended) end = text_.size();
    // A CR before the LF is part of the line end; so is a CR that ends the
    // text, where a CRLF file was cut between the two.
    std::size_t stop = end;
    // The stop > at_ test keeps an empty line from looking at a character before its own start.
    // Just one CR is dropped; a second stays in the line.
    if (stop > at_ && text_[stop - 1] == '\r') {
      --stop;
      *ended = true;
    }
    line->assign(text_, at_, stop - at_);
    at_ = end + 1;
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  // A reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t at_ = 0;
  int number_ = 0;
};

std::string LineName(int number) { return "line " + std::to_string(number); }

// Returns false in every case, so that a parser can set the reason and leave in one statement.
bool Fail(const std::string& what, std::string* reason) {
  *reason = what;
  return false;
}

// Line 1: an optional minus and decimal digits, in the 32-bit range.
bool ParseScore(const std::string& line, std::int32_t* score, std::string* reason) {
  if (line.empty()) return Fail("line 1: empty where the score belongs", reason);
  const bool negative = line[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (first == line.size()) return Fail("line 1: the score holds no digit", reason);
  std::int64_t value = 0;
  for (std::size_t i = first; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') {
      return Fail("line 1: the score holds " + Printable(line[i]) + "; it must be a decimal integer", reason);
    }
    value = value * 10 + (line[i] - '0');
    // Checked after each digit, so value cannot overflow 64 bits however long the line is. The
    // minus side reaches one further: -2147483648 passes, 2147483648 does not.
    if (value > std::int64_t{INT32_MAX} + (negative ? 1 : 0)) {
      return Fail("line 1: the score is beyond the 32-bit range", reason);
    }
  }
  *score = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

// ended affects only the wording of the error: a last row of full length is accepted without a
// line end.
bool ParseMapRow(int number, int row, const std::string& line, bool ended, std::string* map, std::string* reason) {
  const std::string where = LineName(number) + ": map row " + std::to_string(row);
  if (line.size() != static_cast<std::size_t>(kPlayRows)) {
    // A short last row without its line end is what a cut-off copy leaves.
    return Fail(where + " holds " + std::to_string(line.size()) + " characters, not 25" +
                    (!ended && line.size() < static_cast<std::size_t>(kPlayRows) ? " (truncated)" : ""),
                reason);
  }
  for (int column = 0; column < kPlayRows; ++column) {
    const char c = line[static_cast<std::size_t>(column)];
    if (c != '#' && c != '.' && c != 'o' && c != 'x') {
      return Fail(where + ", column " + std::to_string(column + 1) + ": " + Printable(c) +
                      " is not one of # . o x",
                  reason);
    }
  }
  *map = line;
  return true;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// Fields of *file are filled as their lines are accepted, so after a false return it may hold a
// mix of new and old values.
bool ParseSolutionText(const std::string& text, CSolutionFile* file, std::string* reason) {
  std::string ignored;
  if (!reason) reason = &ignored;
  if (text.empty()) return Fail("empty file", reason);
  CLineReader lines(text);
  std::string line;
  bool ended = false;
  const auto next = [&](const char* what) {
    if (lines.Next(&line, &ended)) return true;
    *reason = "truncated: the file ends after " + LineName(lines.number()) + ", before " + what;
    return false;
  };

  if (!next("the score") || !ParseScore(line, &file->score, reason)) return false;
  if (!next("the program")) return false;
  // Copied because the next read overwrites line.
  const std::string body = line;
  if (!next("the main line of the program")) return false;
  if (!ParseProgramLines(body, line, &file->program, reason)) return false;
  if (!next("the blank line before the map")) return false;
  // Stricter than the check after the map: a space or tab here is an error, while trailing lines
  // may hold them.
  if (!line.empty()) return Fail("line 4: not blank; a blank line separates the program from the map", reason);
  for (int row = 1; row <= kPlayRows; ++row) {
    const std::string what = "map row " + std::to_string(row);
    if (!next(what.c_str())) return false;
    if (!ParseMapRow(lines.number(), row, line, ended, &file->map[row - 1], reason)) return false;
  }
  while (lines.Next(&line, &ended)) {
    if (!Blank(line)) return Fail(LineName(lines.number()) + ": text after the map", reason);
  }
  return true;
}

ESolutionRead ReadSolutionFile(const std::string& path, CSolutionFile* file, std::string* reason) {
  std::string ignored;
  if (!reason) reason = &ignored;
  std::string text;
  bool missing = false;
  if (!ReadRegularFile(path, &text, reason, kMaxSolutionFileBytes, &missing)) {
    if (missing) return ESolutionRead::kNoFile;
    // This depends on the wording ReadRegularFile puts in *reason: if that no longer began with
    // "is larger", an oversized file would count as unreadable instead of malformed.
    return reason->rfind("is larger", 0) == 0 ? ESolutionRead::kMalformed : ESolutionRead::kUnreadable;
  }
  return ParseSolutionText(text, file, reason) ? ESolutionRead::kRead : ESolutionRead::kMalformed;
}

// Compares the map alone, not score or program. File rows and columns count from 0, while MapIndex
// is given them from 1.
bool SameMap(const CSolutionFile& file, const CZorbelLevel& level) {
  for (int row = 1; row <= kPlayRows; ++row) {
    const std::string& line = file.map[row - 1];
    if (line.size() != static_cast<std::size_t>(kPlayRows)) return false;
    for (int column = 1; column <= kPlayRows; ++column) {
      if (line[static_cast<std::size_t>(column - 1)] != level.map[MapIndex(row, column)]) return false;
    }
  }
  return true;
}

// The double line end after the main line makes the blank fourth line that ParseSolutionText
// insists on.
std::string SolutionText(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines) {
  std::string text = std::to_string(score) + "\n" + lines.body + "\n" + lines.main + "\n\n";
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) text += level.map[MapIndex(row, column)];
    text += '\n';
  }
  return text;
}

bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error) {
  return ReplaceFile(level.outputPath, SolutionText(level, score, lines), error);
}
