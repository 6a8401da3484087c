#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/settings.h"
#include "search/partition.h"

namespace zt {

CTempDir::CTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorbel-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

CTempDir::~CTempDir() {
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> EmptyBoard() { return std::vector<std::string>(25, std::string(25, '.')); }

std::string LevelText(const std::vector<std::string>& rows, int points, int maxsize) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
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

CRunResult RunProgram(const std::string& dir, int threads) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string command = "cd '" + dir + "' && OMP_NUM_THREADS=" + std::to_string(threads) +
                              " '" ZORBEL_BINARY "' >'" + out + "' 2>'" + err + "'";
  CRunResult result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

std::string MaskTimeStamps(const std::string& text) {
  std::string out = text;
  auto digit = [&](std::size_t at) { return out[at] >= '0' && out[at] <= '9'; };
  for (std::size_t at = 0; at + 11 <= out.size(); ++at) {
    if (digit(at) && digit(at + 1) && out[at + 2] == ':' && digit(at + 3) && digit(at + 4) &&
        out[at + 5] == ':' && digit(at + 6) && digit(at + 7) && out.compare(at + 8, 3, " | ") == 0) {
      out.replace(at, 8, "TT:TT:TT");
      at += 10;
    }
  }
  return out;
}

void ResetGlobals() {
  g_Settings = CSettings();
  g_Levels.clear();
  g_CandidateHook = nullptr;
}

CWorkerPtr MakeWorker(int threadIndex, int threadCount) {
  CWorkerPtr w(CreateWorker());
  if (!w) throw std::runtime_error("worker allocation failed");
  w->threadIndex = threadIndex;
  w->threadCount = threadCount;
  return w;
}

std::vector<unsigned char> Codes(const std::string& letters) {
  std::vector<unsigned char> codes;
  for (char ch : letters) {
    switch (ch) {
      case 'l': codes.push_back(0); break;
      case 'r': codes.push_back(1); break;
      case 's': codes.push_back(2); break;
      case 'X': codes.push_back(3); break;
      default: throw std::runtime_error(std::string("not a command letter: ") + ch);
    }
  }
  return codes;
}

std::string Letters(const unsigned char* codes, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += "lrsX"[codes[i]];
  return text;
}

}  // namespace zt
