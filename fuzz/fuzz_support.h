// What the fuzz targets share: a private scratch folder for the files the
// loaders read, and a clean process-wide state before every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zf {

// A folder of its own under $TMPDIR (or /tmp), made on first use and removed
// with its files when the process ends normally. After a crash it stays, so
// that what the input left there can still be looked at.
const std::string& ScratchDir();
std::string ScratchFile(const std::string& name);

// Writes the bytes to path, replacing the file; aborts when it cannot (a
// fuzzer that silently tests nothing is worse than one that stops).
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

// A playable level file: 25 rows of 25 cells with a start, targets, a trap
// and walls, then its points and maxsize lines.
std::string SampleLevelText();

// Empties g_Settings and g_Levels, as the program has them before loading.
void ResetGlobals();

}  // namespace zf
