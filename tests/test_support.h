// Shared fixtures: temporary directories, level files, running the real
// program, resetting the process-wide settings between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/report.h"
#include "app/worker.h"
#include "core/program.h"
#include "eval/expansion.h"
#include "eval/pipeline.h"
#include "search/enumerator.h"

namespace zt {

// Whether this test program runs under the address or the thread sanitizer,
// which make a search ten to fifty times slower and reserve far more address
// space: tests that need a long search or a memory limit adapt to it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The name generator of every parameterised test: the parameter's printed
// form (each parameter type has a PrintTo), stable between builds.
struct ParamName {
  template <class TParam>
  std::string operator()(const ::testing::TestParamInfo<TParam>& info) const {
    return ::testing::PrintToString(info.param);
  }
};

// A fresh directory under the system temp dir, removed with its files on destruction.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The text with the first `from` replaced by `to` (a test failure when
// there is none).
std::string Replaced(std::string text, const std::string& from, const std::string& to);
// A checkpoint text whose last line, its checksum, is made to fit its other
// lines again: an edit that reaches the checks behind the checksum.
std::string ResignedCheckpoint(std::string text);
// The names in a folder but . and .., sorted; none when it cannot be read.
std::vector<std::string> Listing(const std::string& dir);

// 25 rows of 25 '.'; place characters with board[row - 1][column - 1].
std::vector<std::string> EmptyBoard();
// A level file: the rows joined by line ends, then the points and maxsize lines.
std::string LevelText(const std::vector<std::string>& rows, int points, int maxsize);

// A configuration document with the given settings and Level elements.
struct CConfigSpec {
  int computersCount = 1, computerId = 0;
  int maxProgramSize = 7, maxA = 8, maxB = 8, maxC = 8, maxD = 1;
  int maximumDepth = 200;
  struct Level { std::string tag, input, output; };
  std::vector<Level> levels;
};
std::string ConfigText(const CConfigSpec& config);
// Puts the settings of the document into g_Settings, as loading it would.
void ApplySettings(const CConfigSpec& config);

struct CRunResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Where the mpZorbel binary under test is.
const char* ProgramPath();

// One word for the shell: single quotes, and each quote inside closed,
// escaped and reopened.
std::string ShellWord(const std::string& word);
// Runs "cd dir && env command" with standard output and error captured.
CRunResult RunShell(const std::string& dir, const std::string& command, const std::string& env = "");
// Runs the mpZorbel binary in dir with OMP_NUM_THREADS=threads.
CRunResult RunProgram(const std::string& dir, int threads = 1);
// The same with arguments, each passed as one word whatever it holds, and
// further variables of the environment (env, as the shell reads it).
CRunResult RunProgramWith(const std::string& dir, const std::vector<std::string>& args, int threads = 1,
                          const std::string& env = "");

// Replaces every HH:MM:SS time stamp by "TT:TT:TT".
using ::MaskTimeStamps;

// Clears g_Settings and g_Levels.
void ResetGlobals();
// Resets the globals to a small counted search: all three part limits 2
// with a prefix, MaxProgramSize 14, depth 10; 2, 41, 239, 671 and 807
// candidates in sizes 7 to 11, none in 12 or later. False when its
// subtree counts could not be built.
bool UseSmallCountedSearch();

struct CWorkerDeleter {
  void operator()(CSearchWorker* w) const { DestroyWorker(w); }
};
using CWorkerPtr = std::unique_ptr<CSearchWorker, CWorkerDeleter>;
// A worker for run sized for the current g_Settings, as thread threadIndex
// of threadCount, with the given table of walked streams (or none).
CWorkerPtr MakeWorker(CRunContext& run, int threadIndex = 0, int threadCount = 1, CSeenStreams* seen = nullptr);

// A program from letters l r s X; throws on anything else.
CProgram Program(const std::string& a, const std::string& b, const std::string& c = "", const std::string& d = "");
// "D|C|B|A" in letters: one string that orders and compares candidates.
std::string Describe(const CProgram& program);
std::string Letters(const unsigned char* codes, int length);
std::vector<unsigned char> Codes(const std::string& letters);

// A random canonical part: up to maxPieces runs of turns (nothing, l, r or
// ll), each followed by a code drawn from alphabet, then one more run.
std::string RandomPart(std::mt19937& random, int maxPieces, const std::string& alphabet);
// Exactly length letters drawn from letters, canonical or not: for the
// round trips of files, which must carry any program.
std::string RandomLetters(std::mt19937* random, int length, const std::string& letters);

// The plain buffers, sized for the current g_Settings.
struct CPlain {
  CPlainStream buffers;
  std::int32_t visitMarks[kCellCount];
  CPlain();
  ~CPlain() { FreePlainStream(&buffers); }
  CPlain(const CPlain&) = delete;
  CPlain& operator=(const CPlain&) = delete;
  // ExpandProgram of the program; the stream in letters.
  std::string Expand(const CProgram& program);
};

// The step-form expander, sized for the current g_Settings.
struct CSteps {
  CExpander expander;
  std::uint8_t* facings;  // the walks' scratch
  CSteps();
  ~CSteps() {
    FreeExpander(&expander);
    std::free(facings);
  }
  CSteps(const CSteps&) = delete;
  CSteps& operator=(const CSteps&) = delete;
};

// Evaluates every owned candidate on the plain path, reporting as the
// program does.
struct CReferenceConsumer {
  CPlain* plain;
  CWorkStats* stats;
  CRunContext* run;
  void operator()(const CProgram& candidate, std::int64_t ordinal) const {
    EvaluateReference(candidate, ordinal, &plain->buffers, plain->visitMarks, ReportResult, *run, stats);
  }
};

// One thread's whole search of sizes 7 to maxProgramSize on the plain path,
// banners included, as the program's size loop prints them, for a run of
// its own.
void RunReferenceSearch();

}  // namespace zt
