// The process-wide settings record, filled once at start-up and read-only
// while the search runs. The level list is level/zorbel_level.h's g_Levels.
#pragma once

#include <cstdint>
#include <vector>


#include "core/commands.h"

struct CSettings {
  std::int32_t computersCount = 0;  // Cluster/ComputersCount: computers sharing the search
  std::int32_t computerId = 0;      // Cluster/ComputerID: this computer's remainder
  std::int32_t maxProgramSize = 0;  // Generator/MaxProgramSize: largest size tried
  std::int32_t maxParamASize = 0;   // Generator/MaxParamASize
  std::int32_t maxParamBSize = 0;   // Generator/MaxParamBSize
  std::int32_t maxParamCSize = 0;   // Generator/MaxParamCSize
  std::int32_t maxParamDSize = 0;   // Generator/MaxParamDSize: non-zero allows a prefix D
  std::int32_t maximumDepth = 0;    // Simulator/MaximumDepth: stream length that ends expansion
};

extern CSettings g_Settings;
