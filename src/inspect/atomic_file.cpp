/*
 * Writes the new contents to a temporary file, syncs it and renames it over the target; the first
 * failure is kept in reason and rules out the rename.
 */
#include "inspect/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

bool ReplaceFile(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                 std::string* error) {
  // The process id and a counter keep apart two writers of one folder.
  static std::atomic<unsigned> counter{0};
  // Same folder, hence same filesystem, which rename needs.
  const std::string temporary =
      path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  std::string reason;
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    reason = std::strerror(errno);
  } else {
    reason = write(out);
    // fflush goes first, since fsync covers only what stdio has handed to the kernel; both precede
    // the rename, lest a crash leave path naming a file without its data.
    if (reason.empty() && (std::fflush(out) != 0 || std::ferror(out) || fsync(fileno(out)) != 0)) {
      reason = std::strerror(errno);
    }
    if (std::fclose(out) != 0 && reason.empty()) reason = std::strerror(errno);
    if (reason.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) reason = std::strerror(errno);
    if (!reason.empty()) std::remove(temporary.c_str());
  }
  if (reason.empty()) return true;
  *error = "cannot write '" + path + "': " + reason;
  return false;
}
