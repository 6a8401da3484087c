/*
 * Turns the progress of a search into a small text file and back, and judges whether such a file
 * fits the run that wants to go on from it. CheckpointFor fills in the identity, CheckpointText
 * prints it with the progress and a closing checksum, and WriteCheckpoint replaces the file with
 * that text. On the way back ReadCheckpoint hands the text to ParseCheckpoint, which judges the
 * file on its own. CheckpointMismatch and CheckpointProgressProblem then compare the parsed values
 * with the current settings and candidate counts. The functions share no state, and writer and
 * parser must change together, since a key the parser does not know makes it refuse the file.
 */
#include "commands/checkpoint.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "core/crc32c.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "commands/progress.h"

namespace {

constexpr const char* kMagic = "mpZorbel checkpoint";
// A checkpoint is a few hundred bytes and one line per level.
constexpr std::size_t kMaxCheckpointBytes = 1 << 22;
// Version 1 had no checksum; it is still read, so that a run stopped by
// an earlier build goes on.
constexpr int kOldestVersion = 1;
// The writer puts this key last. It is absent from the table of fields because ParseCheckpoint
// handles it before looking a key up there.
constexpr const char* kChecksumKey = "crc32c";
constexpr long long kInt32Min = -2147483648LL, kInt32Max = 2147483647LL;
// Ordinals are counted in 64 bits and capped below 2^62.
constexpr long long kMaxDone = 1LL << 62;
// A run of thirty thousand years.
constexpr double kMaxSeconds = 1e12;

// Tags may hold any byte but a line end; a backslash and a line end are escaped.
std::string Escaped(const std::string& tag) {
  // Without this a tag holding a line end would split its "level" line in two. Escaping the
  // backslash as well keeps a tag with a real backslash and "n" apart from one with a line end.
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

// The inverse of Escaped. A backslash before any character but n and r yields that character, and
// a lone one at the end of the text stays as it is.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A decimal integer, an optional minus sign and digits only (no blank, no
// plus sign, no hex), within [low, high]: a field never wraps to another value.
bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
  // A lone "-" keeps at = 0 and then fails as a non-digit, while empty text fails on the next line
  // because at equals its size.
  std::size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
  // Twenty characters are enough for the longest 64-bit value, "-9223372036854775808".
  if (at == text.size() || text.size() > 20) return false;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // strtoll reports overflow only through errno and never resets it, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Seconds as written: digits with an optional fraction, so that "nan",
// "inf", "1e999" and hex never pass.
bool ParseSeconds(const std::string& text, double* value) {
  std::size_t digits = 0, dots = 0;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      // A dot counts only after a digit, so ".5" is refused here, and "5." and "1.2.3" by the test
      // below.
      ++digits;
    } else if (ch == '.' && digits > 0) {
      ++dots;
    } else {
      return false;
    }
  }
  // The digit count comes first because back() must not be called on an empty text.
  if (digits == 0 || dots > 1 || text.back() == '.' || text.size() > 24) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*value) && *value <= kMaxSeconds;
}

// Eight lower-case digits with leading zeros, so 0x1f gives "0000001f". The parser compares this
// as text, so the same value in capitals or without its zeros does not match.
std::string HexOf(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// At most this much of a bad line goes into a message.
std::string Shown(const std::string& text) { return Printable(text.size() > 40 ? text.substr(0, 40) + "..." : text); }

// "SIZE CANDIDATES SECONDS ENDED" of a "sized" line.
bool ParseSizeDone(const std::string& value, CSizeDone* entry, std::string* why) {
  std::istringstream fields(value);
  std::string size, candidates, seconds, ended, extra;
  long long n = 0;
  // Exactly four words are needed: the last read has to fail, or the line holds a fifth. On any
  // failure the entry may be half filled, and ParseCheckpoint drops it.
  if (!(fields >> size >> candidates >> seconds >> ended) || (fields >> extra)) {
    *why = "a size done is 'sized SIZE CANDIDATES SECONDS ENDED'";
    return false;
  }
  // The upper bound is one more than a 32-bit value holds, the same as for the "size" field of the
  // checkpoint.
  if (!ParseNumber(size, 7, kInt32Max + 1LL, &n)) {
    *why = "the size done '" + Shown(size) + "' is not a size from 7 on";
    return false;
  }
  entry->size = n;
  if (!ParseNumber(candidates, 0, kMaxDone, &n)) {
    *why = "the candidates of size " + size + " are not a count";
    return false;
  }
  entry->candidates = static_cast<std::uint64_t>(n);
  if (!ParseSeconds(seconds, &entry->seconds)) {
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
  // gmtime_r fills a caller's structure, so threads that format times together do not share the
  // static buffer of gmtime.
  std::tm utc{};
  gmtime_r(&at, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

bool ParseUtcText(const std::string& text, std::int64_t* time) {
  std::tm utc{};
  char z = 0, extra = 0;
  // Seven conversions are the six numbers and the closing letter. An eighth would mean that a
  // character follows it, so the count must be exactly 7.
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &z, &extra) != 7 ||
      z != 'Z') {
    return false;
  }
  // The tm structure counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm normalizes its argument in place, so the fields as read are kept for comparison. Hour
  // 24 turns into hour 0 of the next day and is caught. The year needs no test of its own: month
  // 13 changes the month as well as the year.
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

// Less than the total seconds of a checkpoint by the time already spent in the size in progress.
// CCheckpointKeeper::History starts from this sum to charge that time to the right size.
double HistorySeconds(const CCheckpoint& checkpoint) {
  double seconds = 0;
  for (const CSizeDone& entry : checkpoint.history) seconds += entry.seconds;
  return seconds;
}

// Progress keeps its defaults, done 0 and size 7. Of MaxParamDSize only zero or non-zero is kept,
// so a change from 3 to 5 does not make an old checkpoint foreign.
CCheckpoint CheckpointFor(const CSettings& s, const std::vector<std::string>& tags) {
  CCheckpoint c;
  c.computersCount = s.computersCount;
  c.computerId = s.computerId;
  c.maxParamASize = s.maxParamASize;
  c.maxParamBSize = s.maxParamBSize;
  c.maxParamCSize = s.maxParamCSize;
  c.prefix = s.maxParamDSize != 0;
  c.maximumDepth = s.maximumDepth;
  c.levels = tags;
  c.maxProgramSize = s.maxProgramSize;
  return c;
}

// The parser needs the version line first, the checksum last and the "sized" lines in increasing
// order. The other keys may come in any order.
std::string CheckpointText(const CCheckpoint& c) {
  std::ostringstream out;
  out << kMagic << " " << CCheckpoint::kVersion << "\n"
      << "# Where a stopped search goes on: mpZorbel --resume. Every candidate of this\n"
      << "# computer up to ordinal 'done' has been evaluated and its results written;\n"
      << "# the search goes on at size 'size'. The last line is a checksum of all\n"
      << "# the lines above it: a checkpoint that was edited or damaged is refused.\n"
      << "computers " << c.computersCount << "\n"
      << "computer " << c.computerId << "\n"
      << "max-a " << c.maxParamASize << "\n"
      << "max-b " << c.maxParamBSize << "\n"
      << "max-c " << c.maxParamCSize << "\n"
      << "prefix " << (c.prefix ? 1 : 0) << "\n"
      << "depth " << c.maximumDepth << "\n"
      << "levels " << c.levels.size() << "\n";
  // Tags go out in the order given, which CheckpointMismatch later compares position by position.
  for (const std::string& tag : c.levels) out << "level " << Escaped(tag) << "\n";
  char seconds[48];
  // The value is brought into the range ParseSeconds accepts. Infinity and nan become 0 before the
  // clamp, since a printed "nan" would make the whole checkpoint unreadable.
  std::snprintf(seconds, sizeof seconds, "%.1f", std::isfinite(c.seconds) ? std::min(std::max(c.seconds, 0.0), kMaxSeconds) : 0.0);
  out << "max-size " << c.maxProgramSize << "\n"
      << "size " << c.size << "\n"
      << "done " << c.done << "\n"
      << "finished " << (c.finished ? 1 : 0) << "\n"
      << "seconds " << seconds << "\n";
  for (const CSizeDone& entry : c.history) {
    char line[160];
    // Three decimals here against one for the total, so after a reload the history may add up to
    // slightly more than the total. CCheckpointKeeper::History allows for that.
    std::snprintf(line, sizeof line, "sized %lld %llu %.3f %s\n", static_cast<long long>(entry.size),
                  static_cast<unsigned long long>(entry.candidates), entry.seconds, UtcText(entry.ended).c_str());
    out << line;
  }
  // The body is taken before the checksum line is added, so the sum covers the comments and all
  // fields but not itself.
  const std::string body = out.str();
  return body + kChecksumKey + " " + HexOf(Crc32c(body)) + "\n";
}

// Works in two passes: the loop checks each line by itself, and the tests after it check what only
// the whole text can show, such as missing keys and fields that contradict each other. Once the
// version is accepted *c is reset and filled line by line, so after a false return it may hold
// part of a checkpoint and must not be used.
bool ParseCheckpoint(const std::string& text, CCheckpoint* c, std::string* reason) {
  int number = 0;
  // Takes number by reference, so a message names the line being read at the time of the call. The
  // tests after the loop set the reason directly because they concern no single line.
  auto fail = [&](const std::string& why) {
    *reason = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  if (text.empty()) {
    *reason = "empty file";
    return false;
  }
  // Lines with their line ends, LF or CR LF: a checkpoint copied through a
  // Windows editor or a CRLF checkout is the same checkpoint, and the
  // checksum is taken over the lines, not the line ends.
  std::vector<std::string> lines;
  // A final line end makes no extra empty line, since at then equals the text's size and the loop
  // stops. The text is not empty here, so lines[0] exists.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  number = 1;
  const std::string magic = std::string(kMagic) + " ";
  if (lines[0].rfind(magic, 0) != 0) return fail("not a checkpoint (it must begin with \"" + magic + "\")");
  long long version = 0;
  // A version above kVersion is refused, not read in part, as its lines could have another
  // meaning.
  if (!ParseNumber(lines[0].substr(magic.size()), 1, CCheckpoint::kVersion, &version)) {
    return fail("checkpoint version " + Shown(lines[0].substr(magic.size())) + "; this program reads versions " +
                std::to_string(kOldestVersion) + " to " + std::to_string(CCheckpoint::kVersion));
  }
  *c = CCheckpoint();
  // Every key of this table must occur exactly once: seen catches a second line at once and a
  // missing one after the loop. A key added here becomes mandatory, so checkpoints written before
  // it would be refused. The range given for "seconds" is not used, because ParseSeconds checks
  // that value.
  struct CField {
    const char* key;
    long long low, high;
    bool seen;
  } fields[] = {
      {"computers", kInt32Min, kInt32Max, false}, {"computer", kInt32Min, kInt32Max, false},
      {"max-a", kInt32Min, kInt32Max, false},     {"max-b", kInt32Min, kInt32Max, false},
      {"max-c", kInt32Min, kInt32Max, false},     {"prefix", 0, 1, false},
      {"depth", kInt32Min, kInt32Max, false},     {"levels", 0, kInt32Max, false},
      {"max-size", kInt32Min, kInt32Max, false},  {"size", 7, kInt32Max + 1LL, false},
      {"done", 0, kMaxDone, false},               {"finished", 0, 1, false},
      {"seconds", 0, 0, false},
  };
  // The announced count is kept apart from the level lines so that the two can be compared at the
  // end.
  long long levelCount = 0;
  // The loop starts at the second line, so the first is added to the sum here. Each line gets a
  // plain LF back, which makes the sum independent of the line ends in the file.
  std::uint32_t crc = Crc32c(lines[0] + "\n");
  bool checked = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    number = static_cast<int>(i + 1);
    const std::string& line = lines[i];
    if (checked) return fail("text after the checksum line (the file was edited or damaged)");
    const std::size_t space = line.find(' ');
    // Only the first blank separates, so a tag may hold blanks: "level my maze" has the key
    // "level" and the value "my maze".
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    // In a version 1 file this key is not special and fails below as unknown.
    if (version >= 2 && key == kChecksumKey) {
      if (value != HexOf(crc)) {
        return fail("the checksum " + Shown(value) +
                    " does not match the lines above it: the checkpoint was edited or damaged");
      }
      checked = true;
      continue;
    }
    // The running sum is passed on from line to line. This comes after the checksum test, so that
    // line is not part of its own sum, and before blank lines and comments are skipped, so a
    // changed comment is noticed too.
    crc = Crc32c(line + "\n", crc);
    if (line.empty() || line[0] == '#') continue;
    if (space == std::string::npos) return fail("no value after '" + Shown(line) + "'");
    if (key == "level") {
      c->levels.push_back(Unescaped(value));
      continue;
    }
    if (key == "sized") {
      CSizeDone entry;
      std::string why;
      if (!ParseSizeDone(value, &entry, &why)) return fail(why);
      // Sizes must strictly increase, so a repeated size is refused as well.
      if (!c->history.empty() && entry.size <= c->history.back().size) {
        return fail("size " + std::to_string(entry.size) + " is done after size " +
                    std::to_string(c->history.back().size));
      }
      c->history.push_back(entry);
      continue;
    }
    CField* field = nullptr;
    for (CField& f : fields) field = key == f.key ? &f : field;
    if (!field) return fail("unknown key '" + Shown(key) + "'");
    if (field->seen) return fail("a second '" + key + "' line");
    field->seen = true;
    if (key == "seconds") {
      if (!ParseSeconds(value, &c->seconds)) {
        return fail("seconds '" + Shown(value) + "' is not a number of seconds from 0 to 1e12");
      }
      continue;
    }
    long long n = 0;
    // The range test makes the casts below lossless: what goes into a 32-bit member has passed
    // 32-bit limits.
    if (!ParseNumber(value, field->low, field->high, &n)) {
      return fail(key + " '" + Shown(value) + "' is not a whole number from " + std::to_string(field->low) +
                  " to " + std::to_string(field->high));
    }
    if (key == "computers") {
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
      c->done = n;
    } else if (key == "finished") {
      c->finished = n != 0;
    }
  }
  for (const CField& f : fields) {
    if (!f.seen) {
      *reason = std::string("no '") + f.key + "' line (the file is cut short or was edited)";
      return false;
    }
  }
  if (version >= 2 && !checked) {
    *reason = std::string("no '") + kChecksumKey + "' line at the end (the file is cut short or was edited)";
    return false;
  }
  if (levelCount != static_cast<long long>(c->levels.size())) {
    *reason = "it names " + std::to_string(c->levels.size()) + " levels but says " + std::to_string(levelCount);
    return false;
  }
  // A size in the history is complete, so the search must be past it: with size 9 done last,
  // "size" has to be 10 or more.
  if (!c->history.empty() && c->history.back().size >= c->size) {
    *reason = "size " + std::to_string(c->history.back().size) + " is done but the search is at size " +
              std::to_string(c->size);
    return false;
  }
  // With max-size 12 a finished checkpoint must stand at size 13 or later.
  if (c->finished && c->size <= c->maxProgramSize) {
    *reason = "it says finished, but size " + std::to_string(c->size) + " is not past max-size " +
              std::to_string(c->maxProgramSize);
    return false;
  }
  return true;
}

// Before(n) serves as the ordinal of the last candidate below size n. If Before(9) is 100 and
// Before(10) is 250, a checkpoint at size 9 may have done from 100, nothing of it yet, to 250, all
// of it.
std::string CheckpointProgressProblem(const CCheckpoint& c, const CSequencePlan& plan, std::int64_t maxProgramSize) {
  // Without known counts there is nothing to compare, and the checkpoint passes.
  if (!plan.Known()) return "";
  const std::int64_t done = c.done, size = c.size;
  const auto ordinal = [](std::uint64_t value) { return std::to_string(value); };
  // A checkpoint's own max-size may be smaller than the current one. It is tested only when it
  // lies within the sizes the plan was made for.
  if (c.maxProgramSize >= 7 && c.maxProgramSize <= maxProgramSize &&
      static_cast<std::uint64_t>(done) > plan.Before(c.maxProgramSize + 1)) {
    return "done " + std::to_string(done) + " lies beyond the last candidate of max-size " +
           std::to_string(c.maxProgramSize) + " (" + ordinal(plan.Before(c.maxProgramSize + 1)) + ")";
  }
  if (size <= maxProgramSize + 1) {
    const std::uint64_t first = plan.Before(size), last = plan.Before(size + 1);
    if (static_cast<std::uint64_t>(done) < first) {
      return "done " + std::to_string(done) + " lies before size " + std::to_string(size) +
             ", whose candidates begin after " + ordinal(first);
    }
    if (static_cast<std::uint64_t>(done) > last) {
      return "done " + std::to_string(done) + " lies beyond size " + std::to_string(size) +
             ", whose candidates end at " + ordinal(last);
    }
  } else if (static_cast<std::uint64_t>(done) < plan.Total()) {
    return "size " + std::to_string(size) + " lies beyond MaxProgramSize " + std::to_string(maxProgramSize) +
           ", but done " + std::to_string(done) + " lies before its last candidate (" + ordinal(plan.Total()) + ")";
  }
  return "";
}

bool WriteCheckpoint(const std::string& path, const CCheckpoint& checkpoint, std::string* reason) {
  return ReplaceFile(path, CheckpointText(checkpoint), reason);
}

// The size limit, 4 MiB, keeps a wrong path from loading a huge file. A false return covers both
// an unreadable and an invalid file, and missing lets the caller tell an absent one apart.
bool ReadCheckpoint(const std::string& path, CCheckpoint* checkpoint, std::string* reason, bool* missing) {
  std::string text;
  if (!ReadRegularFile(path, &text, reason, kMaxCheckpointBytes, missing)) return false;
  return ParseCheckpoint(text, checkpoint, reason);
}

// Compares only what fixes the candidate sequence, this computer's share and the results. The
// max-size is left out, so a resumed run may search further than the one that wrote the file.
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
  // Order counts: the same tags in another order are a mismatch, reported at the first position
  // that differs.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] != c.levels[i]) {
      return "level " + std::to_string(i + 1) + " is '" + tags[i] + "' here but '" + c.levels[i] +
             "' in the checkpoint";
    }
  }
  return "";
}
