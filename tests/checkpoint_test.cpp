// The checkpoint is read back from a file anyone may have edited, cut short
// or converted: every field is checked, each against the others and
// against the candidate counts, and the checksum tells an edited file from
// one this program wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/crc32c.h"
#include "core/settings.h"
#include "commands/checkpoint.h"
#include "commands/progress.h"
#include "test_support.h"

namespace {

// A search still under way: size 14 is not past the maximum of 15. The second level name holds a
// backslash and a line break, so writing and reading it back also covers the escaping of names.
CCheckpoint Sample() {
  CCheckpoint c;
  c.computersCount = 3;
  c.computerId = 2;
  c.maxParamASize = 8;
  c.maxParamBSize = 7;
  c.maxParamCSize = 6;
  c.prefix = true;
  c.maximumDepth = 200;
  c.levels = {"field", "a\\b\nc", "rooms"};
  c.maxProgramSize = 15;
  c.size = 14;
  c.done = 4007150;
  c.seconds = 1.7;
  return c;
}

// Accepted text gives an empty reason. The refusal cases below all expect some words, so a
// checkpoint accepted by mistake fails there too.
std::string ReasonOf(const std::string& text) {
  CCheckpoint c;
  std::string reason;
  return ParseCheckpoint(text, &c, &reason) ? "" : reason;
}

TEST(CheckpointTest, Crc32cIsTheCastagnoliChecksum) {
  // 0xe3069283 is the published check value of CRC-32C for these nine digits.
  EXPECT_EQ(Crc32c("123456789"), 0xe3069283u);
  EXPECT_EQ(Crc32c(""), 0u);
  // Passing an earlier checksum as the second argument continues it, so 12345 followed by 6789
  // must give the value of the whole string.
  EXPECT_EQ(Crc32c("6789", Crc32c("12345")), 0xe3069283u);
}

TEST(CheckpointTest, WhatIsWrittenReadsBackTheSameWithEitherLineEnd) {
  const std::string text = CheckpointText(Sample());
  ASSERT_EQ(text.rfind("mpZorbel checkpoint 2\n", 0), 0u) << text;
  std::string crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // The third form lacks the last line end. The CRLF form still carries the checksum of the plain
  // text, so accepting it means that the kind of line end does not count towards the checksum.
  for (const std::string& form : {text, crlf, text.substr(0, text.size() - 1)}) {
    CCheckpoint c;
    std::string reason;
    ASSERT_TRUE(ParseCheckpoint(form, &c, &reason)) << reason;
    // Writing the parsed checkpoint again compares all the written fields at once, and shows that
    // the output does not depend on the form that was read.
    EXPECT_EQ(CheckpointText(c), text);
  }
}

// A checkpoint of the earlier format, which had no checksum, still resumes.
TEST(CheckpointTest, VersionOneWithoutChecksumIsRead) {
  std::string text = zt::Replaced(CheckpointText(Sample()), "checkpoint 2", "checkpoint 1");
  // The checksum line is the last one, so erasing from its start to the end of the text removes
  // nothing else.
  text.erase(text.rfind("crc32c "));
  CCheckpoint c;
  std::string reason;
  ASSERT_TRUE(ParseCheckpoint(text, &c, &reason)) << reason;
  EXPECT_EQ(c.done, 4007150);
  EXPECT_EQ(c.levels[1], "a\\b\nc");
}

TEST(CheckpointTest, EditedDamagedOrOutOfRangeCheckpointsAreRefusedWithTheLine) {
  const std::string good = CheckpointText(Sample());
  const struct {
    const char* name;
    std::string text;
    // Some words of the message, found anywhere in it, so that a case can leave out the rest of a
    // long one.
    const char* reason;
  } cases[] = {
      {"empty", "", "empty file"},
      {"no checkpoint", "hello\n", "line 1: not a checkpoint"},
      {"later version", zt::Replaced(good, "checkpoint 2", "checkpoint 3"),
       "line 1: checkpoint version 3; this program reads versions 1 to 2"},
      {"version with a space", zt::Replaced(good, "checkpoint 2", "checkpoint  2"), "line 1: checkpoint version  2;"},
      {"edited, not re-signed", zt::Replaced(good, "done 4007150", "done 4007151"), "line 22: the checksum"},
      {"cut short", good.substr(0, good.find("done ")), "no 'done' line"},
      {"checksum line lost", good.substr(0, good.rfind("crc32c")), "no 'crc32c' line at the end"},
      {"text after the checksum", good + "done 5\n", "line 23: text after the checksum line"},
      {"computers wraps", zt::ResignedCheckpoint(zt::Replaced(good, "computers 3", "computers 4294967297")),
       "line 6: computers '4294967297' is not a whole number from -2147483648 to 2147483647"},
      {"seconds nan", zt::ResignedCheckpoint(zt::Replaced(good, "seconds 1.7", "seconds nan")), "line 21: seconds 'nan'"},
      {"seconds inf", zt::ResignedCheckpoint(zt::Replaced(good, "seconds 1.7", "seconds inf")), "seconds 'inf'"},
      {"seconds exponent", zt::ResignedCheckpoint(zt::Replaced(good, "seconds 1.7", "seconds 1e999")), "seconds '1e999'"},
      {"seconds too many", zt::ResignedCheckpoint(zt::Replaced(good, "seconds 1.7", "seconds 9999999999999")), "seconds '9999"},
      {"seconds negative", zt::ResignedCheckpoint(zt::Replaced(good, "seconds 1.7", "seconds -1")), "seconds '-1'"},
      {"done negative", zt::ResignedCheckpoint(zt::Replaced(good, "done 4007150", "done -1")), "line 19: done '-1'"},
      {"done with a plus", zt::ResignedCheckpoint(zt::Replaced(good, "done 4007150", "done +4007150")), "done '+4007150'"},
      {"done in hex", zt::ResignedCheckpoint(zt::Replaced(good, "done 4007150", "done 0x10")), "done '0x10'"},
      {"done with a blank", zt::ResignedCheckpoint(zt::Replaced(good, "done 4007150", "done  4007150")), "done ' 4007150'"},
      {"size below 7", zt::ResignedCheckpoint(zt::Replaced(good, "size 14", "size 6")), "line 18: size '6'"},
      {"prefix 2", zt::ResignedCheckpoint(zt::Replaced(good, "prefix 1", "prefix 2")), "prefix '2' is not a whole number from 0 to 1"},
      {"a second size", zt::ResignedCheckpoint(zt::Replaced(good, "size 14\n", "size 14\nsize 9\n")), "line 19: a second 'size' line"},
      {"unknown key", zt::ResignedCheckpoint(zt::Replaced(good, "size 14\n", "sise 14\n")), "line 18: unknown key 'sise'"},
      {"no value", zt::ResignedCheckpoint(zt::Replaced(good, "size 14\n", "size\n")), "line 18: no value after 'size'"},
      {"a level too many", zt::ResignedCheckpoint(zt::Replaced(good, "levels 3", "levels 4")), "names 3 levels but says 4"},
      {"finished before the end", zt::ResignedCheckpoint(zt::Replaced(good, "finished 0", "finished 1")),
       "it says finished, but size 14 is not past max-size 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = ReasonOf(c.text);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// All three part limits 2 with a prefix: 2, 41, 239, 671 and 807 candidates
// in sizes 7 to 11, none in 12 or later; MaxProgramSize 14.
TEST(CheckpointTest, ThePlaceMustLieWithinItsSizeAndItsSearch) {
  ASSERT_TRUE(zt::UseSmallCountedSearch());
  // The plan is made from g_Settings, so the small search has to be set up before it.
  const CSequencePlan plan(g_Settings);
  const struct {
    // done counts from the start of the whole search, and the sizes 7 to 11 end at 2, 43, 282, 953
    // and 1760. A place is sound from the end of the size before it up to its own end, both
    // included: size 8 takes 2 to 43, so 42 is one too few for size 9.
    std::int64_t size, done;
    std::int32_t maxSize;
    // Compared as a whole, unlike the reasons in the test above.
    const char* problem;  // "" when the place is sound
  } cases[] = {
      {7, 0, 14, ""},
      {8, 2, 14, ""},
      {8, 43, 14, ""},    // size 8 evaluated to its end, not yet left
      {12, 1760, 14, ""},  // an empty size, after all candidates
      {15, 1760, 14, ""},  // finished
      {16, 1760, 20, ""},  // a longer run's place: nothing is left here
      {7, 3, 14, "done 3 lies beyond size 7, whose candidates end at 2"},
      {9, 42, 14, "done 42 lies before size 9, whose candidates begin after 43"},
      {7, 4000000, 14, "done 4000000 lies beyond the last candidate of max-size 14 (1760)"},
      {10, 300, 9, "done 300 lies beyond the last candidate of max-size 9 (282)"},
      {20, 100, 19, "size 20 lies beyond MaxProgramSize 14, but done 100 lies before its last candidate (1760)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " done " + std::to_string(c.done));
    // Sample's part limits of 8, 7 and 6 differ from those of the small search, yet sound places
    // report no problem: the results rest on the place and the two maximum sizes.
    CCheckpoint checkpoint = Sample();
    checkpoint.size = c.size;
    checkpoint.done = c.done;
    checkpoint.maxProgramSize = c.maxSize;
    // The 14 is the MaxProgramSize of the current run; the checkpoint carries its own in
    // maxProgramSize, and the two differ in the cases with 20, 9 and 19.
    EXPECT_EQ(CheckpointProgressProblem(checkpoint, plan, 14), c.problem);
  }
  // Failed EXPECT checks do not leave the test, so the small search is also cleared away after a
  // failing case and does not reach later tests in the process.
  zt::ResetGlobals();
}

}  // namespace
