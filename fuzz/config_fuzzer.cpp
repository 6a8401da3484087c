// Fuzz target: the configuration loader, LoadConfigText and then
// CheckSettings, as the program runs them at start-up. The input is loaded
// as the configuration file of a scratch folder that also holds a few level files
// (a.txt, b.txt, c.txt and a truncated bad.txt), so that Level elements
// naming them load real levels. A CStartupError is the loader's ordinary
// answer to a bad document; anything else escaping, a crash, a sanitizer
// report, a leak or a hang is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "core/startup_error.h"
#include "fuzz_support.h"

namespace {

int g_OriginalDir = -1;

void Enter(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) {
    std::perror("zorbel fuzz: chdir");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string level = zf::SampleLevelText();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(level.data());
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    zf::WriteBytes(zf::ScratchFile(name), bytes, level.size());
  }
  zf::WriteBytes(zf::ScratchFile("bad.txt"), bytes, level.size() / 2);
  // Level paths in a configuration are relative to the working directory.
  // The target moves into the scratch folder only while it loads, so that
  // libFuzzer's own relative paths (corpus folders, artifacts) keep meaning
  // what they meant on the command line.
  g_OriginalDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_OriginalDir < 0) {
    std::perror("zorbel fuzz: open .");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zf::ResetGlobals();
  Enter(zf::ScratchDir());
  try {
    LoadConfigText(text, kConfigFileName);
    CheckSettings(kConfigFileName);
  } catch (const CStartupError&) {
  }
  if (fchdir(g_OriginalDir) != 0) {
    std::perror("zorbel fuzz: fchdir");
    std::abort();
  }
  zf::ResetGlobals();
  return 0;
}
