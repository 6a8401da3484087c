/*
 * Reads input files whole, replaces output files by way of a temporary one, and finds temporaries
 * that dead processes left behind. Writing and finding share nothing but the name format:
 * TemporaryNameFor builds it and ScanDeadTemporaryFiles takes it apart, so a change to one needs
 * the same change in the other. System errors are reported as text made from an errno value taken
 * before cleanup can alter it.
 */
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Closes the descriptor on every way out.
struct CDescriptor {
  // Negative when open failed; the destructor then has nothing to close.
  int fd;
  ~CDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::string* text, std::string* problem, std::size_t maxBytes,
                     bool* missing) {
  if (missing) *missing = false;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  CDescriptor in{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (in.fd < 0) {
    // ENOENT also covers a missing folder along the path. Any other failure, such as a denied
    // permission, leaves *missing false.
    if (missing) *missing = errno == ENOENT;
    *problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat status;
  // Examines the open descriptor, not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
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
  const std::string tooLarge = "is larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
    *problem = tooLarge;
    return false;
  }
  // Failures above leave *text as it was; a failure in the loop leaves it holding what was read so
  // far.
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      *problem = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(got));
    // The file may grow after fstat: the read is bounded on its own.
    if (text->size() > maxBytes) {
      *problem = tooLarge;
      return false;
    }
  }
  return true;
}

std::string HostName() {
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  // A host name longer than 63 characters may be cut without a terminator, so one is set here.
  host[sizeof host - 1] = '\0';
  return host;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // For "/x" the slash is at 0 and substr would give "", which means a bare name; the root needs
  // its own case.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Every leftover of a dead process of this host in the folder, by the name
// of the file it was to replace: "<name>.tmp.<host>.<pid>".
std::map<std::string, std::vector<std::string>> ScanDeadTemporaryFiles(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> byTarget;
  const std::string infix = ".tmp." + HostName() + ".";
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return byTarget;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::size_t dot = name.rfind('.');
    // With host "host" the infix is ".tmp.host.", 10 characters. In "a.cfg.tmp.host.42" the last
    // dot is at 14, so the infix starts at 15 - 10 = 5 and the target is "a.cfg". The size test
    // comes first: it keeps that subtraction from wrapping and refuses names with nothing before
    // the infix.
    if (dot == std::string::npos || dot + 1 < infix.size() + 1 ||
        name.compare(dot + 1 - infix.size(), infix.size(), infix) != 0) {
      continue;
    }
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + dot + 1, &end, 10);
    if (name[dot + 1] == '\0' || *end != '\0' || pid <= 0) continue;
    // Signal 0 only asks whether the process exists. Just ESRCH proves it gone; EPERM means it
    // runs under another user. A file with this process's own id counts as a leftover.
    if (pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;  // still running
    byTarget[name.substr(0, dot + 1 - infix.size())].push_back((folder.empty() ? "" : folder + "/") + name);
  }
  closedir(dir);
  for (auto& entry : byTarget) std::sort(entry.second.begin(), entry.second.end());
  return byTarget;
}

}  // namespace

// Each folder is scanned at its first request and not again, so later changes on disk do not show.
// The returned reference points into this object and must not outlive it.
const std::vector<std::string>& CDeadTemporaryFiles::Of(const std::string& path) {
  const std::string folder = FolderOf(path);
  auto scanned = folders_.find(folder);
  if (scanned == folders_.end()) scanned = folders_.emplace(folder, ScanDeadTemporaryFiles(folder)).first;
  const auto found = scanned->second.find(FileNameOf(path));
  return found == scanned->second.end() ? none_ : found->second;
}

std::vector<std::string> DeadTemporaryFiles(const std::string& path) {
  CDeadTemporaryFiles leftovers;
  return leftovers.Of(path);
}

std::string TemporaryNameFor(const std::string& path) {
  return path + ".tmp." + HostName() + "." + std::to_string(getpid());
}

std::FILE* CreateExclusiveFile(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (!file) {
    // The caller reads errno for the reason, and close may overwrite it.
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

bool ReplaceFile(const std::string& path, const std::string& content, std::string* reason) {
  const std::string temporary = TemporaryNameFor(path);
  std::FILE* out = CreateExclusiveFile(temporary);
  if (!out) {
    *reason = std::strerror(errno);
    return false;
  }
  // The order matters: fflush moves the stdio buffer to the kernel, and only then can fsync put
  // all of it on disk.
  bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size() && std::fflush(out) == 0 &&
            fsync(fileno(out)) == 0;
  int savedErrno = errno;
  // The stream is closed even after a failed write, but a close error is recorded only if nothing
  // failed earlier, so the first cause is the one reported.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  // Reached only with complete, synced content. The temporary file lies in the target's folder,
  // since rename cannot cross file systems.
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    *reason = std::strerror(savedErrno);
    unlink(temporary.c_str());
    return false;
  }
  const std::string folderPath = FolderOf(path);
  CDescriptor folder{open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) fsync(folder.fd);  // best effort: some file systems refuse to sync a folder
  return true;
}
