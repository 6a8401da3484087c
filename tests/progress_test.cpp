// Progress, the summary and the journal: the counts they rest on, the
// journal's reader, and the real program, whose standard output must stay
// the same byte for byte whatever goes to standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "commands/journal.h"
#include "commands/progress.h"
#include "search/subtree_counts.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- counts

struct CShareCase {
  int computers, id;
  // The range leaves out from and takes in to: computer 1 of 3 owns ordinal 4, yet from 4 to 6
  // expects 0, while from 6 to 7 expects 1 because 7 counts.
  std::uint64_t from, to, expected;
};
// Spells a case with letters, digits and underscores, the characters gtest allows in a parameter's
// name, so a negative id becomes a word: {3, -1, 0, 10, 0} reads of3_idminus1_from0_to10.
void PrintTo(const CShareCase& c, std::ostream* os) {
  *os << "of" << c.computers << "_id" << (c.id < 0 ? "minus" : "") << std::abs(c.id) << "_from" << c.from << "_to"
      << c.to;
}

class ShareTest : public ::testing::TestWithParam<CShareCase> {};

// An ordinal belongs to the computer whose id is its remainder by the number of computers, so of 1
// to 10 with three computers id 0 gets 3, 6, 9 and id 2 gets 2, 5, 8. Ids outside 0 to 2 match no
// remainder and get nothing.
TEST_P(ShareTest, CountsTheOrdinalsOfThisComputer) {
  const CShareCase& c = GetParam();
  // The settings are one global shared by the tests of this process, so each case starts from a
  // reset and ends with one. The check between them is an EXPECT, so a failure still reaches the
  // closing reset.
  zt::ResetGlobals();
  g_Settings.computersCount = c.computers;
  g_Settings.computerId = c.id;
  g_Settings.maxProgramSize = 7;
  EXPECT_EQ(CSequencePlan(g_Settings).Share(c.from, c.to), c.expected);
  zt::ResetGlobals();
}

// Ordinals start at 1; computer 1 of 3 owns 1, 4, 7, 10, ...
INSTANTIATE_TEST_SUITE_P(Cases, ShareTest,
                         ::testing::Values(CShareCase{1, 0, 0, 10, 10}, CShareCase{1, 0, 5, 5, 0},
                                           CShareCase{3, 1, 0, 10, 4}, CShareCase{3, 0, 0, 10, 3},
                                           CShareCase{3, 2, 0, 10, 3}, CShareCase{3, 1, 1, 10, 3},
                                           CShareCase{3, 1, 4, 6, 0}, CShareCase{3, 1, 6, 7, 1},
                                           CShareCase{3, 3, 0, 10, 0}, CShareCase{3, -1, 0, 10, 0}),
                         zt::ParamName());

TEST(SequencePlanTest, SizesAndPositionsFollowTheExactCounts) {
  // 2, 41, 239, 671 and 807 candidates in sizes 7 to 11, none in 12 or later.
  ASSERT_TRUE(zt::UseSmallCountedSearch());
  const CSequencePlan plan(g_Settings);
  ASSERT_TRUE(plan.Known());
  const std::uint64_t counts[] = {2, 41, 239, 671, 807, 0, 0, 0};
  // The index is size - 7, since 7 is the smallest size. The loop runs on to 14 so that the sizes
  // without candidates are checked to be 0.
  for (int size = 7; size <= 14; ++size) EXPECT_EQ(plan.OfSize(size), counts[size - 7]) << "size " << size;
  EXPECT_EQ(plan.Total(), 1760u);
  EXPECT_EQ(plan.SizeOf(1), 7);
  EXPECT_EQ(plan.SizeOf(2), 7);
  // The sizes lie one after another in the sequence. The running sums are 2, 43, 282, 953 and
  // 1760, so size 8 covers ordinals 3 to 43 and size 9 starts at 44; the checks sit on both sides
  // of these borders.
  EXPECT_EQ(plan.SizeOf(3), 8);
  EXPECT_EQ(plan.SizeOf(43), 8);
  EXPECT_EQ(plan.SizeOf(44), 9);
  EXPECT_EQ(plan.SizeOf(1760), 11);
  EXPECT_EQ(plan.SizeOf(1761), 14);  // past the end: the last size
  zt::ResetGlobals();
}

TEST(ProgressTextTest, DurationsAndTheFactsOfALine) {
  EXPECT_EQ(DurationText(0), "0:00:00");
  // Rounds to the nearest second before splitting into minutes, so 59.6 carries over into a full
  // minute and does not show 60 seconds.
  EXPECT_EQ(DurationText(59.6), "0:01:00");
  EXPECT_EQ(DurationText(3723), "1:02:03");
  // From a day upward the hours take two digits. 3723 seconds are 1 hour, 2 minutes and 3 seconds,
  // here on top of 2 days.
  EXPECT_EQ(DurationText(2 * 86400 + 3723), "2d 01:02:03");
  // A negative duration stands for an unknown one, which runLeft below relies on.
  EXPECT_EQ(DurationText(-1), "?");

  CProgressFacts f;
  f.counted = true;
  f.size = 12;
  f.sizeDone = 999;
  f.sizeCount = 1000;
  // 1999 of 2000 is 99.95%, right on the edge where one decimal could round up to 100.0. The
  // expected texts show it cut to 99.9.
  f.runDone = 1999;
  f.runCount = 2000;
  f.rate = 1234567;
  f.elapsed = 61;
  f.sizeLeft = 1;
  f.runLeft = -1;
  f.solved = 2;
  f.open = 3;
  // 99.9% rounds to 100.0 with %.1f: it must not claim the size is done.
  EXPECT_EQ(LineText(f),
            "progress: size 12 999/1000 99.9%, run 1999/2000 99.9%, 1.23 M cand/s, elapsed 0:01:01, left 0:00:01 "
            "size, ? run, levels 2 solved / 3 open");
  EXPECT_EQ(LiveText(f), "size 12 99.9% | 1.23 M cand/s | elapsed 0:01:01 | left 0:00:01 size, ? run | levels 2 "
                         "solved / 3 open");
  // Without counts there is nothing to take a share of, so the positions, percentages, run part
  // and time left all drop out, though the fields still hold values.
  f.counted = false;
  EXPECT_EQ(LineText(f), "progress: size 12, 1.23 M cand/s, elapsed 0:01:01, levels 2 solved / 3 open");
}

// ---------------------------------------------------------------- journal

CJournalEntry Entry(const std::string& level, int score, std::int64_t ordinal) {
  CJournalEntry e;
  e.time = "2024-05-01T12:34:56Z";
  e.host = "node7";
  e.computer = 2;
  e.level = level;
  e.score = score;
  e.previous = score / 2;
  e.size = 9;
  // The tab inside the body makes each entry built here test the escaping of control characters as
  // well.
  e.body = "p(X):XXp(rX)\t(9 bytes)";
  e.main = "p(s)";
  e.ordinal = ordinal;
  return e;
}

// Compares entries through the line each is written as, so a difference in what JournalLine writes
// is caught and a failure prints both lines whole. A field that JournalLine leaves out would go
// unnoticed.
void ExpectSameEntry(const CJournalEntry& a, const CJournalEntry& b) {
  EXPECT_EQ(JournalLine(a), JournalLine(b));
}

TEST(JournalTest, AppendsAcrossOpeningsAndReadsBackEveryWholeEntry) {
  zt::CTempDir dir;
  const std::string path = dir.File("journal.jsonl");
  std::string reason;
  {
    // The inner block ends the life of this journal before the file is read and before a second
    // one opens the same path.
    CJournal journal;
    ASSERT_TRUE(journal.Open(path, &reason)) << reason;
    journal.Append(Entry("stairs", 1111, 41));
    journal.Append(Entry("a \"quoted\"\ttag", 200, 42));
  }
  const std::string first = zt::ReadFile(path);
  // The lines are joined with nothing between them, so JournalLine must supply its own line end.
  // The quotes and the tab in the second level must not break the line.
  EXPECT_EQ(first, JournalLine(Entry("stairs", 1111, 41)) + JournalLine(Entry("a \"quoted\"\ttag", 200, 42)));
  {
    CJournal journal;
    ASSERT_TRUE(journal.Open(path, &reason)) << reason;  // appends, never truncates
    journal.Append(Entry("traps", 249, 43));
  }
  std::vector<CJournalEntry> entries;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadJournal(path, &entries, &warnings, &reason)) << reason;
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(entries.size(), 3u);
  ExpectSameEntry(entries[0], Entry("stairs", 1111, 41));
  ExpectSameEntry(entries[1], Entry("a \"quoted\"\ttag", 200, 42));
  ExpectSameEntry(entries[2], Entry("traps", 249, 43));
}

TEST(JournalTest, ALineCutByAKillIsSkippedWithAWarningAndTheNextRunStartsAFreshLine) {
  zt::CTempDir dir;
  const std::string path = dir.File("journal.jsonl");
  const std::string whole = JournalLine(Entry("stairs", 1111, 41));
  // The first 40 characters hold neither the rest of the entry nor its line end, which is how a
  // write stopped halfway looks.
  const std::string cut = JournalLine(Entry("traps", 249, 43)).substr(0, 40);
  zt::WriteFile(path, whole + cut);

  std::vector<CJournalEntry> entries;
  std::vector<std::string> warnings;
  std::string reason;
  ASSERT_TRUE(ReadJournal(path, &entries, &warnings, &reason)) << reason;
  // A damaged line costs only itself: the read still succeeds, the whole entry before it is kept
  // and the warning names the line by its number, counted from 1.
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 2: cut short (no line end), skipped"), std::string::npos) << warnings[0];

  {
    CJournal journal;
    ASSERT_TRUE(journal.Open(path, &reason)) << reason;
    journal.Append(Entry("free", 642, 50));
  }
  // Opening a journal whose last line has no end puts a line end first. Without it the new entry
  // would be glued to the cut one and both would be unreadable.
  EXPECT_EQ(zt::ReadFile(path), whole + cut + "\n" + JournalLine(Entry("free", 642, 50)));
  entries.clear();
  warnings.clear();
  ASSERT_TRUE(ReadJournal(path, &entries, &warnings, &reason)) << reason;
  ASSERT_EQ(entries.size(), 2u);
  ExpectSameEntry(entries[1], Entry("free", 642, 50));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 2: not a whole journal entry, skipped"), std::string::npos) << warnings[0];
}

TEST(JournalTest, OnlyARegularFileIsOpened) {
  zt::CTempDir dir;
  std::string reason;
  // An ordinary open of a FIFO waits until the other end is opened too, so an Open without a guard
  // against that would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  CJournal fifo;
  EXPECT_FALSE(fifo.Open(dir.File("fifo"), &reason));  // refused at once, not waited on
  EXPECT_EQ(reason, "is not a regular file");
  CJournal folder;
  // A directory gives another reason than the FIFO, because the system already refuses to open one
  // for writing, before its type could be looked at.
  EXPECT_FALSE(folder.Open(dir.path(), &reason));
  EXPECT_NE(reason.find("cannot be opened"), std::string::npos) << reason;
  std::vector<CJournalEntry> entries;
  std::vector<std::string> warnings;
  // For the reader a missing file is a failure, not an empty journal.
  EXPECT_FALSE(ReadJournal(dir.File("missing"), &entries, &warnings, &reason));
}

// ---------------------------------------------------------------- the real program

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The program in dir with the arguments, standard output and standard
// error each into a file.
zt::CRunResult RunWith(const std::string& dir, const std::string& args, int threads = 1) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  // The arguments go in unquoted so that the shell splits them into words; the paths are quoted to
  // stay whole. The thread count is set for this one command and does not touch the environment of
  // the tests.
  const std::string command = "cd " + Quote(dir) + " && OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                              Quote(ZORBEL_BINARY) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
  zt::CRunResult result;
  const int raw = std::system(command.c_str());
  // The exit code means something only after a normal exit. All other endings, and a failure of
  // std::system itself, become -1, which no exit code can equal.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = zt::ReadFile(out);
  result.err = zt::ReadFile(err);
  // Both files are read before they go, so the directory is left with what the program itself
  // wrote or was given.
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

// A copy of the example configuration and its levels, cut to maxSize.
void CopyExamples(const zt::CTempDir& dir, int maxSize) {
  for (const char* name : {"field.txt", "corridor.txt", "rooms.txt", "traps.txt", "stairs.txt", "free.txt"}) {
    zt::WriteFile(dir.File(name), zt::ReadFile(std::string(ZORBEL_EXAMPLES_DIR) + "/" + name));
  }
  std::string config = zt::ReadFile(std::string(ZORBEL_EXAMPLES_DIR) + "/mpZorbel.cfg");
  const std::string from = "MaxProgramSize=\"15\"";
  // The configuration must hold this setting in exactly this spelling. If it is not found, find
  // returns npos and replace throws std::out_of_range, so a changed example stops the test instead
  // of running with the wrong size.
  config.replace(config.find(from), from.size(), "MaxProgramSize=\"" + std::to_string(maxSize) + "\"");
  zt::WriteFile(dir.File("mpZorbel.cfg"), config);
}

// Runs the same search in a fresh copy each time, so that every run starts
// from the same files.
class ProgramTest : public ::testing::Test {
 protected:
  // Runs the program in a new directory and keeps that directory, so a test can look at the
  // written files after the run through LastDir.
  zt::CRunResult RunFresh(const std::string& args, int threads = 1, int maxSize = 12) {
    zt::CTempDir* dir = new zt::CTempDir;
    dirs_.emplace_back(dir);
    CopyExamples(*dir, maxSize);
    return RunWith(dir->path(), args, threads);
  }
  // Needs at least one directory in dirs_, since back() on an empty vector is undefined. A further
  // RunFresh changes which one is the last.
  const zt::CTempDir& LastDir() const { return *dirs_.back(); }

  // Owns the directories until the fixture of the test is destroyed. They are held by pointer, so
  // references to them stay valid while the vector grows.
  std::vector<std::unique_ptr<zt::CTempDir>> dirs_;
};

// A line end at the end of the text adds no empty line, and a last line without one is still
// returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ProgramTest, LinesModeRisesToTheWholeSequenceAndLeavesStandardOutputAsItWas) {
  // One thread: with more, improvements of one size may come in another order.
  const zt::CRunResult never = RunFresh("--progress never", 1);
  ASSERT_EQ(never.status, 0) << never.err;
  EXPECT_EQ(never.err, "");
  const zt::CRunResult lines = RunFresh("--progress lines --progress-every 0.02 --stats-json s.json", 1);
  ASSERT_EQ(lines.status, 0) << lines.err;
  // The two runs happen at different times, so their time stamps are masked before the outputs are
  // compared.
  EXPECT_EQ(zt::MaskTimeStamps(lines.out), zt::MaskTimeStamps(never.out));
  const nlohmann::json stats = nlohmann::json::parse(zt::ReadFile(LastDir().File("s.json")));
  std::uint64_t total = 0;
  for (const auto& size : stats["sizes"]) total += size["candidates"].get<std::uint64_t>();
  EXPECT_EQ(total, 260472u);  // sizes 7 to 12 of the example

  // size, its position and count, its percent, the run's position and count, its percent.
  struct CLine {
    long long size = 0;
    unsigned long long sizeDone = 0, sizeCount = 0, runDone = 0, runCount = 0;
    double sizePercent = 0, runPercent = 0;
  };
  auto parse = [](const std::string& line, CLine* l) {
    // %n stores how far the scan got and is not counted in the result of sscanf. If the text after
    // the seventh number differs, the result is still 7 but rest stays -1, so both are checked.
    int rest = -1;
    const int fields =
        std::sscanf(line.c_str(), "TT:TT:TT | progress: size %lld %llu/%llu %lf%%, run %llu/%llu %lf%%, %n", &l->size,
                    &l->sizeDone, &l->sizeCount, &l->sizePercent, &l->runDone, &l->runCount, &l->runPercent, &rest);
    if (fields != 7 || rest < 0) return false;
    const std::string tail = line.substr(static_cast<std::size_t>(rest));
    // The order matters: the searches before the last test prove that the tail is longer than 5
    // characters. On a shorter one, size() - 5 would wrap around and substr would throw.
    return tail.find(" cand/s, elapsed ") != std::string::npos && tail.find(" size, ") != std::string::npos &&
           tail.find(" run, levels ") != std::string::npos && tail.find(" solved / ") != std::string::npos &&
           tail.substr(tail.size() - 5) == " open";
  };
  double lastPercent = 0;
  long long lastSize = 7;
  const std::vector<std::string> progress = Lines(zt::MaskTimeStamps(lines.err));
  ASSERT_GE(progress.size(), 1u);
  // Declared outside the loop because the checks after it look at the values of the last line.
  CLine l;
  for (const std::string& line : progress) {
    ASSERT_TRUE(parse(line, &l)) << line;
    // The size may repeat, as several lines can fall within one size, but it must not go back. The
    // same holds for the percentage of the run.
    EXPECT_GE(l.size, lastSize) << line;
    EXPECT_LE(l.sizeDone, l.sizeCount) << line;
    EXPECT_EQ(l.runCount, total) << line;
    EXPECT_GE(l.runPercent, lastPercent) << line;
    lastPercent = l.runPercent;
    lastSize = l.size;
  }
  // The last line, when the run ends, stands at the end of the sequence.
  EXPECT_EQ(l.size, 12);
  // Size 12 alone holds 213785 of the 260472 candidates; the other 46687 belong to sizes 7 to 11.
  EXPECT_EQ(l.sizeDone, 213785u);
  EXPECT_EQ(l.sizeCount, 213785u);
  EXPECT_EQ(l.runDone, total);
  EXPECT_NE(progress.back().find(" 100.0%, run 260472/260472 100.0%, "), std::string::npos) << progress.back();
}

TEST_F(ProgramTest, QuietPrintsNothingOnStandardErrorAndAPlainShortRunKeepsItEmpty) {
  // --quiet must win over the options given with it, which by themselves ask for a summary and for
  // frequent progress lines.
  const zt::CRunResult quiet = RunFresh("--quiet --stats --progress lines --progress-every 0.01", 1, 11);
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const zt::CRunResult plain = RunFresh("", 1, 11);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(zt::MaskTimeStamps(plain.out), zt::MaskTimeStamps(quiet.out));
}

#ifdef ZORBEL_BENCH_BINARY
// The benchmark runs the same search without the run command around it.
TEST_F(ProgramTest, SummaryTotalsEqualTheBenchmarksCountersAndTheJsonHoldsTheSameNumbers) {
  zt::CTempDir set;
  for (const char* name : {"small.cfg", "open.txt", "corridor.txt", "walls.txt", "traps.txt", "spiral.txt",
                           "diagonal.txt", "minefield.txt", "empty.txt"}) {
    zt::WriteFile(set.File(name), zt::ReadFile(std::string(ZORBEL_BENCH_SET) + "/" + name));
  }
  const std::string benchOut = set.File(".bench");
  ASSERT_EQ(std::system((Quote(ZORBEL_BENCH_BINARY) + " --set " + Quote(set.path()) + " --threads 1 small >" +
                         Quote(benchOut))
                            .c_str()),
            0);
  const std::vector<std::string> bench = Lines(zt::ReadFile(benchOut));
  // One line of column titles and one row for the configuration; the row is read by position
  // below, so the order of the columns matters.
  ASSERT_EQ(bench.size(), 2u);
  std::istringstream row(bench[1]);
  std::string name;
  long long threads = 0, enumerated = 0, evaluated = 0, walks = 0, moves = 0;
  row >> name >> threads >> enumerated >> evaluated >> walks >> moves;
  ASSERT_EQ(name, "small");
  ASSERT_EQ(enumerated, 7057);  // pinned with the benchmark's recorded signature

  const zt::CRunResult run = RunWith(set.path(), "--config small.cfg --stats --stats-json s.json", 1);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expected = "  total: " + std::to_string(enumerated) + " candidates of the sequence, " +
                               std::to_string(evaluated) + " evaluated on 1 thread in ";
  EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
  const std::size_t at = run.err.find("  level walks: ");
  ASSERT_NE(at, std::string::npos) << run.err;
  long long runWalks = 0, runMoves = 0, seen = 0, dominated = 0, solved = 0;
  // The summary is scanned from its level walks line on. All five numbers must be read before they
  // are compared, which also pins the wording of the line.
  ASSERT_EQ(std::sscanf(run.err.c_str() + at,
                        "  level walks: %lld run (%lld table lookups); skipped: %lld stream already walked, %lld level "
                        "dominated, %lld level solved\n",
                        &runWalks, &runMoves, &seen, &dominated, &solved),
            5)
      << run.err;
  // What the summary calls table lookups is the moves column of the benchmark.
  EXPECT_EQ(runWalks, walks);
  EXPECT_EQ(runMoves, moves);
  // Every candidate either walks a level or skips it for one reason.
  EXPECT_EQ(walks + seen + dominated + solved, evaluated * 8);

  const nlohmann::json json = nlohmann::json::parse(zt::ReadFile(set.File("s.json")));
  const nlohmann::json& total = json["total"];
  EXPECT_EQ(total["candidates"], enumerated);
  EXPECT_EQ(total["evaluated"], evaluated);
  EXPECT_EQ(total["walks"], walks);
  EXPECT_EQ(total["moves"], moves);
  EXPECT_EQ(total["skipped"]["seen"], seen);
  EXPECT_EQ(total["skipped"]["dominated"], dominated);
  EXPECT_EQ(total["skipped"]["solved"], solved);
  EXPECT_EQ(json["stopSignal"], 0);
  // The counts of the sizes are added up separately, so that the list of sizes is held against the
  // benchmark and not just against the total in the same JSON.
  long long sizeSum = 0, evaluatedSum = 0;
  for (const auto& size : json["sizes"]) {
    sizeSum += size["candidates"].get<long long>();
    evaluatedSum += size["evaluated"].get<long long>();
  }
  EXPECT_EQ(json["sizes"].size(), 4u);  // 7 to 10
  EXPECT_EQ(sizeSum, enumerated);
  EXPECT_EQ(evaluatedSum, evaluated);
  // The table of levels: every row of the text in the JSON.
  ASSERT_EQ(json["levels"].size(), 8u);
  for (const auto& level : json["levels"]) {
    const std::string tag = level["tag"].get<std::string>();
    // The line end and indent before the tag and the space after it tie the match to the start of
    // a row, so a tag that appears elsewhere or begins a longer word is not taken.
    const std::size_t row = run.err.find("\n  " + tag + " ");
    ASSERT_NE(row, std::string::npos) << tag << "\n" << run.err;
    // row points at the line end before the row, so the row starts at row + 1, and the length
    // stops just before its own line end.
    std::istringstream fields(run.err.substr(row + 1, run.err.find('\n', row + 1) - row - 1));
    std::string shownTag, best, size, solvedText;
    fields >> shownTag >> best >> size >> solvedText;
    EXPECT_EQ(best, std::to_string(level["best"].get<int>())) << tag;
    // A size of null in the JSON is shown as a dash in the text.
    EXPECT_EQ(size, level["size"].is_null() ? "-" : std::to_string(level["size"].get<int>())) << tag;
    EXPECT_EQ(solvedText, level["solved"].get<bool>() ? "yes" : "no") << tag;
  }
}
#endif

TEST_F(ProgramTest, JournalHoldsEveryResultLineWithTheProgramOfTheSolutionFile) {
  const zt::CRunResult run = RunFresh("--journal j.jsonl", 2, 11);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<CJournalEntry> entries;
  std::vector<std::string> warnings;
  std::string reason;
  ASSERT_TRUE(ReadJournal(LastDir().File("j.jsonl"), &entries, &warnings, &reason)) << reason;
  EXPECT_TRUE(warnings.empty());
  std::vector<std::string> results;
  for (const std::string& line : Lines(run.out)) {
    // Drops the time stamp and its separator: 8 characters of time and 3 of \" | \" make 11.
    if (line.find("For level") != std::string::npos) results.push_back(line.substr(11));
  }
  // Every result line is an improvement; programs that took a file by a tie
  // are journaled too, without a line.
  std::vector<CJournalEntry> improvements;
  for (const CJournalEntry& e : entries) {
    if (e.improved) improvements.push_back(e);
  }
  // The loop below pairs entry and line by index, so the counts must agree first. The pairing also
  // requires the journal and the output to be in the same order, even with two threads.
  ASSERT_EQ(improvements.size(), results.size());
  for (std::size_t i = 0; i < improvements.size(); ++i) {
    const CJournalEntry& e = improvements[i];
    char expected[200];
    // The widths are part of the expected text: a size of 9 is padded to two places and a score of
    // 249 to four.
    std::snprintf(expected, sizeof expected, " solution of %2d size. Score improved from %4d to %4d", e.size,
                  e.previous, e.score);
    EXPECT_EQ(results[i].substr(results[i].size() - std::strlen(expected)), expected) << results[i];
    EXPECT_EQ(results[i].rfind("For level " + e.level + " found ", 0), 0u) << results[i];
    EXPECT_GT(e.ordinal, 0);
  }
  // The last entry of each level is its solution file's program.
  for (const char* tag : {"field", "corridor", "rooms", "traps", "stairs", "free"}) {
    // Points into entries, which must not change while the pointer is in use. It stays null if a
    // level has no entry at all, which the check after the loop reports.
    const CJournalEntry* last = nullptr;
    for (const CJournalEntry& e : entries) {
      if (e.level == tag) last = &e;
    }
    ASSERT_NE(last, nullptr) << tag;
    // The first three lines of a solution file are the score, the body and the main part. Ties
    // count here too, so the last entry is sought among all entries, not only the improvements.
    const std::vector<std::string> file = Lines(zt::ReadFile(LastDir().File(std::string(tag) + ".sol.txt")));
    EXPECT_EQ(file[0], std::to_string(last->score));
    EXPECT_EQ(file[1], last->body);
    EXPECT_EQ(file[2], last->main);
  }
}

TEST_F(ProgramTest, LiveModeRedrawsOneLineOnATerminalAndLeavesStandardOutputAsItWas) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command";
  const zt::CRunResult never = RunFresh("--progress never", 1, 13);
  ASSERT_EQ(never.status, 0);
  // RunFresh would send standard error to a file, and the live line needs a terminal, so the
  // directory is set up by hand and the command is built here.
  zt::CTempDir* dir = new zt::CTempDir;
  dirs_.emplace_back(dir);
  CopyExamples(*dir, 13);
  // Standard error is the pseudo-terminal of script, standard output a file.
  const std::string inner = "cd " + dir->path() + " && OMP_NUM_THREADS=1 " + ZORBEL_BINARY + " > out.txt";
  // The -e option makes script return the exit status of the command it runs, so the check below
  // sees a failure of the program; -f flushes the log as it is written.
  const std::string command = "script -qfec " + Quote(inner) + " " + Quote(dir->File("tty.txt")) + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(zt::MaskTimeStamps(zt::ReadFile(dir->File("out.txt"))), zt::MaskTimeStamps(never.out));
  std::string tty = zt::ReadFile(dir->File("tty.txt"));
  // Some versions of script frame the log with a line before and after.
  if (tty.rfind("Script started", 0) == 0) tty.erase(0, tty.find('\n') + 1);
  if (tty.find("\nScript done") != std::string::npos) tty.erase(tty.find("\nScript done"));
  // One line redrawn in place and cleared at the end: no line end at all.
  EXPECT_EQ(tty.find('\n'), std::string::npos) << tty;
  EXPECT_NE(tty.find("\rsize "), std::string::npos) << tty;
  EXPECT_NE(tty.find(" cand/s | elapsed "), std::string::npos) << tty;
  ASSERT_GE(tty.size(), 4u);
  // These 4 bytes are a carriage return and the escape sequence that erases to the end of the
  // line, so the terminal is left with an empty line.
  EXPECT_EQ(tty.substr(tty.size() - 4), "\r\x1b[K");
}

TEST_F(ProgramTest, AStopBySignalPrintsTheSummaryOfWhatWasDone) {
  zt::CTempDir* dir = new zt::CTempDir;
  dirs_.emplace_back(dir);
  CopyExamples(*dir, 15);
  // The test forks by itself because it needs the process id of the program to send it a signal;
  // std::system would give only the final status.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit on each failure, so it does not return into the test code or
    // flush output buffers copied from the parent. 120 and 121 differ from the expected 130, so
    // either one shows up as a failed check.
    if (chdir(dir->path().c_str()) != 0) _exit(120);
    const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    setenv("OMP_NUM_THREADS", "1", 1);
    // Returns only when the program could not be started; on success the new program takes over
    // this process, with its output already redirected.
    execl(ZORBEL_BINARY, ZORBEL_BINARY, "--stats-json", "s.json", static_cast<char*>(nullptr));
    _exit(121);
  }
  // Wait for the banner of size 12, well inside the run.
  for (int i = 0; i < 600 && zt::ReadFile(dir->File(".stdout")).find("Testing 12") == std::string::npos; ++i) {
    // Polls the output at most 600 times with 10 ms between, about 6 seconds plus the reading. The
    // signal is sent after that even if the banner did not appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGINT);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw));
  // 130 is 128 + 2, the usual shell code for an end by SIGINT. The program must return it through
  // a normal exit, having printed its summary, and not die of the signal.
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  const std::string err = zt::ReadFile(dir->File(".stderr"));
  // The summary comes first on standard error although --stats was not given.
  EXPECT_EQ(err.rfind("mpZorbel: summary (stopped by signal 2)\n", 0), 0u) << err;
  EXPECT_NE(err.find("\nmpZorbel: stopped by signal 2;"), std::string::npos) << err;
  const nlohmann::json json = nlohmann::json::parse(zt::ReadFile(dir->File("s.json")));
  EXPECT_EQ(json["stopSignal"], 2);
  ASSERT_FALSE(json["sizes"].empty());
  // The candidates of a size are its full count, also for the size in progress, while evaluated
  // covers only the work done, so the last size must show fewer evaluated.
  EXPECT_LT(json["sizes"].back()["evaluated"].get<long long>(), json["sizes"].back()["candidates"].get<long long>());
  // Adds the full counts of the sizes that were begun. The total of the JSON counts only as far as
  // the run got, so it must be lower.
  long long started = 0;
  for (const auto& size : json["sizes"]) started += size["candidates"].get<long long>();
  EXPECT_LT(json["total"]["candidates"].get<long long>(), started);  // the last size was cut short
}

}  // namespace
