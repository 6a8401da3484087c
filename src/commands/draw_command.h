// mpZorbel draw: the picture of one solution's walk on its level, or of
// every solved level of a configuration with a page that shows them all.
#pragma once

#include <string>
#include <vector>

struct CDrawOptions;

// Returns 0 when every picture (and the page) was written, 1 when an input
// is unusable or an output cannot be written, 2 for items or --depth that
// the form does not take.
int DrawCommand(const CDrawOptions& options);

// One picture name for each tag, in order, each ending in extension: the tag
// with '/', '\', control bytes and the characters other systems refuse in
// names made '_', a leading '.' made '_' (no hidden files, no "." or ".."),
// cut to 100 bytes at a character boundary, "level" for an empty tag, and
// "-2", "-3", ... added where a name is taken already, letter case ignored,
// so that the folder can be copied to a disk that ignores case.
std::vector<std::string> PictureNames(const std::vector<std::string>& tags, const std::string& extension);
