// The program's file handling in one place. Inputs must be regular files: a
// FIFO would block the start-up forever, a folder or a device has no text.
// Outputs are replaced so that no reader, and no kill at any moment, ever
// sees one half written: the new content goes to a temporary file beside
// it, created exclusively and without following links, synced to disk, then
// renamed over the old one, and the folder is synced so the rename
// survives a crash.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Reads the file at path into *text. Returns false with the reason in
// *problem ("cannot be opened: ...", "is a folder, not a file", ...); with
// *missing true when nothing is at the path. Refuses a file of more than
// maxBytes, so that a hostile input cannot exhaust memory.
bool ReadRegularFile(const std::string& path, std::string* text, std::string* problem,
                     std::size_t maxBytes = std::numeric_limits<std::size_t>::max(), bool* missing = nullptr);

// This computer's host name as temporary names carry it ("host" when it
// has none).
std::string HostName();
// The folder part of path: "" for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);
// The name part of path, without its folder.
std::string FileNameOf(const std::string& path);

// The temporary name used for path: "<path>.tmp.<host>.<pid>". Host and
// process keep apart two computers, or two runs, writing into one folder.
std::string TemporaryNameFor(const std::string& path);
// The temporary files of path that a process of this host left when it was
// killed, sorted; those of other hosts may belong to a run that is still
// going, in a shared folder, and are left out.
std::vector<std::string> DeadTemporaryFiles(const std::string& path);
// The same for many paths: each folder is read once, whatever the number
// of files asked for in it. With 10,000 levels in one folder, reading it
// once per level took most of a minute.
class CDeadTemporaryFiles {
 public:
  const std::vector<std::string>& Of(const std::string& path);

 private:
  // Every leftover in a folder by the name of the file it was to replace.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> folders_;
  const std::vector<std::string> none_{};  // initialised, or clang deletes the default constructor
};

// Creates path as a new file for writing, never through a link: with
// O_EXCL and O_NOFOLLOW, mode 0666 under the umask. If the name exists (a
// leftover of a killed run, or a planted link) it is unlinked once, which
// removes the link and not its target, and the creation tried again.
// Returns nullptr with errno set when that fails.
std::FILE* CreateExclusiveFile(const std::string& path);

// Replaces the file at path with content. False with the reason when any
// step fails; the old file is then kept and the temporary one removed.
bool ReplaceFile(const std::string& path, const std::string& content, std::string* reason);
