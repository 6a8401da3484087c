// Creating the temporary solution file. Its name is predictable (output,
// host, process id), so anyone who may write in the folder could plant a
// symbolic link there and have the search overwrite the link's target.
#pragma once

#include <cstdio>
#include <string>

// Creates path as a new file for writing, never through a link: with
// O_EXCL and O_NOFOLLOW, mode 0666 under the umask. If the name exists (a
// leftover of a killed run, or a planted link) it is unlinked once, which
// removes the link and not its target, and the creation tried again.
// Returns nullptr with errno set when that fails.
std::FILE* CreateExclusiveFile(const std::string& path);
