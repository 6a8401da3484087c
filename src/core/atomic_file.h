// Replacing a file so that no reader, and no kill at any moment, ever sees
// it half written: the new content goes to a temporary file beside it,
// created exclusively and without following links, synced to disk, then
// renamed over the old one; the folder is synced so the rename survives a
// crash.
#pragma once

#include <string>

// The temporary name used for path: "<path>.tmp.<host>.<pid>". Host and
// process keep apart two computers, or two runs, writing into one folder.
std::string TemporaryNameFor(const std::string& path);

// False with the reason when any step fails; the old file is then kept and
// the temporary one removed.
bool ReplaceFile(const std::string& path, const std::string& content, std::string* reason);

// Reads a whole regular file of at most maxBytes; false with the reason
// (never blocks on a FIFO or device).
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string* content, std::string* reason);
