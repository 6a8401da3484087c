/*
 * Keeps an append-only record of improvements, one JSON object to a line, and reads it back. Once
 * RecordImprovements has attached a journal, the run's improvement hook turns each reported
 * improvement into an entry and Append writes and syncs it before returning. The attached journal
 * is a single pointer shared by this code, so one journal is in use at a time, and it must be open
 * for entries to be kept. A line cut short costs only itself: Open ends it, and ReadJournal skips
 * it with a warning.
 */
#include "commands/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/diagnostics.h"
#include "app/report.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/program.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "commands/checkpoint.h"
#include "commands/run_summary.h"
#include "app/run_context.h"

std::string UtcNow() { return UtcText(std::time(nullptr)); }

namespace {

// Not owned. The journal's destructor clears it, so that the hook finds null instead of a
// destroyed object.
CJournal* g_Journal = nullptr;

// Under the report lock, for every accepted improvement.
void OnImprovement(CRunContext& run, const CZorbelLevel& level, std::int32_t old, std::int32_t score,
                   const CProgram& program, const CProgramLines& lines, std::int64_t ordinal, bool improved) {
  // Comes before the journal test because the best sizes are noted even when no journal is
  // attached.
  NoteBestSize(run, level, program.Size());
  if (!g_Journal) return;
  static const std::string host = HostName();
  CJournalEntry entry;
  entry.time = UtcNow();
  entry.host = host;
  entry.computer = g_Settings.computerId;
  entry.level = level.tag;
  entry.score = score;
  entry.previous = old;
  entry.size = program.Size();
  entry.body = lines.body;
  entry.main = lines.main;
  entry.ordinal = ordinal;
  entry.improved = improved;
  g_Journal->Append(entry);
}

// write may take only part of the text, so the loop goes on from done, and a call interrupted by a
// signal is repeated. A result of 0 counts as failure, which keeps the loop from spinning. After a
// failure midway, the part already written remains in the file.
bool WriteWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string JournalLine(const CJournalEntry& e) {
  // JSON escapes line breaks inside strings and dump(-1) adds none, so an entry is exactly one
  // line, as ReadJournal's splitting at '\n' requires.
  const nlohmann::json line = {{"time", e.time},   {"host", e.host},         {"computer", e.computer},
                               {"level", e.level}, {"score", e.score},       {"previous", e.previous},
                               {"size", e.size},   {"body", e.body},         {"main", e.main},
                               {"ordinal", e.ordinal}, {"improved", e.improved}};
  // A tag is bytes: one that is no UTF-8 is kept readable rather than
  // losing the entry.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The false given to parse makes bad syntax a discarded value instead of an exception; the try
// block catches missing keys and wrong types. When it returns false, *e may be partly filled.
bool ParseJournalLine(const std::string& text, CJournalEntry* e) {
  const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) return false;
  try {
    e->time = line.at("time").get<std::string>();
    e->host = line.at("host").get<std::string>();
    e->computer = line.at("computer").get<std::int32_t>();
    e->level = line.at("level").get<std::string>();
    e->score = line.at("score").get<std::int32_t>();
    e->previous = line.at("previous").get<std::int32_t>();
    e->size = line.at("size").get<std::int32_t>();
    e->body = line.at("body").get<std::string>();
    e->main = line.at("main").get<std::string>();
    e->ordinal = line.at("ordinal").get<std::int64_t>();
    // The one optional key: an entry without it reads as improved.
    e->improved = line.value("improved", true);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

CJournal::~CJournal() {
  if (g_Journal == this) g_Journal = nullptr;
  if (fd_ >= 0) ::close(fd_);
}

bool CJournal::Open(const std::string& path, std::string* reason) {
  // Non-blocking, so that a FIFO at the path is refused instead of waited
  // on; readable, to look at the last byte.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    *reason = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    *reason = "is not a regular file";
    return false;
  }
  // F_SETFL replaces the status flags, so this drops O_NONBLOCK and has to name O_APPEND again, or
  // later writes would not go to the end of the file.
  fcntl(fd, F_SETFL, O_APPEND);
  // A line cut by an earlier kill is ended here, so that the next entry
  // starts a line of its own and only the cut one is lost.
  if (status.st_size > 0) {
    char last = '\n';
    if (pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n' && !WriteWhole(fd, "\n")) {
      *reason = std::string("cannot be written: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  // The members are set only after every check, so an Open that fails leaves them as they were.
  fd_ = fd;
  path_ = path;
  return true;
}

void CJournal::Append(const CJournalEntry& entry) {
  if (fd_ < 0) return;
  // fdatasync makes the entry reach the disk before the search goes on. After a failure later
  // entries are still tried, but only the first failure is warned about.
  if (WriteWhole(fd_, JournalLine(entry)) && fdatasync(fd_) == 0) return;
  if (warned_) return;
  warned_ = true;
  SayWarning("cannot write the journal '" + Printable(path_) + "': " + std::strerror(errno));
}

void RecordImprovements(CRunHooks& hooks, CJournal* journal) {
  // The journal is set before the hook, and StopRecordingImprovements clears them in the opposite
  // order, so the hook is not installed without its journal. A null journal is allowed: the hook
  // then only notes sizes.
  g_Journal = journal;
  hooks.improvement = OnImprovement;
}

void StopRecordingImprovements(CRunHooks& hooks) {
  hooks.improvement = nullptr;
  g_Journal = nullptr;
}

// Adds to both vectors without clearing them. False means that the file could not be read; a bad
// line only adds a warning.
bool ReadJournal(const std::string& path, std::vector<CJournalEntry>* entries, std::vector<std::string>* warnings,
                 std::string* reason) {
  std::string text;
  if (!ReadRegularFile(path, &text, reason)) return false;
  std::size_t at = 0;
  // Empty lines are counted too, so a warning gives the line's real place in the file.
  for (std::size_t number = 1; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    const bool ended = end != std::string::npos;
    // A last line without its line end is still parsed: when only the '\n' was lost, the entry is
    // whole and counts.
    if (!ended) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = ended ? end + 1 : end;
    if (line.empty()) continue;  // where an earlier run ended a cut line
    CJournalEntry entry;
    if (ParseJournalLine(line, &entry)) {
      entries->push_back(entry);
    } else {
      warnings->push_back("'" + Printable(path) + "' line " + std::to_string(number) + ": " +
                          (ended ? "not a whole journal entry" : "cut short (no line end)") + ", skipped");
    }
  }
  return true;
}
