// Reading a whole input file that must be a regular file: a FIFO would
// block the start-up forever, a folder or a device has no text to read.
#pragma once

#include <string>

// Reads the file at path into *text. Returns false with the reason in
// *problem ("cannot be opened: ...", "is a folder, not a file", ...).
bool ReadRegularFile(const std::string& path, std::string* text, std::string* problem);
