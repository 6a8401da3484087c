// Fuzz target: the level-file reader, the CZorbelLevel constructor, which
// reads the board, points and maxsize and builds the move and step tables.
// The input is written as a level file in a scratch folder. A CStartupError
// is the reader's ordinary answer to an unusable file; anything else
// escaping, a crash, a sanitizer report, a leak or a hang is a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "app/startup_error.h"
#include "fuzz_support.h"
#include "level/zorbel_level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = zf::ScratchFile("level.txt");
  static const std::string output = zf::ScratchFile("level.sol.txt");
  zf::WriteBytes(input, data, size);
  zf::ResetGlobals();
  try {
    // On the heap like the program's levels: the tables make it ~90 KB.
    const auto level = std::make_unique<CZorbelLevel>("fuzz", input, output);
    (void)level;
  } catch (const CStartupError&) {
  }
  return 0;
}
