// Shared fixtures: temporary directories, level files, running the real
// program, resetting the process-wide settings between tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/worker.h"

namespace zt {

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
// Runs the mpZorbel binary in dir with OMP_NUM_THREADS=threads.
CRunResult RunProgram(const std::string& dir, int threads = 1);

// Replaces every HH:MM:SS time stamp by "TT:TT:TT".
std::string MaskTimeStamps(const std::string& text);

// Clears g_Settings, g_Levels and the candidate hook.
void ResetGlobals();

struct CWorkerDeleter {
  void operator()(CSearchWorker* w) const { DestroyWorker(w); }
};
using CWorkerPtr = std::unique_ptr<CSearchWorker, CWorkerDeleter>;
// A worker sized for the current g_Settings, as thread 0 of threadCount.
CWorkerPtr MakeWorker(int threadIndex = 0, int threadCount = 1);

// Codes from letters l r s X, and back.
std::vector<unsigned char> Codes(const std::string& letters);
std::string Letters(const unsigned char* codes, int length);

}  // namespace zt
