// The checkpoint: how far this computer got in the candidate sequence, and
// what identifies that sequence and its share, in a few "key value" lines
// that a person can read. Replaced atomically; a kill at any moment leaves
// the previous one or the new one, whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CSettings;
class CSequencePlan;

// One size this computer searched to its end, for the history that status
// shows: a search of days is stopped and resumed many times, and what each
// size cost is the best guide to what the next one will.
struct CSizeDone {
  std::int64_t size = 0;
  std::uint64_t candidates = 0;  // this computer's share of the size
  double seconds = 0;            // search time spent in it, over every run
  std::int64_t ended = 0;        // when its last candidate was done, seconds since 1970 (UTC)
};

struct CCheckpoint {
  static constexpr int kVersion = 2;

  // The sequence and this computer's share of it (the thread count need not match).
  std::int32_t computersCount = 0;
  std::int32_t computerId = 0;
  std::int32_t maxParamASize = 0;
  std::int32_t maxParamBSize = 0;
  std::int32_t maxParamCSize = 0;
  bool prefix = false;  // MaxParamDSize non-zero
  std::int32_t maximumDepth = 0;
  std::vector<std::string> levels;  // tags, in configuration order

  // How far: every candidate of this computer up to ordinal `done` has been
  // evaluated and reported; `size` is the size where the search goes on (the
  // one done + 1 lies in, or the next one when the size in which the run
  // stopped is complete; past max-size when finished).
  std::int64_t done = 0;
  std::int64_t size = 7;
  std::int32_t maxProgramSize = 0;  // of the run that wrote it
  bool finished = false;            // every size up to maxProgramSize was searched
  double seconds = 0;               // search time of all runs so far
  // The sizes done, in increasing order; the search time since the last of
  // them is that of the size in progress. A checkpoint written before the
  // history was kept has none.
  std::vector<CSizeDone> history;
};

// "2026-12-25T21:12:00Z" for seconds since 1970, and back; false for any
// other text.
std::string UtcText(std::int64_t time);
bool ParseUtcText(const std::string& text, std::int64_t* time);
// The search time of the sizes in the history.
double HistorySeconds(const CCheckpoint& checkpoint);

// The identity of the current settings and levels, with no progress yet.
CCheckpoint CheckpointFor(const CSettings& settings, const std::vector<std::string>& tags);

// The text ends with a line "crc32c <8 hex digits>": the CRC-32C of every
// line above it, each with a single LF as its line end.
std::string CheckpointText(const CCheckpoint& checkpoint);
// False with a reason naming the line when the text is no whole checkpoint:
// every field within its range (no value wraps, "nan" is no number of
// seconds), each once, the level count that of the level lines, finished
// only past max-size, and the checksum that of the lines (version 1, which
// had none, is read without).
bool ParseCheckpoint(const std::string& text, CCheckpoint* checkpoint, std::string* reason);

// "" when the checkpoint's place agrees with the candidate counts of the
// current settings (plan, whose last size is maxProgramSize): done within
// its size, and not beyond the end of its own max-size. Else what is wrong.
std::string CheckpointProgressProblem(const CCheckpoint& checkpoint, const CSequencePlan& plan,
                                      std::int64_t maxProgramSize);

// Replaces the file atomically and durably: a new file beside it, written,
// synced, renamed over it, the folder synced. False with the reason.
bool WriteCheckpoint(const std::string& path, const CCheckpoint& checkpoint, std::string* reason);
// *missing, when given, tells that nothing is at the path.
bool ReadCheckpoint(const std::string& path, CCheckpoint* checkpoint, std::string* reason, bool* missing = nullptr);

// "" when the checkpoint belongs to these settings and levels, else what
// differs, e.g. "MaxParamBSize is 8 here but 6 in the checkpoint".
std::string CheckpointMismatch(const CCheckpoint& checkpoint, const CSettings& settings,
                               const std::vector<std::string>& tags);
