#include "commands/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "app/output_paths.h"
#include "core/files.h"
#include "core/printable.h"
#include "commands/journal.h"

namespace {

constexpr const char* kLockName = ".mpZorbel.lock";
// Records of the runs at the start of the file, one per slot.
constexpr off_t kRecordBytes = 512;
constexpr int kSlots = 4000;
// A file's range starts at kKeyBase + hash * kKeyStride and is 1 + slot
// bytes long: ranges of two names never touch, so the kernel never merges
// two of one run, and the holder's length names its record.
constexpr off_t kKeyBase = off_t{1} << 32;
constexpr off_t kKeyStride = 4096;
constexpr std::uint64_t kKeySpace = std::uint64_t{1} << 40;
static_assert(kSlots < kKeyStride, "a range must end before the next name's");
constexpr const char* kRecordHead = "mpZorbel run lock\n";

// Open file description locks where the kernel has them: two opens in one
// process are two owners (so the status of a run can be asked from inside
// it), and closing some other descriptor of the file does not drop them.
// Else the classic process-owned locks.
#ifdef F_OFD_SETLK
bool g_Classic = false;
#else
bool g_Classic = true;
#endif

int SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
#ifdef F_OFD_SETLK
  if (!g_Classic) {
    const int result = fcntl(fd, F_OFD_SETLK, &lock);
    if (result == 0 || errno != EINVAL) return result;
    g_Classic = true;
  }
#endif
  return fcntl(fd, F_SETLK, &lock);
}

// The lock that keeps type at [start, start + length) from this
// descriptor: false when none does.
bool ConflictingLock(int fd, short type, off_t start, off_t length, struct flock* found) {
  std::memset(found, 0, sizeof *found);
  found->l_type = type;
  found->l_whence = SEEK_SET;
  found->l_start = start;
  found->l_len = length;
  int result = -1;
#ifdef F_OFD_GETLK
  if (!g_Classic) result = fcntl(fd, F_OFD_GETLK, found);
#endif
  if (result != 0) result = fcntl(fd, F_GETLK, found);
  return result == 0 && found->l_type != F_UNLCK;
}

off_t KeyOf(const std::string& name) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return kKeyBase + static_cast<off_t>(hash % kKeySpace) * kKeyStride;
}

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string RecordText(const std::string& config) {
  std::string text = std::string(kRecordHead) + "host=" + HostName() + "\npid=" + std::to_string(getpid()) +
                     "\nstarted=" + UtcNow() + "\nconfig=";
  // Cut to the record; a line end in the path would end its field early.
  std::string path = Printable(config);
  const std::size_t room = static_cast<std::size_t>(kRecordBytes) - text.size() - 2;
  if (path.size() > room) path = path.substr(0, room);
  text += path + "\n";
  text.resize(static_cast<std::size_t>(kRecordBytes), '\0');
  return text;
}

CRunLockHolder ReadRecord(int fd, int slot) {
  CRunLockHolder holder;
  char bytes[kRecordBytes];
  const ssize_t got = pread(fd, bytes, sizeof bytes, slot * kRecordBytes);
  if (got <= 0) return holder;
  const std::string text(bytes, strnlen(bytes, static_cast<std::size_t>(got)));
  if (text.compare(0, std::strlen(kRecordHead), kRecordHead) != 0) return holder;
  std::size_t at = std::strlen(kRecordHead);
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
      if (key == "host") holder.host = value;
      if (key == "pid") holder.pid = std::strtol(value.c_str(), nullptr, 10);
      if (key == "started") holder.started = value;
      if (key == "config") holder.config = value;
    }
    at = end + 1;
  }
  return holder;
}

// The holder of a name's range, when one holds it.
bool HolderOfKey(int fd, off_t key, CRunLockHolder* holder) {
  struct flock found;
  if (!ConflictingLock(fd, F_WRLCK, key, 1, &found)) return false;
  *holder = CRunLockHolder();
  if (found.l_start == key && found.l_len >= 1 && found.l_len <= kSlots) {
    *holder = ReadRecord(fd, static_cast<int>(found.l_len - 1));
  }
  // Classic locks name the holder's process; the record, where it is
  // readable, says more.
  if (holder->pid == 0 && found.l_pid > 0) holder->pid = found.l_pid;
  return true;
}

// Whether a run that leaves the folder holds the whole lock file, as it
// does just before it removes it.
bool LeavingRunHolds(int fd) {
  struct flock found;
  return ConflictingLock(fd, F_WRLCK, 0, 1, &found) && found.l_start == 0 && found.l_len == 0;
}

// Whether fd is still the file at path: a run that was leaving may have
// removed it between our open and our lock.
bool StillAtPath(int fd, const std::string& path) {
  struct stat opened, named;
  if (fstat(fd, &opened) != 0 || opened.st_nlink == 0) return false;
  if (lstat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The use with its path, once.
std::string Named(const CPathUse& use) {
  const std::string quoted = "'" + Printable(use.path) + "'";
  return use.what.find(quoted) != std::string::npos ? use.what : use.what + " (" + quoted + ")";
}

std::string LockPathFor(const std::string& lexical) {
  const std::string folder = FolderOf(lexical);
  return (folder == "/" ? "" : folder) + "/" + kLockName;
}

}  // namespace

std::string DescribeRunLockHolder(const CRunLockHolder& holder) {
  if (holder.pid == 0 && holder.host.empty()) return "another run (its host and process are not known)";
  std::string text = holder.pid > 0 ? "process " + std::to_string(holder.pid) : std::string("a process");
  if (!holder.host.empty()) text += " on host '" + Printable(holder.host) + "'";
  std::string more;
  if (!holder.started.empty()) more = "started " + Printable(holder.started);
  if (!holder.config.empty()) more += (more.empty() ? "" : ", ") + std::string("configuration '") + holder.config + "'";
  return more.empty() ? text : text + " (" + more + ")";
}

bool CRunLock::Acquire(const std::string& config, const std::vector<CPathUse>& files, std::string* problem) {
  Release();
  const std::string cwd = WorkingDirectory();
  std::string configPath = LexicalPath(cwd, config);
  // The files by folder, the folders by identity: one open of each lock
  // file, so that classic locks are never dropped by closing a second one.
  struct CGroup {
    std::string lockPath;
    bool written = false;
    std::vector<std::pair<const CPathUse*, std::string>> names;
  };
  std::map<std::tuple<dev_t, ino_t>, CGroup> groups;
  for (const CPathUse& file : files) {
    const std::string lexical = LexicalPath(cwd, file.path);
    const std::string folder = FolderOf(lexical);
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) continue;  // nothing to lock where nothing can be
    CGroup& group = groups[std::make_tuple(status.st_dev, status.st_ino)];
    if (group.lockPath.empty()) group.lockPath = LockPathFor(lexical);
    // A checkpoint beside a configuration in a read-only folder fails on
    // its own, with a warning, as it always has; an Output cannot be there.
    group.written = group.written || file.keepsPrevious;
    group.names.push_back({&file, lexical.substr(lexical.rfind('/') + 1)});
  }
  const std::string record = RecordText(configPath);
  for (auto& entry : groups) {
    const CGroup& group = entry.second;
    bool locked = false;
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) {
      const int fd = open(group.lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (!group.written) {
          locked = true;  // a read-only folder without Outputs
          break;
        }
        *problem = "cannot lock the files of this run in '" + Printable(FolderOf(group.lockPath)) + "': '" +
                   Printable(group.lockPath) + "' cannot be opened: " + std::strerror(errno);
        Release();
        return false;
      }
      CFolder folder{group.lockPath, fd, -1};
      for (int slot = 0; slot < kSlots; ++slot) {
        if (SetLock(fd, F_WRLCK, slot * kRecordBytes, kRecordBytes) == 0) {
          folder.slot = slot;
          break;
        }
      }
      // A run that is leaving holds the whole file for a moment while it
      // removes it: try again shortly, on the new file if there is one.
      if (folder.slot < 0 || LeavingRunHolds(fd)) {
        close(fd);
        usleep(20000);
        continue;
      }
      bool refused = false;
      for (const auto& name : group.names) {
        const off_t key = KeyOf(name.second);
        if (SetLock(fd, F_WRLCK, key, 1 + folder.slot) == 0) continue;
        const int error = errno;
        CRunLockHolder holder;
        const bool known = HolderOfKey(fd, key, &holder);
        if (LeavingRunHolds(fd)) break;
        close(fd);
        refused = true;
        if (!known && error != EAGAIN && error != EACCES) {
          *problem = "cannot lock " + Named(*name.first) + " for this run: " + std::strerror(error);
        } else {
          *problem = Named(*name.first) + " is in use by " +
                     DescribeRunLockHolder(holder) +
                     "; two runs that write the same files lose results: wait for it to end, or stop it";
        }
        break;
      }
      if (refused) {
        Release();
        return false;
      }
      if (LeavingRunHolds(fd) || !StillAtPath(fd, group.lockPath)) {
        close(fd);  // removed by a run that left meanwhile: take the new one
        usleep(20000);
        continue;
      }
      if (pwrite(fd, record.data(), record.size(), folder.slot * kRecordBytes) !=
          static_cast<ssize_t>(record.size())) {
        // The lock holds without its record; only a refused run's message
        // is poorer for it.
      }
      folders_.push_back(folder);
      locked = true;
    }
    if (!locked) {
      *problem = "cannot lock the files of this run: '" + Printable(group.lockPath) +
                 "' is held whole, or replaced, again and again, or every record of it is taken";
      Release();
      return false;
    }
  }
  return true;
}

void CRunLock::Release() {
  for (CFolder& folder : folders_) {
    if (folder.fd < 0) continue;
    // Alone in the folder: the whole file is ours, and no run that opens it
    // later keeps a lock on the removed file (it checks that it is still
    // the file at the path).
    if (SetLock(folder.fd, F_WRLCK, 0, 0) == 0 && StillAtPath(folder.fd, folder.lockPath)) {
      unlink(folder.lockPath.c_str());
    } else {
      const std::string blank(static_cast<std::size_t>(kRecordBytes), '\0');
      if (pwrite(folder.fd, blank.data(), blank.size(), folder.slot * kRecordBytes) < 0) {
        // A stale record under no lock is never read.
      }
    }
    close(folder.fd);
    folder.fd = -1;
  }
  folders_.clear();
}

bool FindRunLockHolder(const std::string& path, CRunLockHolder* holder) {
  const std::string lexical = LexicalPath(WorkingDirectory(), path);
  const int fd = open(LockPathFor(lexical).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = HolderOfKey(fd, KeyOf(lexical.substr(lexical.rfind('/') + 1)), holder);
  close(fd);
  return held;
}
