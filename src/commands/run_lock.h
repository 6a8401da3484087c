// One run at a time over the files of a run. Two runs that write the same
// solution files lose results: the second writes its worse program over
// the first's better one, and the first's program is then nowhere. So a run
// locks its configuration, every Output and its checkpoint before it
// touches anything, and a second run that names any of them is refused.
//
// The locks are fcntl record locks, which the kernel drops when the holder
// dies (a killed run never blocks the next) and which NFS carries between
// computers. They are taken on one small file per folder,
// "<folder>/.mpZorbel.lock": each locked file is a byte range far past the
// end of it, at an offset given by a hash of the file's name, so that two
// configurations that share a folder but no file run side by side. The
// first bytes of the lock file hold a record per run (host, process, start,
// configuration), whose place the length of each range tells, so that a
// refused run can say who holds the file. The last run to leave a folder
// removes the lock file.
#pragma once

#include <string>
#include <vector>

struct CPathUse;

struct CRunLockHolder {
  std::string host;     // "" when unknown
  long pid = 0;         // 0 when unknown
  std::string started;  // UTC, "2026-12-25T21:12:00Z"; "" when unknown
  std::string config;   // the holder's configuration, an absolute path; "" when unknown
};

// "process 1234 on host 'node7' (started 2026-12-25T21:12:00Z, configuration
// '/data/mpZorbel.cfg')", or as much of it as is known.
std::string DescribeRunLockHolder(const CRunLockHolder& holder);

class CRunLock {
 public:
  CRunLock() = default;
  ~CRunLock() { Release(); }
  CRunLock(const CRunLock&) = delete;
  CRunLock& operator=(const CRunLock&) = delete;

  // Locks every file of files (paths as seen from the working directory)
  // for this run, config being the configuration named in the record.
  // False with a message naming the file, its use and the holder when
  // another run holds one of them, or when a folder's lock file cannot be
  // made; nothing stays locked then. A folder in which the lock file cannot
  // be created (read-only) is skipped when it holds no solution file
  // (CPathUse::keepsPrevious).
  bool Acquire(const std::string& config, const std::vector<CPathUse>& files, std::string* problem);
  // Drops every lock; removes a folder's lock file when no other run holds
  // a lock in it.
  void Release();

 private:
  struct CFolder {
    std::string lockPath;
    int fd = -1;
    int slot = -1;
  };
  std::vector<CFolder> folders_;
};

// Whether some run holds the lock of the file at path (as seen from the
// working directory): true with what its record says of it.
bool FindRunLockHolder(const std::string& path, CRunLockHolder* holder);
