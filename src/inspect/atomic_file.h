// Replacing a file so that readers see the old one or the whole new one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Runs write on a temporary file beside path, then renames it over path.
// write returns "" on success, else the reason it failed. On any failure
// the temporary file is removed, path is left as it was, and error reads
// "cannot write '<path>': <reason>".
bool ReplaceFile(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                 std::string* error);
