// Improvement lines on the console and solution files, unit and end to end.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/report.h"
#include "core/settings.h"
#include "eval/expansion.h"
#include "eval/score.h"
#include "eval/walks.h"
#include "level/zorbel_level.h"
#include "test_support.h"
#include "app/run_context.h"

namespace {

using CMarks = std::vector<std::pair<std::pair<int, int>, char>>;  // (row, column) -> character

bool AllOf(const std::string& text, const char* letters) {
  return text.find_first_not_of(letters) == std::string::npos;
}

// "p(X):<A>p(<B>)\t(<size> bytes)"
bool ParseBodyLine(const std::string& line, std::string* a, std::string* b, int* size) {
  const std::string head = "p(X):";
  if (line.compare(0, head.size(), head) != 0) return false;
  const std::size_t call = line.find("p(", head.size());
  const std::size_t close = line.find(")\t(", call == std::string::npos ? 0 : call);
  if (call == std::string::npos || close == std::string::npos) return false;
  *a = line.substr(head.size(), call - head.size());
  *b = line.substr(call + 2, close - call - 2);
  const std::string tail = line.substr(close + 3);
  const std::size_t digits = tail.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos || tail.substr(digits) != " bytes)") return false;
  *size = std::stoi(tail.substr(0, digits));
  return !a->empty() && !b->empty() && AllOf(*a, "lrsX") && AllOf(*b, "lrsX");
}

// "<D>p(<C>)"
bool ParseMainLine(const std::string& line, std::string* d, std::string* c) {
  const std::size_t call = line.find("p(");
  if (call == std::string::npos || call > 1 || line.back() != ')') return false;
  *d = line.substr(0, call);
  *c = line.substr(call + 2, line.size() - call - 3);
  return AllOf(*d, "lrs") && AllOf(*c, "lrs");
}

// A masked improvement line: its tag, form (PERFCT or better) and scores.
bool ParseImprovement(const std::string& line, std::string* tag, std::string* form, int* from, int* to) {
  char tagText[128], formText[16];
  int size = 0;
  if (std::sscanf(line.c_str(), "TT:TT:TT | For level %127s found %15s solution of %d size. Score improved from %d to %d",
                  tagText, formText, &size, from, to) != 5) {
    return false;
  }
  *tag = tagText;
  *form = formText;
  return *form == "PERFCT" || *form == "better";
}

// 25 rows of '.', each ended by a line end, with the marks placed.
std::string MapText(const CMarks& marks) {
  std::vector<std::string> rows = zt::EmptyBoard();
  for (const auto& mark : marks) rows[mark.first.first - 1][mark.first.second - 1] = mark.second;
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::set<std::string> DirectoryEntries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

class ReportResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetGlobals();
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
    g_Settings.maximumDepth = 5;
    std::vector<std::string> rows = zt::EmptyBoard();
    rows[12][12] = 'u';
    rows[0][0] = '*';
    rows[24][24] = '#';
    zt::WriteFile(dir_.File("open.lvl"), zt::LevelText(rows, 1000, 20));
    level_ = std::make_unique<CZorbelLevel>("Open", dir_.File("open.lvl"), dir_.File("open.txt"));
  }
  void TearDown() override { zt::ResetGlobals(); }

  // The program's size is that of its parts.
  std::string Report(std::int32_t score, std::int32_t size) {
    EXPECT_EQ(program_.Size(), size);
    testing::internal::CaptureStdout();
    ReportResult(run_, *level_, score, program_);
    return zt::MaskTimeStamps(testing::internal::GetCapturedStdout());
  }

  zt::CTempDir dir_;
  std::unique_ptr<CZorbelLevel> level_;
  CProgram program_;
  CRunContext run_;  // this case's run: its hooks start empty
};

TEST_F(ReportResultTest, OnlyStrictImprovementsAreAnnouncedAndWritten) {
  const std::string map = MapText({{{1, 1}, 'x'}, {{25, 25}, '#'}});
  program_ = zt::Program("X", "Xs", "", "");
  EXPECT_EQ(Report(2857, 7),
            "TT:TT:TT | For level Open found PERFCT solution of  7 size. Score improved from    0 to 2857\n");
  EXPECT_EQ(level_->best.load(), 2857);
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")), "2857\np(X):Xp(Xs)\t(7 bytes)\np()\n\n" + map);

  program_ = zt::Program("sX", "Xl", "l", "r");
  EXPECT_EQ(Report(2857, 10), "");  // equal is not better
  EXPECT_EQ(Report(12, 10), "");
  // The level is solved: a score still higher ranks the same, as points.
  EXPECT_EQ(Report(2858, 10), "");
  EXPECT_EQ(level_->best.load(), 2857);
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")), "2857\np(X):Xp(Xs)\t(7 bytes)\np()\n\n" + map);

  level_->best = 0;
  EXPECT_EQ(Report(999, 10),
            "TT:TT:TT | For level Open found better solution of 10 size. Score improved from    0 to  999\n");
  EXPECT_EQ(Report(1000, 10),
            "TT:TT:TT | For level Open found PERFCT solution of 10 size. Score improved from  999 to 1000\n");
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")), "1000\np(X):sXp(Xl)\t(10 bytes)\nrp(l)\n\n" + map);
}

// Among programs of equal rank the one enumerated first holds the file,
// whichever thread reports first; it takes the file without a result line,
// since nothing improved. A best without an ordinal (read from a file) is
// never replaced by a tie.
TEST_F(ReportResultTest, TiesGoToTheLowerOrdinalSilently) {
  const CProgram first = zt::Program("X", "Xs"), later = zt::Program("sX", "Xl", "l", "r");
  testing::internal::CaptureStdout();
  ReportResult(run_, *level_, 500, later, 90);
  ReportResult(run_, *level_, 500, first, 40);   // same score, enumerated before: takes the file
  ReportResult(run_, *level_, 500, later, 60);   // enumerated after the holder: nothing
  ReportResult(run_, *level_, 2000, later, 300);  // solved
  ReportResult(run_, *level_, 1000, first, 200);  // same rank as 2000, enumerated before: takes it
  ReportResult(run_, *level_, 3000, later, 250);  // same rank again, after the holder: nothing
  const std::string out = zt::MaskTimeStamps(testing::internal::GetCapturedStdout());
  EXPECT_EQ(out,
            "TT:TT:TT | For level Open found better solution of 10 size. Score improved from    0 to  500\n"
            "TT:TT:TT | For level Open found PERFCT solution of 10 size. Score improved from  500 to 2000\n");
  EXPECT_EQ(level_->best.load(), 1000);
  EXPECT_EQ(level_->run.bestOrdinal.load(), 200);
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")).substr(0, 27), "1000\np(X):Xp(Xs)\t(7 bytes)\n");

  level_->best = 500;
  level_->run.bestOrdinal = 0;
  ReportResult(run_, *level_, 500, first, 1);
  EXPECT_EQ(level_->run.bestOrdinal.load(), 0);
}

// While a search runs the files are written off the reporting thread: every
// improvement still has its line at once, and a flush leaves the newest
// program of each level in its file, however many were queued.
TEST_F(ReportResultTest, QueuedFilesHoldTheNewestProgramOnceFlushed) {
  StartSolutionWriter(run_);
  testing::internal::CaptureStdout();
  for (std::int32_t score = 1; score <= 200; ++score) {
    program_ = zt::Program("X", "Xs", "", score % 2 ? "s" : "l");
    ReportResult(run_, *level_, score, program_, score);
  }
  FlushSolutionFiles(run_);
  const std::string text = zt::ReadFile(dir_.File("open.txt"));
  program_ = zt::Program("sX", "Xl", "l", "r");
  ReportResult(run_, *level_, 999, program_, 999);  // the flush returns with the writer still there
  StopSolutionWriter(run_);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Lines(out).size(), 201u);
  EXPECT_EQ(text.substr(0, text.find("\n\n")), "200\np(X):Xp(Xs)\t(8 bytes)\nlp()");
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")).substr(0, 4), "999\n");

  // Without the writer, the report writes the file itself.
  ReportResult(run_, *level_, 1000, program_, 1000);
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")).substr(0, 5), "1000\n");
}

// A writer that is stopping still writes its last files: a newer program
// reported meanwhile must not be written at once and then be overtaken by
// the older one the writer holds.
std::atomic<bool> g_WriterHeld{false};
void HoldWriter(const CZorbelLevel&, std::int64_t) {
  g_WriterHeld = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(ReportResultTest, AFileReportedWhileTheWriterStopsIsNotOvertakenByAnOlderOne) {
  run_.hooks.solutionFile = HoldWriter;
  StartSolutionWriter(run_);
  testing::internal::CaptureStdout();
  program_ = zt::Program("X", "Xs");
  ReportResult(run_, *level_, 100, program_, 1);
  while (!g_WriterHeld) std::this_thread::yield();  // the writer has taken score 100
  std::thread stopping([this] { StopSolutionWriter(run_); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stop waits for the writer
  program_ = zt::Program("sX", "Xl", "l", "r");
  ReportResult(run_, *level_, 900, program_, 2);
  stopping.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")).substr(0, 4), "900\n");
}

// A level whose file cannot be written stays not on disk, for its run only,
// until a later program's file is written.
TEST_F(ReportResultTest, ALevelIsNotOnDiskForItsRunUntilAFileIsWritten) {
  const std::string output = level_->outputPath;
  level_->outputPath = dir_.File("missing/open.txt");
  program_ = zt::Program("X", "Xs");
  testing::internal::CaptureStderr();
  Report(100, 7);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write solution file"), std::string::npos);
  EXPECT_EQ(LevelsNotOnDisk(run_), std::vector<const CZorbelLevel*>{level_.get()});
  const CRunContext other;
  EXPECT_TRUE(LevelsNotOnDisk(other).empty());
  level_->outputPath = output;
  Report(200, 7);
  EXPECT_TRUE(LevelsNotOnDisk(run_).empty());
}

TEST_F(ReportResultTest, ScoresBelowPointsUseTheBetterForm) {
  program_ = zt::Program("X", "Xs", "", "s");
  EXPECT_EQ(Report(7, 8),
            "TT:TT:TT | For level Open found better solution of  8 size. Score improved from    0 to    7\n");
  EXPECT_EQ(Report(999, 8),
            "TT:TT:TT | For level Open found better solution of  8 size. Score improved from    7 to  999\n");
  EXPECT_EQ(Report(1000, 8),
            "TT:TT:TT | For level Open found PERFCT solution of  8 size. Score improved from  999 to 1000\n");
  EXPECT_EQ(Lines(zt::ReadFile(dir_.File("open.txt")))[2], "sp()");
}

// The temporary file's name is predictable; a link planted there must not
// make the report write through it, and a stale file of that name is
// replaced. Both leave the solution file whole and the temporary gone.
TEST_F(ReportResultTest, TemporaryFileIsNeverWrittenThroughALink) {
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  host[sizeof host - 1] = '\0';
  const std::string temporary = dir_.File("open.txt") + ".tmp." + host + "." + std::to_string(getpid());
  const std::string victim = dir_.File("victim.txt");
  zt::WriteFile(victim, "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), temporary.c_str()), 0);
  program_ = zt::Program("X", "Xs");
  Report(2857, 7);
  EXPECT_EQ(zt::ReadFile(victim), "precious\n");
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")).substr(0, 5), "2857\n");
  struct stat status;
  EXPECT_NE(lstat(temporary.c_str(), &status), 0);

  zt::WriteFile(temporary, "stale");
  level_->best = 0;
  Report(2858, 7);
  EXPECT_EQ(zt::ReadFile(dir_.File("open.txt")).substr(0, 5), "2858\n");
  EXPECT_NE(lstat(temporary.c_str(), &status), 0);
  // Created under the umask like any new file, not with the temporary's old mode.
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(dir_.File("open.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// The levels of the end-to-end runs. All start in row 20, column 13.
struct CFixtureLevel {
  const char* tag;
  CMarks marks;  // level file characters
  int points, maxsize;
};

const std::vector<CFixtureLevel>& FixtureLevels() {
  static const std::vector<CFixtureLevel> levels = {
      {"Up", {{{20, 13}, 'u'}, {{18, 13}, 'o'}, {{16, 13}, 'o'}}, 1000, 8},
      {"Turn",
       {{{20, 13}, 'u'}, {{19, 13}, 'o'}, {{20, 14}, 'o'}, {{20, 11}, 'o'}, {{2, 3}, '#'}, {{2, 4}, '7'},
        {{24, 24}, '*'}},
       1000, 9},
      {"Side", {{{20, 13}, 'u'}, {{20, 5}, 'o'}}, 1000, 8},
      {"Diag", {{{20, 13}, 'u'}, {{15, 15}, 'o'}}, 1000, 10},
      // The target is walled in: no candidate ever scores here.
      {"Never", {{{20, 13}, 'u'}, {{5, 5}, 'o'}, {{4, 5}, '#'}, {{6, 5}, '#'}, {{5, 4}, '#'}, {{5, 6}, '#'}}, 500, 10},
      {"Hard",
       {{{20, 13}, 'u'}, {{16, 10}, 'o'}, {{14, 8}, 'o'}, {{17, 11}, 'o'}, {{18, 13}, 'o'}, {{17, 16}, 'o'}},
       1000, 10},
      {"Cross",
       {{{20, 13}, 'u'}, {{22, 10}, 'o'}, {{19, 16}, 'o'}, {{23, 14}, 'o'}, {{15, 12}, 'o'}, {{21, 13}, '*'}},
       1000, 10},
  };
  return levels;
}

const std::string kRule(97, '-');

const std::string kExpectedConsole =
    kRule + "\n"
    "TT:TT:TT | Testing  7 byte programs.\n"
    "TT:TT:TT | For level Up found PERFCT solution of  7 size. Score improved from    0 to 1142\n"
    "TT:TT:TT | For level Turn found better solution of  7 size. Score improved from    0 to  166\n"
    "TT:TT:TT | For level Hard found better solution of  7 size. Score improved from    0 to  100\n" +
    kRule + "\n"
    "TT:TT:TT | Testing  8 byte programs.\n"
    "TT:TT:TT | For level Turn found better solution of  8 size. Score improved from  166 to  332\n"
    "TT:TT:TT | For level Cross found better solution of  8 size. Score improved from    0 to  125\n"
    "TT:TT:TT | For level Side found PERFCT solution of  8 size. Score improved from    0 to 1000\n" +
    kRule + "\n"
    "TT:TT:TT | Testing  9 byte programs.\n"
    "TT:TT:TT | For level Hard found better solution of  9 size. Score improved from  100 to  200\n"
    "TT:TT:TT | For level Turn found PERFCT solution of  9 size. Score improved from  332 to 1000\n"
    "TT:TT:TT | For level Diag found PERFCT solution of  9 size. Score improved from    0 to 1111\n"
    "TT:TT:TT | For level Hard found better solution of  9 size. Score improved from  200 to  300\n" +
    kRule + "\n"
    "TT:TT:TT | Testing 10 byte programs.\n"
    "TT:TT:TT | For level Cross found better solution of 10 size. Score improved from  125 to  250\n"
    "TT:TT:TT | For level Hard found better solution of 10 size. Score improved from  300 to  400\n"
    "TT:TT:TT | For level Cross found better solution of 10 size. Score improved from  250 to  375\n"
    "TT:TT:TT | Done!\n";

// The map as the solution files show it: no start marker, traps as x.
const std::map<std::string, std::string>& ExpectedMaps() {
  static const std::map<std::string, std::string> maps = {
      {"Up", MapText({{{18, 13}, 'o'}, {{16, 13}, 'o'}})},
      {"Turn", MapText({{{2, 3}, '#'}, {{2, 4}, '#'}, {{19, 13}, 'o'}, {{20, 11}, 'o'}, {{20, 14}, 'o'}, {{24, 24}, 'x'}})},
      {"Side", MapText({{{20, 5}, 'o'}})},
      {"Diag", MapText({{{15, 15}, 'o'}})},
      {"Never", MapText({{{5, 5}, 'o'}, {{4, 5}, '#'}, {{6, 5}, '#'}, {{5, 4}, '#'}, {{5, 6}, '#'}})},
      {"Hard", MapText({{{16, 10}, 'o'}, {{14, 8}, 'o'}, {{17, 11}, 'o'}, {{18, 13}, 'o'}, {{17, 16}, 'o'}})},
      {"Cross", MapText({{{22, 10}, 'o'}, {{19, 16}, 'o'}, {{23, 14}, 'o'}, {{15, 12}, 'o'}, {{21, 13}, 'x'}})},
  };
  return maps;
}

const std::map<std::string, int> kFinalScores = {{"Up", 1142},  {"Turn", 1000}, {"Side", 1000},
                                                  {"Diag", 1111}, {"Hard", 400},  {"Cross", 375}};

class SearchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetGlobals();
    ASSERT_EQ(mkdir(dir_.File("out").c_str(), 0755), 0);
    for (const CFixtureLevel& level : FixtureLevels()) {
      std::vector<std::string> rows = zt::EmptyBoard();
      for (const auto& mark : level.marks) rows[mark.first.first - 1][mark.first.second - 1] = mark.second;
      zt::WriteFile(dir_.File(Lower(level.tag) + ".lvl"), zt::LevelText(rows, level.points, level.maxsize));
      outputs_[level.tag] = "out/" + Lower(level.tag) + ".txt";
    }
    settings_.maxProgramSize = 10;
    settings_.maxA = settings_.maxB = settings_.maxC = 4;
    settings_.maxD = 1;
    settings_.maximumDepth = 20;
  }
  void TearDown() override { zt::ResetGlobals(); }

  static std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  }

  void WriteConfig() {
    settings_.levels.clear();
    for (const CFixtureLevel& level : FixtureLevels()) {
      settings_.levels.push_back({level.tag, Lower(level.tag) + ".lvl", outputs_[level.tag]});
    }
    zt::WriteFile(dir_.File("mpZorbel.cfg"), zt::ConfigText(settings_));
  }

  zt::CRunResult Run(int threads) {
    WriteConfig();
    return zt::RunProgram(dir_.path(), threads);
  }

  // A solution file must be whole, and its program must really score what
  // its first line says on its level.
  void ExpectValidSolution(const CFixtureLevel& fixture, int expectedScore) {
    SCOPED_TRACE(std::string("solution of ") + fixture.tag);
    const std::string text = zt::ReadFile(dir_.File(outputs_[fixture.tag]));
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(lines[0], std::to_string(expectedScore));
    std::string partA, partB, partC, partD;
    int fileSize = 0;
    ASSERT_TRUE(ParseBodyLine(lines[1], &partA, &partB, &fileSize)) << lines[1];
    ASSERT_TRUE(ParseMainLine(lines[2], &partD, &partC)) << lines[2];
    EXPECT_EQ(lines[3], "");
    std::string map;
    for (std::size_t i = 4; i < lines.size(); ++i) map += lines[i] + "\n";
    EXPECT_EQ(map, ExpectedMaps().at(fixture.tag));

    zt::ApplySettings(settings_);
    const CProgram program = zt::Program(partA, partB, partC, partD);
    const int size = program.Size();
    EXPECT_EQ(fileSize, size);
    zt::CPlain plain;
    plain.Expand(program);
    const CZorbelLevel level(fixture.tag, dir_.File(Lower(fixture.tag) + ".lvl"), "unused");
    const std::int32_t collected =
        SimulateLevel(level, plain.buffers.stream, plain.buffers.streamLength, plain.visitMarks);
    EXPECT_EQ(Score(level, collected, size), std::stoi(lines[0]));
  }

  zt::CTempDir dir_;
  zt::CConfigSpec settings_;
  std::map<std::string, std::string> outputs_;  // by tag, relative to dir_
};

TEST_F(SearchRunTest, OneThreadPrintsAndWritesExactly) {
  // Neither file is read back: Up starts from 0 and replaces its old file
  // (a solution file of another level, worse), Never never scores and
  // keeps its old one (empty).
  std::string other = "5\np(X):Xp(Xs)\t(7 bytes)\np()\n\n";
  for (int row = 0; row < 25; ++row) other += std::string(25, '.') + "\n";
  zt::WriteFile(dir_.File("out/up.txt"), other);
  zt::WriteFile(dir_.File("out/never.txt"), "");

  const zt::CRunResult result = Run(1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(zt::MaskTimeStamps(result.out), kExpectedConsole);

  const auto& maps = ExpectedMaps();
  const std::map<std::string, std::string> expectedFiles = {
      {"up.txt", "1142\np(X):Xp(Xs)\t(7 bytes)\np()\n\n" + maps.at("Up")},
      {"turn.txt", "1000\np(X):srXp(Xs)\t(9 bytes)\np()\n\n" + maps.at("Turn")},
      {"side.txt", "1000\np(X):Xp(Xs)\t(8 bytes)\nlp()\n\n" + maps.at("Side")},
      {"diag.txt", "1111\np(X):Xp(XXr)\t(9 bytes)\np(s)\n\n" + maps.at("Diag")},
      {"never.txt", ""},
      {"hard.txt", "400\np(X):XssXp(Xl)\t(10 bytes)\np()\n\n" + maps.at("Hard")},
      {"cross.txt", "375\np(X):Xp(sXXl)\t(10 bytes)\np(r)\n\n" + maps.at("Cross")},
  };
  std::set<std::string> expectedNames;
  for (const auto& file : expectedFiles) {
    EXPECT_EQ(zt::ReadFile(dir_.File("out/" + file.first)), file.second) << file.first;
    expectedNames.insert(file.first);
  }
  EXPECT_EQ(DirectoryEntries(dir_.File("out")), expectedNames);  // no temporary file is left
}

TEST_F(SearchRunTest, FourThreadsReachTheSameScoresWithValidFiles) {
  std::map<std::string, int> points;
  for (const CFixtureLevel& level : FixtureLevels()) points[level.tag] = level.points;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& output : outputs_) std::remove(dir_.File(output.second).c_str());
    const zt::CRunResult result = Run(4);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    std::map<std::string, int> last;  // each level's chain of improvements, by tag
    std::map<std::string, int> banners;
    for (const std::string& line : Lines(zt::MaskTimeStamps(result.out))) {
      std::string tag, form;
      int from = 0, to = 0;
      if (ParseImprovement(line, &tag, &form, &from, &to)) {
        EXPECT_EQ(from, last[tag]) << line;  // reported under the lock, one after the other
        EXPECT_GT(to, from) << line;
        EXPECT_EQ(form == "PERFCT", to >= points.at(tag)) << line;
        last[tag] = to;
      } else {
        ++banners[line];
      }
    }
    EXPECT_EQ(last, kFinalScores);
    const std::string testing = "TT:TT:TT | Testing ";
    EXPECT_EQ(banners, (std::map<std::string, int>{{kRule, 4},
                                                   {testing + " 7 byte programs.", 1},
                                                   {testing + " 8 byte programs.", 1},
                                                   {testing + " 9 byte programs.", 1},
                                                   {testing + "10 byte programs.", 1},
                                                   {"TT:TT:TT | Done!", 1}}));
    for (const CFixtureLevel& level : FixtureLevels()) {
      const auto final = kFinalScores.find(level.tag);
      if (final == kFinalScores.end()) {
        EXPECT_FALSE(zt::FileExists(dir_.File(outputs_[level.tag]))) << level.tag;
      } else {
        ExpectValidSolution(level, final->second);
      }
    }
    EXPECT_EQ(DirectoryEntries(dir_.File("out")).size(), kFinalScores.size());
  }
}

// Files that cannot be written while the run goes on (a full disk, an I/O
// error): every lost program stays on standard error, the search goes on to
// its "Done!", and the run ends with status 3 and a line naming the levels
// whose best is not on disk.
TEST_F(SearchRunTest, UnwritableOutputsAreReportedAndTheSearchGoesOn) {
  WriteConfig();
  // The name each new file of Up and Turn is made under, beside it, is a
  // folder that holds a file: every write of theirs fails. The shell's
  // process number is the program's, which takes its place.
  const std::string blocked = "out/up.txt.tmp.$(uname -n).$$/x out/turn.txt.tmp.$(uname -n).$$/x";
  const zt::CRunResult result = zt::RunShell(
      dir_.path(), "export OMP_NUM_THREADS=1; mkdir -p " + blocked + " && exec " + zt::ShellWord(zt::ProgramPath()));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(zt::MaskTimeStamps(result.out), kExpectedConsole);

  // A line per lost file, naming the path and keeping the program. A level
  // improved again before its file was tried is tried once, with the newer
  // program, so a level's lines are some of its improvements in order, and
  // always its last.
  const struct {
    const char* path;
    const char* body;
    const char* main;
  } lost[] = {
      {"out/up.txt", "p(X):Xp(Xs)\t(7 bytes)", "p()"},
      {"out/turn.txt", "p(X):Xp(Xs)\t(7 bytes)", "p()"},
      {"out/turn.txt", "p(X):Xrp(Xs)\t(8 bytes)", "p()"},
      {"out/turn.txt", "p(X):srXp(Xs)\t(9 bytes)", "p()"},
  };
  auto mentions = [](const std::string& line, const auto& program) {
    const std::size_t body = line.find(program.body);
    return line.find(std::string("'") + program.path + "'") != std::string::npos && body != std::string::npos &&
           line.find(program.main, body) != std::string::npos;
  };
  std::vector<std::string> lines = Lines(result.err);
  // The blocking folders look like files left by a killed run at start-up.
  ASSERT_GE(lines.size(), 4u) << result.err;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i].rfind("mpZorbel: warning: cannot remove 'out/", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find("Directory not empty"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines.back(),
            "mpZorbel: the best program of 2 levels is not on disk: Up, Turn; each is on standard error above, in "
            "its line \"cannot write solution file\"");
  lines = std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
  std::size_t next = 0;  // the first program of lost that may come next
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("mpZorbel: cannot write solution file '", 0), 0u) << line;
    while (next < std::size(lost) && !mentions(line, lost[next])) ++next;
    ASSERT_LT(next, std::size(lost)) << "out of order or unknown: " << line << "\n" << result.err;
    ++next;
  }
  for (const char* path : {"out/up.txt", "out/turn.txt"}) {
    std::string last;
    for (const std::string& line : lines) {
      if (line.find(path) != std::string::npos) last = line;
    }
    const auto& final = std::string(path) == "out/up.txt" ? lost[0] : lost[3];
    EXPECT_TRUE(mentions(last, final)) << path << ":\n" << result.err;
  }

  EXPECT_EQ(zt::ReadFile(dir_.File("out/side.txt")),
            "1000\np(X):Xp(Xs)\t(8 bytes)\nlp()\n\n" + ExpectedMaps().at("Side"));
  EXPECT_EQ(zt::ReadFile(dir_.File("out/cross.txt")),
            "375\np(X):Xp(sXXl)\t(10 bytes)\np(r)\n\n" + ExpectedMaps().at("Cross"));
  std::set<std::string> names = DirectoryEntries(dir_.File("out"));
  for (const char* gone : {"up.txt", "turn.txt", "never.txt"}) EXPECT_EQ(names.count(gone), 0u) << gone;
  EXPECT_EQ(names.count("side.txt") + names.count("diag.txt") + names.count("hard.txt") + names.count("cross.txt"),
            4u);
  EXPECT_EQ(names.size(), 6u);  // and the two blocking folders
}

// The plain evaluation, candidate by candidate (EvaluateReference):
// the program must print and write exactly what it gives, however it evaluates.
class ReferenceRunTest : public ::testing::Test {
 protected:
  void SetUp() override { zt::ResetGlobals(); }
  void TearDown() override { zt::ResetGlobals(); }
};

TEST_F(ReferenceRunTest, ProgramMatchesThePlainEvaluation) {
  struct CLevelFile {
    std::string tag;
    std::vector<std::string> rows;
    int points, maxsize;
  };
  std::vector<CLevelFile> levels;
  {
    // More targets than fit one machine word, traps among them.
    std::vector<std::string> rows = zt::EmptyBoard();
    for (int row = 14; row <= 16; ++row) rows[row - 1] = std::string(25, 'o');
    rows[14][12] = '*';
    rows[13][3] = '*';
    rows[19][12] = 'u';
    levels.push_back({"Band", rows, 1000, 12});
  }
  {
    // Exactly 64 targets.
    std::vector<std::string> rows = zt::EmptyBoard();
    for (int i = 0; i < 64; ++i) rows[21 + i / 25][i % 25] = 'o';
    rows[17][12] = 'u';
    levels.push_back({"Full64", rows, 900, 10});
  }
  {
    // Walls, traps and targets scattered around the start.
    std::mt19937 random(7);
    std::vector<std::string> rows = zt::EmptyBoard();
    const char kinds[] = {'#', '#', 'o', 'o', 'o', '*'};
    for (int i = 0; i < 40; ++i) rows[8 + random() % 17][4 + random() % 18] = kinds[random() % 6];
    rows[15][12] = 'u';
    levels.push_back({"Maze", rows, 1000, 11});
  }
  {
    // Start in a corner, so most steps bump into the border.
    std::vector<std::string> rows = zt::EmptyBoard();
    rows[0][0] = 'u';
    rows[0][6] = rows[3][0] = rows[5][5] = rows[24][0] = 'o';
    rows[0][3] = '*';
    levels.push_back({"Corner", rows, 1000, 10});
  }
  {
    // Targets all over the board, densely and at most one word's worth: almost
    // any change of a walk changes a count.
    std::mt19937 random(11);
    std::vector<std::string> dense = zt::EmptyBoard(), sparse = zt::EmptyBoard();
    for (std::string& row : dense) {
      for (char& cell : row) cell = random() % 2 ? 'o' : '.';
    }
    for (int placed = 0; placed < 60; ++placed) sparse[random() % 25][random() % 25] = 'o';
    dense[19][12] = sparse[19][12] = 'u';
    levels.push_back({"Dense", dense, 1000, 10});
    levels.push_back({"Sparse", sparse, 1000, 10});
  }
  levels.push_back({"Bare", [] {
                      std::vector<std::string> rows = zt::EmptyBoard();
                      rows[12][12] = 'u';
                      return rows;
                    }(),
                    1000, 20});

  const struct {
    int maxProgramSize, maxA, maxB, maxC, maxD, depth;
  } runs[] = {{10, 4, 4, 4, 1, 150}, {10, 4, 4, 4, 1, 23}, {10, 4, 4, 4, 1, 37},
              {10, 3, 5, 2, 1, 400}, {9, 8, 8, 8, 0, 1}};
  for (const auto& run : runs) {
    SCOPED_TRACE("depth " + std::to_string(run.depth));
    zt::ResetGlobals();
    zt::CTempDir dir;
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("ref").c_str(), 0755), 0);
    zt::CConfigSpec cfg;
    cfg.maxProgramSize = run.maxProgramSize;
    cfg.maxA = run.maxA;
    cfg.maxB = run.maxB;
    cfg.maxC = run.maxC;
    cfg.maxD = run.maxD;
    cfg.maximumDepth = run.depth;
    for (const CLevelFile& level : levels) {
      zt::WriteFile(dir.File(level.tag + ".lvl"), zt::LevelText(level.rows, level.points, level.maxsize));
      cfg.levels.push_back({level.tag, level.tag + ".lvl", "out/" + level.tag + ".txt"});
    }
    zt::WriteFile(dir.File("mpZorbel.cfg"), zt::ConfigText(cfg));
    const zt::CRunResult result = zt::RunProgram(dir.path(), 1);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    zt::ApplySettings(cfg);
    for (const CLevelFile& level : levels) {
      g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(
          new CZorbelLevel(level.tag, dir.File(level.tag + ".lvl"), dir.File("ref/" + level.tag + ".txt"))));
    }
    testing::internal::CaptureStdout();
    zt::RunReferenceSearch();
    const std::string expected = testing::internal::GetCapturedStdout();

    EXPECT_EQ(zt::MaskTimeStamps(result.out), zt::MaskTimeStamps(expected));
    EXPECT_NE(expected.find("For level"), std::string::npos);  // the fixture must find something
    EXPECT_EQ(DirectoryEntries(dir.File("out")), DirectoryEntries(dir.File("ref")));
    for (const std::string& name : DirectoryEntries(dir.File("ref"))) {
      EXPECT_EQ(zt::ReadFile(dir.File("out/" + name)), zt::ReadFile(dir.File("ref/" + name))) << name;
    }
  }
}

}  // namespace
