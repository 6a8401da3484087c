// Running the program the way a cluster does: with a command line and an
// environment, in a folder that holds a copy of the example configuration.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zt {

inline std::string Binary() { return std::string("'") + ZORBEL_BINARY + "'"; }

// The example levels, searched up to maxSize: a fraction of a second.
inline const char* const kExampleLevels[] = {"corridor", "field", "free", "rooms", "stairs", "traps"};

inline void WriteExampleRun(const std::string& dir, int maxSize, int computers = 1, int computerId = 0) {
  CConfigSpec config;
  config.maxProgramSize = maxSize;
  config.computersCount = computers;
  config.computerId = computerId;
  for (const char* tag : kExampleLevels) {
    config.levels.push_back({tag, std::string(tag) + ".txt", std::string(tag) + ".sol.txt"});
    WriteFile(dir + "/" + tag + ".txt", ReadFile(std::string(ZORBEL_EXAMPLES_DIR) + "/" + tag + ".txt"));
  }
  WriteFile(dir + "/mpZorbel.cfg", ConfigText(config));
}

// The first line of every example level's solution file ("-" when absent).
inline std::vector<std::string> FinalScores(const std::string& dir) {
  std::vector<std::string> scores;
  for (const char* tag : kExampleLevels) {
    const std::string path = dir + "/" + tag + ".sol.txt";
    scores.push_back(FileExists(path) ? ReadFile(path).substr(0, ReadFile(path).find('\n')) : "-");
  }
  return scores;
}

// Every example level's solution file in dir is, byte for byte, the one in
// reference.
inline void ExpectSameSolutionFiles(const std::string& dir, const std::string& reference) {
  for (const char* tag : kExampleLevels) {
    const std::string name = std::string("/") + tag + ".sol.txt";
    EXPECT_EQ(ReadFile(dir + name), ReadFile(reference + name)) << tag;
  }
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The "mpZorbel: computer I of N: ..." line of --stats (after a launcher's
// tag, if any), or "".
inline std::string CountersOf(const std::string& err, int id, int count) {
  const std::string head = "mpZorbel: computer " + std::to_string(id) + " of " + std::to_string(count) + ": ";
  for (const std::string& line : Lines(err)) {
    const std::size_t at = line.find(head);
    if (at != std::string::npos) return line.substr(at + head.size());
  }
  return "";
}

}  // namespace zt
