#include "app/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/startup_error.h"
#include "core/files.h"
#include "core/printable.h"

namespace {

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Identity of a file on disk: its own device and inode when it exists, else
// its folder's with its name, so that two names of one file still to be
// created are caught through a linked folder too.
struct CFileId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty when the file itself exists
  bool operator==(const CFileId& o) const {
    return known && o.known && std::tie(device, inode, name) == std::tie(o.device, o.inode, o.name);
  }
};

CFileId IdOf(const std::string& lexical) {
  CFileId id;
  struct stat status;
  if (stat(lexical.c_str(), &status) == 0) {
    id.known = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    return id;
  }
  const std::size_t slash = lexical.rfind('/');
  const std::string folder = slash == 0 ? "/" : lexical.substr(0, slash);
  if (stat(folder.c_str(), &status) == 0) {
    id.known = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.name = lexical.substr(slash + 1);
  }
  return id;
}

struct CNamedFile {
  std::string what;  // "the configuration file", "the Input of level 'x'", ...
  std::string lexical;
  CFileId id;
};

// The files seen so far, found by lexical path or by identity in constant
// time: a configuration of 10,000 levels is checked in a blink.
class CFileIndex {
 public:
  const CNamedFile* Find(const CNamedFile& file) const {
    const auto lexical = byLexical_.find(file.lexical);
    if (lexical != byLexical_.end()) return &files_[lexical->second];
    if (!file.id.known) return nullptr;
    const auto id = byId_.find(Key(file.id));
    return id == byId_.end() ? nullptr : &files_[id->second];
  }
  void Add(CNamedFile file) {
    byLexical_.emplace(file.lexical, files_.size());
    if (file.id.known) byId_.emplace(Key(file.id), files_.size());
    files_.push_back(std::move(file));
  }

 private:
  using CKey = std::tuple<dev_t, ino_t, std::string>;
  static CKey Key(const CFileId& id) { return CKey(id.device, id.inode, id.name); }
  std::deque<CNamedFile> files_;  // stable addresses
  std::unordered_map<std::string, std::size_t> byLexical_;
  std::map<CKey, std::size_t> byId_;
};

}  // namespace

std::string LexicalPath(const std::string& base, const std::string& path) {
  const std::string full = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= full.size()) {
    std::size_t end = full.find('/', at);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

void CheckLevelFiles(const std::string& configPath, const std::string& baseFolder,
                     const std::vector<CLevelFiles>& levels) {
  const std::string cwd = WorkingDirectory();
  const std::string base = LexicalPath(cwd, baseFolder);
  auto named = [](std::string what, std::string lexical) {
    CFileId id = IdOf(lexical);
    return CNamedFile{std::move(what), std::move(lexical), id};
  };
  CFileIndex guarded;
  guarded.Add(named("the configuration file", LexicalPath(cwd, configPath)));
  for (const CLevelFiles& level : levels) {
    if (level.output.empty()) {
      throw CStartupError(Printable(configPath) + ": level '" + Printable(level.tag) +
                          "' has an empty Output; it needs a solution file");
    }
    guarded.Add(named("the Input of level '" + Printable(level.tag) + "'", LexicalPath(base, level.input)));
  }
  for (const CLevelFiles& level : levels) {
    const CNamedFile output = named("", LexicalPath(base, level.output));
    if (const CNamedFile* other = guarded.Find(output)) {
      throw CStartupError(Printable(configPath) + ": the Output of level '" + Printable(level.tag) + "', '" +
                          Printable(level.output) + "', is " + other->what + " (" + Printable(other->lexical) +
                          "); it would be overwritten");
    }
    guarded.Add(named("the Output of level '" + Printable(level.tag) + "'", output.lexical));
  }
}

namespace {

// Why a file replaced by rename may not be at path; "" when it may.
std::string ReplaceProblem(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "";
  if (S_ISREG(status.st_mode)) return "";
  if (S_ISLNK(status.st_mode)) {
    return "is a symbolic link; the file is replaced by rename, which would replace the link and not its "
           "target: give the target's path";
  }
  const char* kind = S_ISDIR(status.st_mode)    ? "a folder"
                     : S_ISFIFO(status.st_mode) ? "a FIFO"
                     : S_ISSOCK(status.st_mode) ? "a socket"
                                                : "a device";
  return std::string("is ") + kind + ", not a regular file; the file is replaced by rename, which would put a "
         "regular file in its place";
}

// True when name is keptName followed by ".prev" or ".prev.<digits>".
bool IsPreviousName(const std::string& name, const std::string& keptName) {
  const std::string prefix = keptName + ".prev";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  if (rest.empty()) return true;
  if (rest.size() < 2 || rest[0] != '.') return false;
  return rest.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::string NameOf(const std::string& lexical) { return lexical.substr(lexical.rfind('/') + 1); }

// The folder's identity, for names that are compared within one folder.
CFileId FolderIdOf(const std::string& lexical) {
  const std::size_t slash = lexical.rfind('/');
  return IdOf(slash == 0 ? "/" : lexical.substr(0, slash));
}

}  // namespace

void CheckWrittenPaths(const std::vector<CPathUse>& read, const std::vector<CPathUse>& written) {
  const std::string cwd = WorkingDirectory();
  CFileIndex seen;
  for (const CPathUse& use : read) {
    const std::string lexical = LexicalPath(cwd, use.path);
    seen.Add(CNamedFile{use.what, lexical, IdOf(lexical)});
  }
  std::vector<std::string> lexicals;
  for (const CPathUse& use : written) {
    lexicals.push_back(LexicalPath(cwd, use.path));
    const std::string& lexical = lexicals.back();
    if (use.replaced) {
      const std::string problem = ReplaceProblem(lexical);
      if (!problem.empty()) throw CStartupError(use.what + " " + problem);
    }
    const CNamedFile file{use.what, lexical, IdOf(lexical)};
    if (const CNamedFile* other = seen.Find(file)) {
      throw CStartupError(use.what + " is " + other->what + " (" + Printable(other->lexical) +
                          "); it would be overwritten");
    }
    seen.Add(file);
  }
  // A solution file kept as "<output>.prev" must not be where another file
  // of the run is written later, nor take that file's place. Keepers by
  // folder and name; each written name that reads as a kept one is looked
  // up, lexically and by its folder's identity.
  std::map<std::pair<std::string, std::string>, std::size_t> keepers;
  std::map<std::tuple<dev_t, ino_t, std::string>, std::size_t> keepersById;
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (!written[k].keepsPrevious) continue;
    keepers.emplace(std::make_pair(FolderOf(lexicals[k]), NameOf(lexicals[k])), k);
    const CFileId folder = FolderIdOf(lexicals[k]);
    if (folder.known) keepersById.emplace(std::make_tuple(folder.device, folder.inode, NameOf(lexicals[k])), k);
  }
  for (std::size_t w = 0; w < written.size(); ++w) {
    const std::string name = NameOf(lexicals[w]);
    // Every way the name can end in ".prev" or ".prev.<digits>".
    for (std::size_t at = name.find(".prev"); at != std::string::npos; at = name.find(".prev", at + 1)) {
      const std::string keptName = name.substr(0, at);
      if (keptName.empty() || !IsPreviousName(name, keptName)) continue;
      auto found = keepers.find(std::make_pair(FolderOf(lexicals[w]), keptName));
      std::size_t k = found == keepers.end() ? written.size() : found->second;
      if (k == written.size()) {
        const CFileId folder = FolderIdOf(lexicals[w]);
        const auto byId = folder.known ? keepersById.find(std::make_tuple(folder.device, folder.inode, keptName))
                                       : keepersById.end();
        if (byId != keepersById.end()) k = byId->second;
      }
      if (k == written.size() || k == w) continue;
      throw CStartupError(written[w].what + " (" + Printable(lexicals[w]) + ") is where " + written[k].what +
                          " keeps an earlier solution file before replacing it; the two would overwrite each "
                          "other");
    }
  }
}
