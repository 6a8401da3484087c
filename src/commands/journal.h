// The journal of improvements: one JSON line per accepted improvement, with
// the program that earned it. Console lines carry no program, and a solution
// file can be lost or replaced; the journal is the record to go back to.
// It is only ever appended to, one whole line per write, so a kill can cut
// at most the line being written; readers skip such a line with a warning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CRunHooks;

struct CJournalEntry {
  std::string time;      // UTC, "2024-05-01T12:34:56Z"
  std::string host;      // the computer's host name
  std::int32_t computer = 0;  // its ComputerID
  std::string level;     // the level's tag
  std::int32_t score = 0, previous = 0, size = 0;
  std::string body, main;  // the program's two lines, as in its solution file
  std::int64_t ordinal = 0;  // the candidate's place in the sequence
  // False when the program did not improve the level but took its file by a
  // tie of rank, being enumerated before the program that held it.
  bool improved = true;
};

// The time now in UTC, as the journal's entries carry it.
std::string UtcNow();

// One line of the journal, ending in a line end.
std::string JournalLine(const CJournalEntry& entry);
// Parses one line (without its line end); false when it is no whole entry.
bool ParseJournalLine(const std::string& line, CJournalEntry* entry);

class CJournal {
 public:
  CJournal() = default;
  ~CJournal();
  CJournal(const CJournal&) = delete;
  CJournal& operator=(const CJournal&) = delete;

  // Opens path for appending, created if missing, never truncated; refuses
  // anything but a regular file. False with the reason.
  bool Open(const std::string& path, std::string* reason);
  // Writes the line in one write and syncs it; warns once on standard error
  // when that fails, and the run goes on.
  void Append(const CJournalEntry& entry);

 private:
  int fd_ = -1;
  std::string path_;
  bool warned_ = false;
};

// Sends every accepted improvement of the search whose hooks these are to
// the journal (null: none) and to the summary's table of levels. Null
// journal and no summary still record the sizes, which costs nothing on the
// search's path.
void RecordImprovements(CRunHooks& hooks, CJournal* journal);
void StopRecordingImprovements(CRunHooks& hooks);

// Reads a journal: every whole entry in file order. A line that is no whole
// entry (cut by a kill, or damaged) is skipped with a warning naming its
// line number. False with the reason when the file cannot be read.
bool ReadJournal(const std::string& path, std::vector<CJournalEntry>* entries, std::vector<std::string>* warnings,
                 std::string* reason);
