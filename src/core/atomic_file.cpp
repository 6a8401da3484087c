/*
 * Replaces a file as a whole through a temporary one beside it, and reads small regular files with
 * a size limit. ReplaceFile depends on its order: write, sync, close, rename, then sync the
 * folder. Failures up to the rename remove the temporary file and leave the target alone.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Returns something open accepts: "." for a bare name and "/" for a file in the root, where
// cutting at the slash would leave nothing.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take only part of the data or be interrupted by a signal, so it goes on from the bytes
// already taken.
bool WriteAll(int fd, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string TemporaryNameFor(const std::string& path) {
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  // gethostname need not end a name it had to cut.
  host[sizeof host - 1] = '\0';
  return path + ".tmp." + host + "." + std::to_string(getpid());
}

bool ReplaceFile(const std::string& path, const std::string& content, std::string* reason) {
  const std::string temporary = TemporaryNameFor(path);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(temporary.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // A leftover of our own name, or something planted there: unlink never
    // follows a link, so only the name goes.
    unlink(temporary.c_str());
    fd = open(temporary.c_str(), flags, 0666);
  }
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  // Synced before the rename, so the final name can't come to stand for data that never reached
  // the disk.
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  // The close and unlink below may change errno, and the first failure is the one to report.
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    *reason = std::strerror(savedErrno);
    unlink(temporary.c_str());
    return false;
  }
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);  // best effort: some file systems refuse to sync a folder
    close(folder);
  }
  return true;
}

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string* content, std::string* reason) {
  // O_NONBLOCK keeps open from waiting for a writer on a FIFO; the check on the descriptor then
  // turns it away.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *reason = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
    close(fd);
    return false;
  }
  content->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
    // Counted while reading, so a file that grows meanwhile is stopped too; exactly maxBytes is
    // still accepted.
    if (content->size() > maxBytes) {
      *reason = "is larger than " + std::to_string(maxBytes) + " bytes";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}
