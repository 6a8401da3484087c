/*
 * Saves the place a search has reached as a text of "key value" lines and reads it back for a
 * later run. CheckpointFor copies the settings and level tags that define the search, and the
 * caller adds the progress before WriteCheckpoint turns it all into text and replaces the file. On
 * the way back ReadCheckpoint parses and checks the text, and CheckpointMismatch must then find no
 * difference before the progress is used, because an ordinal means something only within the same
 * search.
 */
#include "run/checkpoint.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "core/files.h"
#include "core/settings.h"

namespace {

// Together with the version this is the whole first line. Changing it makes existing checkpoints
// unreadable.
constexpr const char* kMagic = "mpZorbel checkpoint";
// A checkpoint is a few hundred bytes and one line per level.
constexpr std::size_t kMaxCheckpointBytes = 1 << 22;

// Tags may hold any byte but a line end; a backslash and a line end are escaped.
std::string Escaped(const std::string& tag) {
  // Each tag takes one line of the file, so a raw line end would split it and spoil the parse. A
  // carriage return at its end would be lost as well, since ParseCheckpoint strips one from each
  // line after the first.
  std::string out;
  for (char ch : tag) {
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      // Steps over the escaped character, so that a doubled backslash followed by 'n' gives a
      // backslash and an 'n' and not a line end.
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would make
  // a good number fail.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // The number must reach the end of the text, so "12x" is refused. *value is written only when
  // every test has passed.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// "SIZE CANDIDATES SECONDS ENDED" of a "sized" line.
bool ParseSizeDone(const std::string& value, CSizeDone* entry, std::string* why) {
  std::istringstream fields(value);
  std::string size, candidates, seconds, ended, extra;
  long long n = 0;
  // Exactly four fields are wanted: reading a fifth one must fail.
  if (!(fields >> size >> candidates >> seconds >> ended) || (fields >> extra)) {
    *why = "a size done is 'sized SIZE CANDIDATES SECONDS ENDED'";
    return false;
  }
  if (!ParseNumber(size, 7, 2147483648LL, &n)) {
    *why = "the size done '" + size + "' is not a size from 7 on";
    return false;
  }
  entry->size = n;
  if (!ParseNumber(candidates, 0, 1LL << 62, &n)) {
    *why = "the candidates of size " + size + " are not a count";
    return false;
  }
  entry->candidates = static_cast<std::uint64_t>(n);
  char* end = nullptr;
  entry->seconds = std::strtod(seconds.c_str(), &end);
  // Written as a negated range so that "nan", which strtod accepts, is refused too: every
  // comparison with it is false.
  if (seconds.empty() || *end != '\0' || !(entry->seconds >= 0 && entry->seconds <= 1e12)) {
    *why = "the seconds of size " + size + " are not a time";
    return false;
  }
  if (!ParseUtcText(ended, &entry->ended)) {
    *why = "the end of size " + size + " is not a UTC time like 2026-12-25T21:12:00Z";
    return false;
  }
  return true;
}

}  // namespace

std::string UtcText(std::int64_t time) {
  const std::time_t at = static_cast<std::time_t>(time);
  std::tm utc{};
  // gmtime_r fills the caller's own struct. gmtime would share one buffer between threads, and
  // checkpoints are written from a thread of their own while the search runs.
  gmtime_r(&at, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

bool ParseUtcText(const std::string& text, std::int64_t* time) {
  std::tm utc{};
  char z = 0, extra = 0;
  // Seven conversions are the six numbers and the 'Z'. An eighth would mean that a character
  // follows, and the length of 20 refuses numbers written with fewer digits.
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &z, &extra) != 7 ||
      z != 'Z') {
    return false;
  }
  // struct tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm corrects its argument in place, so a copy is needed to see whether it changed anything.
  const std::tm given = utc;
  const std::time_t at = timegm(&utc);
  // timegm folds a 31st of February into March: such a text is no time.
  if (at == static_cast<std::time_t>(-1) || utc.tm_mday != given.tm_mday || utc.tm_hour != given.tm_hour ||
      utc.tm_min != given.tm_min || utc.tm_sec != given.tm_sec || utc.tm_mon != given.tm_mon) {
    return false;
  }
  *time = at;
  return true;
}

double HistorySeconds(const CCheckpoint& checkpoint) {
  double seconds = 0;
  for (const CSizeDone& entry : checkpoint.history) seconds += entry.seconds;
  return seconds;
}

// Fills in only what defines the search. Size, done, finished, seconds and history keep their
// defaults until the caller sets them.
CCheckpoint CheckpointFor(const CSettings& s, const std::vector<std::string>& tags) {
  CCheckpoint c;
  c.computersCount = s.computersCount;
  c.computerId = s.computerId;
  c.maxParamASize = s.maxParamASize;
  c.maxParamBSize = s.maxParamBSize;
  c.maxParamCSize = s.maxParamCSize;
  // Only whether the limit is zero is kept, so a resumed run may use another value that is not
  // zero.
  c.prefix = s.maxParamDSize != 0;
  c.maximumDepth = s.maximumDepth;
  c.levels = tags;
  c.maxProgramSize = s.maxProgramSize;
  return c;
}

std::string CheckpointText(const CCheckpoint& c) {
  std::ostringstream out;
  out << kMagic << " " << CCheckpoint::kVersion << "\n"
      << "# Where a stopped search goes on: mpZorbel --resume. Every candidate of this\n"
      << "# computer up to ordinal 'done' has been evaluated and its results written.\n"
      << "computers " << c.computersCount << "\n"
      << "computer " << c.computerId << "\n"
      << "max-a " << c.maxParamASize << "\n"
      << "max-b " << c.maxParamBSize << "\n"
      << "max-c " << c.maxParamCSize << "\n"
      << "prefix " << (c.prefix ? 1 : 0) << "\n"
      << "depth " << c.maximumDepth << "\n"
      << "levels " << c.levels.size() << "\n";
  // The count written before these lines lets ParseCheckpoint notice a list that has lost some of
  // them.
  for (const std::string& tag : c.levels) out << "level " << Escaped(tag) << "\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", c.seconds);
  out << "max-size " << c.maxProgramSize << "\n"
      << "size " << c.size << "\n"
      << "done " << c.done << "\n"
      << "finished " << (c.finished ? 1 : 0) << "\n"
      << "seconds " << seconds << "\n";
  for (const CSizeDone& entry : c.history) {
    char line[160];
    std::snprintf(line, sizeof line, "sized %lld %llu %.3f %s\n", static_cast<long long>(entry.size),
                  static_cast<unsigned long long>(entry.candidates), entry.seconds, UtcText(entry.ended).c_str());
    out << line;
  }
  return out.str();
}

// On failure *c may already be partly filled, so it may be used only when this returns true. Keys
// may come in any order; of a repeated single-valued key the last one counts.
bool ParseCheckpoint(const std::string& text, CCheckpoint* c, std::string* reason) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Captures the line number by reference, so each message names the line being read at that
  // moment.
  auto fail = [&](const std::string& why) {
    *reason = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  if (!std::getline(in, line)) {
    *reason = "empty file";
    return false;
  }
  number = 1;
  const std::string magic = std::string(kMagic) + " ";
  if (line.rfind(magic, 0) != 0) return fail("not a checkpoint (it must begin with \"" + magic + "\")");
  // The start of the line has matched by now, so a difference here means another version and gets
  // its own message.
  if (line != magic + std::to_string(CCheckpoint::kVersion)) {
    return fail("checkpoint version " + line.substr(magic.size()) + "; this program reads version " +
                std::to_string(CCheckpoint::kVersion));
  }
  *c = CCheckpoint();
  const char* required[] = {"computers", "computer", "max-a", "max-b", "max-c", "prefix", "depth",
                            "levels",    "max-size", "size",  "done",  "finished", "seconds"};
  std::vector<std::string> seen;
  long long levelCount = -1;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return fail("no value after '" + line + "'");
    // Only the first blank separates, so a tag keeps its own: "level my maze" gives "my maze".
    const std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "level") {
      c->levels.push_back(Unescaped(value));
      continue;
    }
    if (key == "sized") {
      CSizeDone entry;
      std::string why;
      if (!ParseSizeDone(value, &entry, &why)) return fail(why);
      // Sizes must rise strictly: 9 after 8 is accepted, 8 after 8 is not.
      if (!c->history.empty() && entry.size <= c->history.back().size) {
        return fail("size " + std::to_string(entry.size) + " is done after size " +
                    std::to_string(c->history.back().size));
      }
      c->history.push_back(entry);
      continue;
    }
    long long n = 0;
    // Stands before the call of ParseNumber because seconds has a decimal part, which that
    // function would refuse.
    if (key == "seconds") {
      char* end = nullptr;
      c->seconds = std::strtod(value.c_str(), &end);
      if (*end != '\0' || c->seconds < 0) return fail("seconds is not a number");
    } else if (!ParseNumber(value, -2147483648LL, 9223372036854775807LL, &n)) {
      return fail(key + " is not a number");
    } else if (key == "computers") {
      c->computersCount = static_cast<std::int32_t>(n);
    } else if (key == "computer") {
      c->computerId = static_cast<std::int32_t>(n);
    } else if (key == "max-a") {
      c->maxParamASize = static_cast<std::int32_t>(n);
    } else if (key == "max-b") {
      c->maxParamBSize = static_cast<std::int32_t>(n);
    } else if (key == "max-c") {
      c->maxParamCSize = static_cast<std::int32_t>(n);
    } else if (key == "prefix") {
      c->prefix = n != 0;
    } else if (key == "depth") {
      c->maximumDepth = static_cast<std::int32_t>(n);
    } else if (key == "levels") {
      levelCount = n;
    } else if (key == "max-size") {
      c->maxProgramSize = static_cast<std::int32_t>(n);
    } else if (key == "size") {
      c->size = n;
    } else if (key == "done") {
      if (n < 0) return fail("done is negative");
      c->done = n;
    } else if (key == "finished") {
      c->finished = n != 0;
    } else {
      return fail("unknown key '" + key + "'");
    }
    // Reached only by keys whose value was accepted. The "level" and "sized" lines skip it, as
    // they may repeat or be absent.
    seen.push_back(key);
  }
  for (const char* key : required) {
    bool found = false;
    for (const std::string& s : seen) found = found || s == key;
    if (!found) {
      *reason = std::string("no '") + key + "' line (the file is cut short or was edited)";
      return false;
    }
  }
  if (levelCount != static_cast<long long>(c->levels.size())) {
    *reason = "it names " + std::to_string(c->levels.size()) + " levels but says " + std::to_string(levelCount);
    return false;
  }
  // A size that is done must lie below the one being searched: with 11 as the last one done, "size
  // 11" is refused and "size 12" is accepted.
  if (!c->history.empty() && c->history.back().size >= c->size) {
    *reason = "size " + std::to_string(c->history.back().size) + " is done but the search is at size " +
              std::to_string(c->size);
    return false;
  }
  return true;
}

bool WriteCheckpoint(const std::string& path, const CCheckpoint& checkpoint, std::string* reason) {
  return ReplaceFile(path, CheckpointText(checkpoint), reason);
}

bool ReadCheckpoint(const std::string& path, CCheckpoint* checkpoint, std::string* reason) {
  std::string text;
  // The limit of 4,194,304 bytes keeps a wrong path from loading a huge file into memory.
  if (!ReadRegularFile(path, &text, reason, kMaxCheckpointBytes)) return false;
  return ParseCheckpoint(text, checkpoint, reason);
}

// Returns the first difference as text, or an empty string when the checkpoint fits. The maximum
// program size is not compared, so a finished search can be resumed with a larger one.
std::string CheckpointMismatch(const CCheckpoint& c, const CSettings& s, const std::vector<std::string>& tags) {
  const struct {
    const char* name;
    long long here, there;
  } fields[] = {
      {"ComputersCount", s.computersCount, c.computersCount},
      {"ComputerID", s.computerId, c.computerId},
      {"MaxParamASize", s.maxParamASize, c.maxParamASize},
      {"MaxParamBSize", s.maxParamBSize, c.maxParamBSize},
      {"MaxParamCSize", s.maxParamCSize, c.maxParamCSize},
      {"MaxParamDSize (zero or not)", s.maxParamDSize != 0, c.prefix},
      {"MaximumDepth", s.maximumDepth, c.maximumDepth},
  };
  for (const auto& field : fields) {
    if (field.here != field.there) {
      return std::string(field.name) + " is " + std::to_string(field.here) + " here but " +
             std::to_string(field.there) + " in the checkpoint";
    }
  }
  if (tags.size() != c.levels.size()) {
    return "the configuration has " + std::to_string(tags.size()) + " levels, the checkpoint " +
           std::to_string(c.levels.size());
  }
  // The counts are equal here, so both lists can be indexed. Order matters as well: the same tags
  // in another order are a mismatch.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] != c.levels[i]) {
      return "level " + std::to_string(i + 1) + " is '" + tags[i] + "' here but '" + c.levels[i] +
             "' in the checkpoint";
    }
  }
  return "";
}
