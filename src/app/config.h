// Reading mpZorbel.cfg into the settings record and the level list.
#pragma once

#include <cstdint>
#include <string>

#include "app/config_warnings.h"

constexpr const char* kConfigFileName = "mpZorbel.cfg";

// C library atoi semantics, except that a value outside the 32-bit range
// saturates instead of wrapping.
std::int32_t ParseIntAttribute(const char* text);

// Fills g_Settings and g_Levels from the configuration file. Throws
// CStartupError: "Failed to load config file." (for standard output) when
// the document cannot be loaded, or a message naming the file and element
// when a level cannot be built.
// Relative Input and Output paths are taken from baseFolder ("": the
// working directory, as for a configuration found there). Its warnings go
// to warnings (app/config_warnings.h).
void LoadConfig(const char* path = kConfigFileName, const std::string& baseFolder = "",
                const CWarningOutput& warnings = CWarningOutput());

// The same from the file's text in memory (path only names it in messages,
// and anchors the check that no Output is the configuration file): the
// entry for tests and fuzzing.
void LoadConfigText(const std::string& text, const char* path, const std::string& baseFolder = "",
                    const CWarningOutput& warnings = CWarningOutput());

// path as seen from the working directory: unchanged when absolute or when
// baseFolder is "", else baseFolder/path.
std::string PathFrom(const std::string& baseFolder, const std::string& path);

// Rejects settings the search cannot run with safely (a zero divisor in the
// work partition, parts larger than their arrays, command buffers too large
// to allocate). Throws CStartupError naming the setting. Warns of settings
// that leave nothing to do.
void CheckSettings(const char* path = kConfigFileName, const CWarningOutput& warnings = CWarningOutput());

// True when the enumeration yields at least one candidate.
bool CandidatesPossible();
