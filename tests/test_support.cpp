/*
 * Gives the tests their surroundings: scratch directories, level and config texts, global
 * settings, random program parts, and ways to run a search either as a separate process or inside
 * the test. The process runs go through one shell helper that collects exit status and output from
 * files. The in-process helpers read the shared g_Settings and g_Levels, so a test sets those
 * first and builds workers, buffers and expanders afterwards. Setup failures mostly throw, which
 * ends the test at once instead of letting it go on with half a fixture.
 */
#include "test_support.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/console.h"
#include "app/report.h"
#include "app/run_context.h"
#include "core/crc32c.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "search/subtree_counts.h"

namespace zt {

CTempDir::CTempDir() {
  // An unset TMPDIR and an empty one both fall back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorbel-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy; the
  // finished name is read back from that buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

CTempDir::~CTempDir() {
  // Permissions come back first: rm cannot empty a directory that a test has made unwritable.
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  // A failed removal is ignored, as a destructor must not throw while a failing test unwinds.
  if (std::system(command.c_str()) != 0) {
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string; callers that must tell missing from empty
// ask FileExists first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Changes the first occurrence only. If there is none, the test is marked failed but runs on with
// the text unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string ResignedCheckpoint(std::string text) {
  // The search runs from the end, so only the last checksum line is cut. The new sum covers all
  // the text before it, which lets a test alter a checkpoint's content and still give it a
  // matching checksum.
  const std::size_t at = text.rfind("crc32c ");
  if (at != std::string::npos) text.erase(at);
  char line[32];
  std::snprintf(line, sizeof line, "crc32c %08x\n", static_cast<unsigned>(Crc32c(text)));
  return text + line;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir gives names in no set order; sorting lets tests compare against a fixed list. An
  // unopenable directory gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> EmptyBoard() { return std::vector<std::string>(25, std::string(25, '.')); }

std::string LevelText(const std::vector<std::string>& rows, int points, int maxsize) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  // maxsize stays the last number in the text: the whole-search test swaps it by replacing the
  // last "20".
  return text + "points " + std::to_string(points) + "\nmaxsize " + std::to_string(maxsize) + "\n";
}

std::string ConfigText(const CConfigSpec& s) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\"?>\n<Config>\n <Settings>\n"
    << "  <Cluster ComputersCount=\"" << s.computersCount << "\" ComputerID=\"" << s.computerId << "\"/>\n"
    << "  <Generator MaxProgramSize=\"" << s.maxProgramSize << "\" MaxParamASize=\"" << s.maxA
    << "\" MaxParamBSize=\"" << s.maxB << "\" MaxParamCSize=\"" << s.maxC << "\" MaxParamDSize=\""
    << s.maxD << "\"/>\n"
    << "  <Simulator MaximumDepth=\"" << s.maximumDepth << "\"/>\n </Settings>\n <Levels>\n";
  for (const auto& level : s.levels) {
    x << "  <Level Tag=\"" << level.tag << "\" Input=\"" << level.input << "\" Output=\""
      << level.output << "\"/>\n";
  }
  x << " </Levels>\n</Config>\n";
  return x.str();
}

void ApplySettings(const CConfigSpec& s) {
  // Starting from a fresh CSettings keeps values of an earlier test out of fields the spec does
  // not carry.
  g_Settings = CSettings();
  g_Settings.computersCount = s.computersCount;
  g_Settings.computerId = s.computerId;
  g_Settings.maxProgramSize = s.maxProgramSize;
  g_Settings.maxParamASize = s.maxA;
  g_Settings.maxParamBSize = s.maxB;
  g_Settings.maxParamCSize = s.maxC;
  g_Settings.maxParamDSize = s.maxD;
  g_Settings.maximumDepth = s.maximumDepth;
}

const char* ProgramPath() { return ZORBEL_BINARY; }

std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and reopens it: it's becomes 'it'\''s'.
  for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

CRunResult RunShell(const std::string& dir, const std::string& command, const std::string& env) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  // env stands directly before the command, so its assignments reach that command alone and not
  // the cd.
  const std::string line =
      "cd " + ShellWord(dir) + " && " + env + " " + command + " >" + ShellWord(out) + " 2>" + ShellWord(err);
  CRunResult result;
  const int raw = std::system(line.c_str());
  // -1 stands for a shell that did not exit normally, which no real exit status (0 to 255) can
  // equal.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  // Both capture files lie in dir itself, so they are removed before a test lists what the program
  // left there.
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

CRunResult RunProgram(const std::string& dir, int threads) { return RunProgramWith(dir, {}, threads); }

CRunResult RunProgramWith(const std::string& dir, const std::vector<std::string>& args, int threads,
                          const std::string& env) {
  std::string command = ShellWord(ZORBEL_BINARY);
  for (const std::string& arg : args) command += " " + ShellWord(arg);
  // env follows the thread count, so an OMP_NUM_THREADS given in it wins.
  return RunShell(dir, command, "OMP_NUM_THREADS=" + std::to_string(threads) + " " + env);
}

void ResetGlobals() {
  g_Settings = CSettings();
  g_Levels.clear();
}

bool UseSmallCountedSearch() {
  ResetGlobals();
  g_Settings.computersCount = 1;
  g_Settings.maxProgramSize = 14;
  g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 2;
  g_Settings.maxParamDSize = 1;
  g_Settings.maximumDepth = 10;
  // The counts are built from g_Settings, so every limit must be set before this call. The caller
  // has to check the result.
  return BuildSubtreeCounts(g_Settings);
}

CWorkerPtr MakeWorker(CRunContext& run, int threadIndex, int threadCount, CSeenStreams* seen) {
  CWorkerPtr w(CreateWorker(run, seen, threadIndex, threadCount));
  if (!w) throw std::runtime_error("worker allocation failed");
  return w;
}

CProgram Program(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
  CProgram program;
  std::string reason;
  if (!ProgramFromLetters(a, b, c, d, &program, &reason)) throw std::runtime_error(reason);
  return program;
}

// Parts come in the order D, C, B, A, and an empty part still leaves its bar, so equal texts mean
// equal parts in equal places.
std::string Describe(const CProgram& p) {
  return PartLetters(p.d, p.lengthD) + "|" + PartLetters(p.c, p.lengthC) + "|" + PartLetters(p.b, p.lengthB) +
         "|" + PartLetters(p.a, p.lengthA);
}

std::string Letters(const unsigned char* codes, int length) { return PartLetters(codes, length); }

std::vector<unsigned char> Codes(const std::string& letters) {
  std::vector<unsigned char> codes;
  for (char ch : letters) {
    const int code = CodeOfLetter(ch);
    if (code < 0) throw std::runtime_error(std::string("not a command letter: ") + ch);
    codes.push_back(static_cast<unsigned char>(code));
  }
  return codes;
}

std::string RandomPart(std::mt19937& random, int maxPieces, const std::string& alphabet) {
  // Two of the five entries are empty, so about 40% of the pieces get no turn in front. No run
  // mixes l with r or exceeds two turns.
  static const char* const kRuns[] = {"", "", "l", "r", "ll"};
  std::string part;
  const int pieces = std::uniform_int_distribution<int>(0, maxPieces)(random);
  for (int i = 0; i < pieces; ++i) {
    part += kRuns[std::uniform_int_distribution<int>(0, 4)(random)];
    // A letter repeated in alphabet is drawn more often: "XXs" gives X two times in three.
    // alphabet must not be empty, since size() - 1 would wrap around.
    part += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
  }
  part += kRuns[std::uniform_int_distribution<int>(0, 4)(random)];
  return part;
}

// Unlike RandomPart, letters are drawn independently, so turns that cancel, such as "lr", can
// occur. letters must not be empty.
std::string RandomLetters(std::mt19937* random, int length, const std::string& letters) {
  std::string part;
  for (int i = 0; i < length; ++i) part += letters[(*random)() % letters.size()];
  return part;
}

CPlain::CPlain() {
  // g_Settings is read here, once: a test that changes maximumDepth makes a new object afterwards.
  if (!AllocatePlainStream(&buffers, g_Settings)) throw std::runtime_error("plain buffers");
}

// The stream stays in buffers until the next call, where the plain walk reads it; the returned
// letters are a copy.
std::string CPlain::Expand(const CProgram& program) {
  ExpandProgram(program, &buffers);
  return Letters(buffers.stream, buffers.streamLength);
}

CSteps::CSteps() : facings(AllocateStepStream(g_Settings)) {
  if (!AllocateExpander(&expander, g_Settings) || !facings) throw std::runtime_error("expander");
}

void RunReferenceSearch() {
  CPlain plain;
  CWorkStats stats{};
  CRunContext run;
  CEnumerator<CReferenceConsumer> search{};
  // The consumer keeps pointers to the three locals above, which therefore have to outlive the
  // search.
  search.consumer = CReferenceConsumer{&plain, &stats, &run};
  // Thread 0 of 1, matching the single worker whose output the whole-search test compares with
  // this one.
  InitOwnership(&search.ownership, g_Settings, 0, 1);
  char stamp[9];
  for (std::int64_t size = 7; size <= g_Settings.maxProgramSize; ++size) {
    TimeStamp(stamp);
    // These lines are compared character by character with the real search's output, time stamps
    // masked, so their wording must change together with it.
    ConsoleLine(run.hooks, "%s\n%s | Testing %2d byte programs.\n", std::string(97, '-').c_str(), stamp,
                static_cast<int>(size));
    search.EnumerateSize(size);
  }
  TimeStamp(stamp);
  ConsoleLine(run.hooks, "%s | Done!\n", stamp);
}

}  // namespace zt
