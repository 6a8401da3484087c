// Fuzz target: the level-file reader, the CZorbelLevel constructor, which
// reads the board, points and maxsize and builds the move and step tables.
// The input is read as the text of a level file. A CStartupError
// is the reader's ordinary answer to an unusable file; anything else
// escaping, a crash, a sanitizer report, a leak or a hang is a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "core/startup_error.h"
#include "fuzz_support.h"
#include "level/zorbel_level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string output = zf::ScratchFile("level.sol.txt");
  const std::string text(reinterpret_cast<const char*>(data), size);
  zf::ResetGlobals();
  try {
    // On the heap like the program's levels: the tables make it ~90 KB.
    const auto level = std::make_unique<CZorbelLevel>("fuzz", CLevelText{text}, output);
    (void)level;
  } catch (const CStartupError&) {
  }
  return 0;
}
