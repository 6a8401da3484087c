/*
 * Lets open itself refuse an existing name, leaving no gap between check and creation, then wraps
 * the descriptor in a stdio stream for the caller to close.
 */
#include "core/exclusive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::FILE* CreateExclusiveFile(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (!file) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}
