/*
 * Gives the fuzz targets a shared scratch folder, a sample level and a way to reset the global
 * state. The first request for the folder, or for a path in it, creates it and registers its
 * removal; later requests reuse the same string. A failed setup step aborts.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/settings.h"
#include "level/zorbel_level.h"

namespace zf {

namespace {

std::string MakeScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorbel-fuzz-XXXXXX";
  // mkdtemp overwrites the X's in place, so it gets a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    std::perror("zorbel fuzz: mkdtemp");
    std::abort();
  }
  return buffer.data();
}

void RemoveScratchDir() {
  const std::string command = "rm -rf '" + ScratchDir() + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

}  // namespace

const std::string& ScratchDir() {
  // Never destroyed: the exit handler that removes the folder may run after
  // the destructors of function statics.
  static const std::string* const dir = [] {
    const std::string* made = new std::string(MakeScratchDir());
    std::atexit(RemoveScratchDir);
    return made;
  }();
  return *dir;
}

std::string ScratchFile(const std::string& name) { return ScratchDir() + "/" + name; }

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  const bool written = out && (size == 0 || std::fwrite(data, 1, size, out) == size);
  // A file that opened is closed even after a short write, and a failed close counts because
  // buffered bytes may only fail then.
  if (!out || std::fclose(out) != 0 || !written) {
    std::perror(("zorbel fuzz: cannot write " + path).c_str());
    std::abort();
  }
}

std::string SampleLevelText() {
  std::vector<std::string> rows(kPlayRows, std::string(kPlayRows, '.'));
  rows[12][12] = 'u';
  rows[2][12] = rows[12][20] = rows[20][3] = 'o';
  rows[6][12] = '*';
  // Ten characters replace ten, columns 4 to 13, so the row keeps its width.
  rows[8].replace(4, 10, std::string(10, '#'));
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text + "points 1000\nmaxsize 12\n";
}

void ResetGlobals() {
  g_Settings = CSettings();
  g_Levels.clear();
}

}  // namespace zf
