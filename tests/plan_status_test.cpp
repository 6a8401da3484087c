// Seeing a long run: the history of sizes in the checkpoint, `status` on a
// run that finished, stopped, resumed or was split over computers, and
// `plan` before a run, through the real program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "commands/checkpoint.h"
#include "commands/options.h"
#include "commands/status_command.h"
#include "test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Candidates of sizes 7 to 13 with the part limits 8 and a prefix allowed.
const std::uint64_t kSizeCounts[] = {2, 59, 756, 6240, 39630, 213785, 1037638};

// Two levels that stay open, so that every size walks its candidates: a
// column of targets and the same with a trap across it, each with one more
// target walled in a corner.
void WriteSearch(const std::string& dir, int maxSize, const std::string& name = "mpZorbel.cfg") {
  // The targets stand on the odd row indexes 1 to 23 of column 12, twelve in all, and the walled
  // corner makes thirteen. Tests that read the target count of a level depend on this number.
  std::vector<std::string> board = zt::EmptyBoard();
  for (int row = 2; row <= 24; row += 2) board[row - 1][12] = 'o';
  board[0][0] = 'o';
  board[0][1] = board[1][0] = '#';
  board[24][12] = 'u';
  zt::WriteFile(dir + "/column.txt", zt::LevelText(board, 1000, 20));
  // Row index 6 is even, so the trap lands between two targets and replaces none: both levels keep
  // thirteen. The same board is reused, so this must come after the first level is written.
  board[6][12] = 'x';
  zt::WriteFile(dir + "/trapped.txt", zt::LevelText(board, 1000, 20));
  zt::CConfigSpec config;
  config.maxProgramSize = maxSize;
  config.levels = {{"column", "column.txt", "column.sol"}, {"trapped", "trapped.txt", "trapped.sol"}};
  zt::WriteFile(dir + "/" + name, zt::ConfigText(config));
}

// A parse failure is recorded without ending the test, because the function has to return a value.
// The program's output and error text go into the message, and the caller goes on with an empty
// object.
nlohmann::json Json(const zt::CRunResult& result) {
  try {
    return nlohmann::json::parse(result.out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what() << "\n" << result.out << result.err;
    return nlohmann::json::object();
  }
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failed read the test goes on with whatever the checkpoint then holds, and the reason is in the
// log.
CCheckpoint Read(const std::string& path) {
  CCheckpoint checkpoint;
  std::string reason;
  EXPECT_TRUE(ReadCheckpoint(path, &checkpoint, &reason)) << reason;
  return checkpoint;
}

// The part limits 8, a prefix allowed, one computer.
CSettings EightsUpTo(int maxSize) {
  CSettings settings;
  settings.computersCount = 1;
  settings.maxProgramSize = maxSize;
  settings.maxParamASize = settings.maxParamBSize = settings.maxParamCSize = 8;
  settings.maxParamDSize = 1;
  settings.maximumDepth = 200;
  return settings;
}

TEST(SizeHistory, RoundTripsAndRefusesBrokenLines) {
  // The numbers agree with each other: sizes 7 and 8 hold 2 + 59 = 61 candidates, which is `done`,
  // and the search stands at size 9. The history adds up to 1.375 of the 2.5 seconds, so the rest
  // belongs to the unfinished size.
  CCheckpoint c = CheckpointFor(EightsUpTo(9), {"a"});
  c.size = 9;
  c.done = 61;
  c.seconds = 2.5;
  c.history = {{7, 2, 0.25, 1798233120}, {8, 59, 1.125, 1798233121}};
  const std::string text = CheckpointText(c);
  // Seconds are written with three decimals. The values 0.250 and 1.125 are exact in binary too,
  // so the round trip below can compare them without a tolerance.
  EXPECT_TRUE(Contains(text, "sized 7 2 0.250 2026-12-25T21:12:00Z\nsized 8 59 1.125 2026-12-25T21:12:01Z\n")) << text;
  CCheckpoint back;
  std::string reason;
  ASSERT_TRUE(ParseCheckpoint(text, &back, &reason)) << reason;
  ASSERT_EQ(back.history.size(), 2u);
  EXPECT_EQ(back.history[1].size, 8);
  EXPECT_EQ(back.history[1].candidates, 59u);
  EXPECT_DOUBLE_EQ(back.history[1].seconds, 1.125);
  EXPECT_EQ(back.history[1].ended, 1798233121);
  EXPECT_DOUBLE_EQ(HistorySeconds(back), 1.375);

  // A checkpoint of before the history is still read, with none.
  const std::string old = zt::ResignedCheckpoint(text.substr(0, text.find("sized")));
  ASSERT_TRUE(ParseCheckpoint(old, &back, &reason)) << reason;
  // `back` still held two entries from the parse before, so an empty history also shows that
  // parsing replaces the old content instead of adding to it.
  EXPECT_TRUE(back.history.empty());

  // Each line is added after a valid line for size 7, in a checkpoint whose search is at size 9.
  // That is why a second size 7 breaks the order, and why size 9 cannot be done yet. The expected
  // text is only a part of the reason.
  const struct {
    const char* line;
    const char* why;
  } broken[] = {
      {"sized 8 59 1.0", "sized SIZE CANDIDATES SECONDS ENDED"},
      {"sized 8 59 1.0 2026-12-25T21:12:01Z more", "sized SIZE CANDIDATES SECONDS ENDED"},
      {"sized 6 59 1.0 2026-12-25T21:12:01Z", "not a size from 7 on"},
      {"sized 8 -1 1.0 2026-12-25T21:12:01Z", "not a count"},
      {"sized 8 59 nan 2026-12-25T21:12:01Z", "not a time"},
      {"sized 8 59 1.0 2026-02-31T21:12:01Z", "not a UTC time"},
      {"sized 8 59 1.0 21:12:01", "not a UTC time"},
      {"sized 7 59 1.0 2026-12-25T21:12:01Z", "size 7 is done after size 7"},
      {"sized 9 59 1.0 2026-12-25T21:12:01Z", "size 9 is done but the search is at size 9"},
  };
  // Cutting before the second history line keeps the valid one for size 7, which the order cases
  // need as their predecessor.
  const std::string head = text.substr(0, text.find("sized 8"));
  for (const auto& item : broken) {
    // The text was edited, so it goes through the helper before parsing. The check on the reason
    // then proves that the history line itself was refused, and not some other part of the
    // checkpoint.
    EXPECT_FALSE(ParseCheckpoint(zt::ResignedCheckpoint(head + item.line + "\n"), &back, &reason)) << item.line;
    EXPECT_TRUE(Contains(reason, item.why)) << item.line << ": " << reason;
  }
}

TEST(SizeHistory, DurationsOfTheBudget) {
  // A bare number counts as seconds, and units add up: 1h30m is 3600 + 1800 = 5400. Once a unit
  // has been used, a trailing number without one is refused, as in 1h30. Zero serves as the mark
  // for refusal because a duration of zero is itself refused.
  const struct {
    const char* text;
    double seconds;  // 0: refused
  } cases[] = {{"8h", 28800}, {"90m", 5400}, {"1h30m", 5400}, {"2d", 172800}, {"45s", 45}, {"3600", 3600},
               {"1.5h", 5400}, {"", 0},      {"h", 0},        {"1h30", 0},  {"-1h", 0}, {"8 h", 0},
               {"0", 0},      {"1w", 0}};
  for (const auto& item : cases) {
    double seconds = 0;
    EXPECT_EQ(ParseDuration(item.text, &seconds), item.seconds > 0) << item.text;
    if (item.seconds > 0) {
      EXPECT_DOUBLE_EQ(seconds, item.seconds) << item.text;
    }
  }
}

TEST(SizeHistory, ProgressOfACheckpointFromItsOrdinal) {
  // The settings say one computer while the checkpoint says two. The halved shares expected below
  // therefore come from the split stored in the checkpoint.
  const CSettings settings = EightsUpTo(12);
  CCheckpoint c = CheckpointFor(settings, {});
  c.computersCount = 2;
  c.computerId = 1;
  // A quarter into size 11 (39630 candidates from ordinal 7058 on), 10 s
  // into it after 7 to 10 took 5 s.
  c.size = 11;
  // The integer division gives 9907, so `done` is 16964. This counts the ordinals of the whole
  // search, not only those of this computer, and 9907 of 39630 is 24.9987 percent, hence the
  // tolerance below.
  c.done = 7057 + 39630 / 4;
  c.seconds = 15;
  // The history counts only this computer's share, the odd ordinals: 1 of size 7's 2, 30 of size
  // 8's 59, 378 of 756 and 3120 of 6240. Its times add up to 5 s, which leaves 10 of the 15 s for
  // size 11.
  c.history = {{7, 1, 1, 0}, {8, 30, 1, 0}, {9, 378, 1, 0}, {10, 3120, 2, 0}};
  CSizeInProgress p;
  ASSERT_TRUE(DescribeProgress(c, settings, &p));
  EXPECT_EQ(p.size, 11);
  EXPECT_NEAR(p.percent, 25.0, 0.01);
  // Computer 1 of 2 holds the odd ordinals: 4953 of the 9907 from 7058.
  EXPECT_EQ(p.shareCount, 19815u);
  EXPECT_EQ(p.shareDone, 4953u);
  EXPECT_DOUBLE_EQ(p.seconds, 10);
  // The rate uses the computer's own share, 4953 candidates in 10 s. The 14862 that remain of its
  // 19815 then need about 30 s.
  EXPECT_DOUBLE_EQ(p.rate, 495.3);
  EXPECT_NEAR(p.left, (19815.0 - 4953) / 495.3, 1e-9);
  EXPECT_EQ(p.nextSize, 12);
  EXPECT_FALSE(p.nextBeyond);
  EXPECT_EQ(p.nextShare, 106892u);  // the odd ordinals of 46688 to 260472
  EXPECT_NEAR(p.nextSeconds, p.nextShare / 495.3, 1e-9);

  // Finished: the next size is past MaxProgramSize, at the last size's rate.
  c.finished = true;
  // A finished search stands one past the largest size, 13 after 12, and `done` is the sum of the
  // counts of sizes 7 to 12.
  c.size = 13;
  c.done = 260472;
  c.history.push_back({11, 19815, 10, 0});
  c.history.push_back({12, 106892, 50, 0});
  ASSERT_TRUE(DescribeProgress(c, settings, &p));
  EXPECT_EQ(p.nextSize, 13);
  EXPECT_TRUE(p.nextBeyond);
  // The expected rate is that of the last history entry, 106892 in 50 s or about 2138 a second.
  // `c.seconds` is still 15 here, less than the history's sum of 65, so a rate taken from it would
  // fail.
  EXPECT_NEAR(p.nextSeconds, static_cast<double>(p.nextShare) / (106892.0 / 50), 1e-6);
}

// Googletest makes a new fixture object for each test, so each one starts in its own temporary
// folder. Programs run from there, which is why the tests can use relative paths as arguments.
class StatusTest : public ::testing::Test {
 protected:
  zt::CRunResult Run(const std::vector<std::string>& args, int threads = 1) {
    return zt::RunProgramWith(dir_.path(), args, threads);
  }
  zt::CTempDir dir_;
};

TEST_F(StatusTest, AFinishedRunKeepsEverySizeAndVerifiesItsFiles) {
  WriteSearch(dir_.path(), 12);
  ASSERT_EQ(Run({"-t", "2"}).status, 0);
  const CCheckpoint c = Read(dir_.File("mpZorbel.checkpoint"));
  ASSERT_EQ(c.history.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c.history[i].size, static_cast<std::int64_t>(7 + i));
    // One computer holds every ordinal, so each history entry has the full count of its size. In a
    // split it would be only the share.
    EXPECT_EQ(c.history[i].candidates, kSizeCounts[i]);
  }
  EXPECT_NEAR(HistorySeconds(c), c.seconds, 0.1);

  const zt::CRunResult text = Run({"status"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "computer 0 of 1: finished")) << text.out;
  EXPECT_TRUE(Contains(text.out, "next: size 13 (beyond MaxProgramSize), 1037638 candidates")) << text.out;
  const nlohmann::json j = Json(Run({"status", "--json"}));
  ASSERT_EQ(j["levels"].size(), 2u);
  for (const auto& level : j["levels"]) {
    EXPECT_EQ(level["file"], "ok");
    EXPECT_EQ(level["targets"], 13);
    EXPECT_FALSE(level["solved"].get<bool>());
  }
  ASSERT_EQ(j["checkpoints"].size(), 1u);
  EXPECT_EQ(j["checkpoints"][0]["state"], "finished");
  EXPECT_EQ(j["checkpoints"][0]["history"].size(), 6u);
  EXPECT_TRUE(j["problems"].empty());

  // A solution file spoiled: status still reads everything and says so.
  const std::string file = zt::ReadFile(dir_.File("column.sol"));
  // Only the first line is replaced: the substring starts at its newline, so the rest of the
  // solution stays as the run wrote it. The exit status stays 0, unlike for a missing checkpoint,
  // which gives 1.
  zt::WriteFile(dir_.File("column.sol"), "9999" + file.substr(file.find('\n')));
  const zt::CRunResult spoiled = Run({"status"});
  EXPECT_EQ(spoiled.status, 0);
  EXPECT_TRUE(Contains(spoiled.out, "score differs")) << spoiled.out;
}

TEST_F(StatusTest, StoppedAndResumedTheHistoryHoldsEachSizeOnce) {
  WriteSearch(dir_.path(), 13);
  // Stopped by a signal as soon as a checkpoint is past size 9, then resumed.
  const std::string checkpoint = dir_.File("mpZorbel.checkpoint");
  // The program is started by hand because the test needs its pid to look at it and signal it
  // while it runs. The child leaves through `_exit` if a step fails, so that it does not run the
  // test program's exit handlers or flush its copied buffers.
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(120);
    if (!freopen("/dev/null", "w", stdout) || !freopen((dir_.path() + "/err.txt").c_str(), "w", stderr)) _exit(122);
    setenv("OMP_NUM_THREADS", "1", 1);
    execl(zt::ProgramPath(), zt::ProgramPath(), "--checkpoint-every", "0.02", static_cast<char*>(nullptr));
    _exit(121);
  }
  bool past = false;
  // Reads fail until the first checkpoint exists, which just means another round. Three history
  // entries mean that sizes 7, 8 and 9 are done. The sleeps alone allow at least 60 s before the
  // loop gives up.
  for (int i = 0; i < 30000 && !past; ++i) {
    CCheckpoint c;
    std::string reason;
    past = ReadCheckpoint(checkpoint, &c, &reason) && c.history.size() >= 3;
    if (!past) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // While the run goes on, status names it as the holder of its files.
  const nlohmann::json running = Json(Run({"status", "--json"}));
  int status = 0;
  // This check must follow the status call: a child that is still alive now was alive during that
  // call too, so the expectations hold. If it has already ended, they are skipped.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    EXPECT_TRUE(running["checkpoints"][0]["running"].get<bool>()) << running.dump();
    EXPECT_EQ(running["checkpoints"][0]["holder"]["pid"], pid);
  }
  kill(pid, SIGINT);
  // Waiting until the process has ended makes the checkpoint read below its last one. The
  // assertion on `past` comes only after this, so that a failure does not leave the child running.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(past);
  const CCheckpoint stopped = Read(checkpoint);
  // The run may reach its end before the signal does. There is then nothing to resume, and only
  // the checks on the finished history apply.
  if (!stopped.finished) {
    const nlohmann::json j = Json(Run({"status", "--json"}));
    EXPECT_EQ(j["checkpoints"][0]["state"], "in progress");
    EXPECT_FALSE(j["checkpoints"][0]["running"].get<bool>());
    EXPECT_EQ(j["checkpoints"][0]["progress"]["size"], stopped.size);
    EXPECT_GE(j["checkpoints"][0]["progress"]["percent"].get<double>(), 0.0);
    EXPECT_LT(j["checkpoints"][0]["progress"]["percent"].get<double>(), 100.0);
    ASSERT_EQ(Run({"--resume"}).status, 0);
  }
  const CCheckpoint c = Read(checkpoint);
  EXPECT_TRUE(c.finished);
  // Sizes 7 to 13 give seven entries. A size counted again after the resume would add an entry or
  // change a candidate count.
  ASSERT_EQ(c.history.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(c.history[i].size, static_cast<std::int64_t>(7 + i));
    EXPECT_EQ(c.history[i].candidates, kSizeCounts[i]);
    EXPECT_GE(c.history[i].seconds, 0);
  }
  // The time of the size the stop fell in counts both runs.
  EXPECT_NEAR(HistorySeconds(c), c.seconds, 0.1);
}

TEST_F(StatusTest, ASplitNamesEveryComputerAndWhetherItCanBeMerged) {
  // Each computer gets a folder of its own with the same search, so that the two runs do not share
  // one checkpoint file.
  for (const char* run : {"run-0", "run-1"}) {
    ASSERT_EQ(mkdir(dir_.File(run).c_str(), 0755), 0);
    WriteSearch(dir_.File(run), 11);
  }
  WriteSearch(dir_.path(), 11);
  ASSERT_EQ(Run({"-c", "run-0/mpZorbel.cfg", "--computers", "3", "--computer-id", "0"}).status, 0);
  // The folder run-1 holds computer 2, not computer 1, so the missing one lies in the middle of
  // the split. Status has to go by the id in the checkpoint and not by the order of the folders.
  ASSERT_EQ(Run({"-c", "run-1/mpZorbel.cfg", "--computers", "3", "--computer-id", "2"}).status, 0);
  const zt::CRunResult text = Run({"status", "run-0", "run-1"});
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(Contains(text.out, "split: 2 of 3 computers finished, 1 missing: do not merge yet")) << text.out;
  EXPECT_TRUE(Contains(text.out, "       1  missing")) << text.out;
  EXPECT_TRUE(Contains(text.err, "1 of 3 computers have no checkpoint here")) << text.err;
  // Computer 2 of 3 holds ordinals 2, 5, 8, ...: 15562 of the 46687.
  const nlohmann::json j = Json(Run({"status", "--json", "run-0", "run-1"}));
  EXPECT_EQ(j["computers"], 3);
  EXPECT_EQ(j["finished"], 2);
  EXPECT_EQ(j["missing"], 1);
  std::uint64_t share = 0;
  for (const auto& size : j["checkpoints"][1]["history"]) share += size["candidates"].get<std::uint64_t>();
  EXPECT_EQ(share, 15562u);

  // A folder without a run, and no checkpoint at all.
  const zt::CRunResult none = Run({"status", "nowhere"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.err, "no checkpoint 'nowhere/mpZorbel.checkpoint'")) << none.err;
  EXPECT_TRUE(Contains(none.err, "no run has written one here yet")) << none.err;
}

TEST_F(StatusTest, ACheckpointOfAnotherSearchIsNamed) {
  WriteSearch(dir_.path(), 9);
  ASSERT_EQ(Run({"-t", "1"}).status, 0);
  std::string config = zt::ReadFile(dir_.File("mpZorbel.cfg"));
  // The 18 characters replaced are the whole attribute with its quotes. If the text were not
  // found, `replace` would throw, so the test cannot go on with an unchanged configuration.
  config.replace(config.find("MaximumDepth=\"200\""), 18, "MaximumDepth=\"150\"");
  zt::WriteFile(dir_.File("mpZorbel.cfg"), config);
  const zt::CRunResult result = Run({"status"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Contains(result.err, "belongs to another search: MaximumDepth is 150 here but 200")) << result.err;
}

TEST_F(StatusTest, PlanCountsEveryShareAndWritesNothing) {
  WriteSearch(dir_.path(), 11);
  // Taken before the first plan and compared after each of them, so a checkpoint or solution file
  // left behind by the calibration would show.
  const std::vector<std::string> before = zt::Listing(dir_.path());
  // Long enough a calibration for the whole search on any machine: every
  // time is then measured.
  const zt::CRunResult result =
      Run({"plan", "--json", "--calibrate", "600", "--computers", "3", "--computer-id", "2"}, 2);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(zt::Listing(dir_.path()), before);
  const nlohmann::json j = Json(result);
  EXPECT_EQ(j["threads"], 2);
  EXPECT_EQ(j["computers"], 3);
  EXPECT_TRUE(j["calibration"]["complete"].get<bool>());
  std::uint64_t all = 0, own = 0;
  for (const auto& size : j["sizes"]) {
    const std::int64_t s = size["size"];
    // Sizes after the maximum are listed as well, but are left out of the sums and need not be
    // measured. Size 7 is the first entry of the counts, hence the offset.
    if (s <= 11) {
      EXPECT_EQ(size["candidates"], kSizeCounts[s - 7]) << s;
      EXPECT_TRUE(size["measured"].get<bool>()) << s;
      all += size["candidates"].get<std::uint64_t>();
      own += size["this_computer"].get<std::uint64_t>();
    } else {
      EXPECT_TRUE(size["beyond_max"].get<bool>());
    }
  }
  EXPECT_EQ(j["total"]["candidates"], all);
  EXPECT_EQ(all, 46687u);
  EXPECT_EQ(own, 15562u);
  ASSERT_EQ(j["per_computer"].size(), 3u);
  // The shares must cover the search without gap or overlap. By remainder of the ordinal by 3 they
  // are 15562, 15563 and 15562, together 46687.
  EXPECT_EQ(j["per_computer"][0]["candidates"].get<std::uint64_t>() +
                j["per_computer"][1]["candidates"].get<std::uint64_t>() +
                j["per_computer"][2]["candidates"].get<std::uint64_t>(),
            all);
  EXPECT_FALSE(j.contains("budget"));

  const zt::CRunResult text = Run({"plan", "--calibrate", "600"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(Contains(text.out, "it searched every size, so every time above is measured")) << text.out;
  EXPECT_EQ(zt::Listing(dir_.path()), before);

  // For a budget the calibration goes on past MaxProgramSize, for the
  // calibration's time: the sizes after 11 have counts and times.
  const nlohmann::json budget = Json(Run({"plan", "--json", "--calibrate", "1", "--budget", "1h"}));
  EXPECT_EQ(budget["budget"]["seconds"], 3600);
  EXPECT_FALSE(budget["calibration"]["complete"].get<bool>());
  // Index 5 is size 12, the first one past the maximum of 11. More than six entries means that at
  // least one further size follows it.
  ASSERT_GT(budget["sizes"].size(), 6u);
  EXPECT_EQ(budget["sizes"][5]["candidates"], 213785);
  EXPECT_TRUE(budget["sizes"][5]["beyond_max"].get<bool>());
  EXPECT_EQ(zt::Listing(dir_.path()), before);
}

TEST_F(StatusTest, PlanShowsTheWarningsAndRefusesWhatItCannotCount) {
  WriteSearch(dir_.path(), 9);
  std::string config = zt::ReadFile(dir_.File("mpZorbel.cfg"));
  // The added attribute is one the program does not know. It must be reported by name while the
  // plan still succeeds, whereas a budget that is not a duration ends with status 2.
  config.replace(config.find("<Simulator"), 10, "<Simulator Colour=\"red\"");
  zt::WriteFile(dir_.File("mpZorbel.cfg"), config);
  const zt::CRunResult result = Run({"plan", "--calibrate", "600"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(Contains(result.out, "warning: ")) << result.out;
  EXPECT_TRUE(Contains(result.out, "Colour")) << result.out;
  EXPECT_EQ(Run({"plan", "--budget", "soon"}).status, 2);

  // The 17 characters are again the whole attribute. With this limit at 1 no candidate is left to
  // count, which the plan reports as a result with status 0 and not as an error.
  config.replace(config.find("MaxParamBSize=\"8\""), 17, "MaxParamBSize=\"1\"");
  zt::WriteFile(dir_.File("mpZorbel.cfg"), config);
  const zt::CRunResult none = Run({"plan"});
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(Contains(none.out, "no candidate at all")) << none.out << none.err;
}

}  // namespace
