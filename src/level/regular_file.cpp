/*
 * Opens the path first and then examines the open descriptor, so that the type checked and the
 * bytes read belong to one file even if the path is replaced meanwhile.
 */
#include "level/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every way out.
struct CDescriptor {
  int fd;
  ~CDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::string* text, std::string* problem) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  CDescriptor in{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0) {
    *problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (fstat(in.fd, &status) != 0) {
    *problem = std::string("cannot be examined: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    *problem = "is a folder, not a file";
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *problem = "is not a regular file (a FIFO, socket or device)";
    return false;
  }
  // Untouched until here, *text keeps its old content when a check fails; a failed read leaves in
  // it the part read so far.
  text->clear();
  char buffer[65536];
  for (;;) {
    // A short count is not the end, only 0 is: 70000 bytes may come as 65536, 4464, then 0.
    const ssize_t got = read(in.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      *problem = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}
