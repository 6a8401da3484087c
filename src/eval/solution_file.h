// The solution file, written and read back: the reporter writes it on every
// improvement; resuming a search, keeping the better of two results,
// checking files against their levels and merging the files of several
// computers all read it from here.
#pragma once

#include <cstdint>
#include <string>

#include "core/program.h"

class CZorbelLevel;

// What a solution file holds: the score on line 1, the program on lines 2
// and 3, and the 25 map rows of lines 5 to 29 (row r is map[r - 1], its
// column c the character map[r - 1][c - 1], one of # . o x).
struct CSolutionFile {
  std::int32_t score = 0;
  CProgram program{};
  std::string map[25];
};

// A solution file is a few hundred bytes; anything far larger is not one,
// and refusing it keeps a hostile file from exhausting memory.
constexpr std::size_t kMaxSolutionFileBytes = 64 * 1024;

enum class ESolutionRead {
  kRead,        // the file is a solution file; its content is in *file
  kNoFile,      // nothing at the path
  kUnreadable,  // something at the path that is not a readable regular file
  kMalformed,   // a regular file that is not a solution file
};

// Parses the text of a solution file. Tolerates CRLF line ends and a missing
// final line end, and blank lines after the map; strict about everything
// else. False with the reason (which names the line) when the text is not a
// solution file; *file is then unspecified.
bool ParseSolutionText(const std::string& text, CSolutionFile* file, std::string* reason);

// Reads and parses the file at path. Opens only regular files, and never
// waits on one that is not (a FIFO, a device): the open does not block and
// the file's kind is checked before anything is read. *reason explains every
// result but kRead.
ESolutionRead ReadSolutionFile(const std::string& path, CSolutionFile* file, std::string* reason);

// True when the file's map is the level's map, cell by cell.
bool SameMap(const CSolutionFile& file, const CZorbelLevel& level);

// The whole solution file: score, the two program lines, a blank line and
// the map, every line ending in a line end.
std::string SolutionText(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines);

// Replaces the level's solution file with a whole new one: written to a
// temporary file beside it, flushed to disk, then renamed over it. Returns
// false with the reason in *error when that fails; the old file is kept.
bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error);
