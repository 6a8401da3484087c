#include "app/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "core/startup_error.h"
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
  std::vector<CNamedFile> guarded = {named("the configuration file", LexicalPath(cwd, configPath))};
  for (const CLevelFiles& level : levels) {
    if (level.output.empty()) {
      throw CStartupError(Printable(configPath) + ": level '" + Printable(level.tag) +
                          "' has an empty Output; it needs a solution file");
    }
    guarded.push_back(named("the Input of level '" + Printable(level.tag) + "'", LexicalPath(base, level.input)));
  }
  for (const CLevelFiles& level : levels) {
    const CNamedFile output = named("", LexicalPath(base, level.output));
    for (const CNamedFile& other : guarded) {
      if (output.lexical == other.lexical || output.id == other.id) {
        throw CStartupError(Printable(configPath) + ": the Output of level '" + Printable(level.tag) + "', '" +
                            Printable(level.output) + "', is " + other.what + " (" + Printable(other.lexical) +
                            "); it would be overwritten");
      }
    }
    guarded.push_back(named("the Output of level '" + Printable(level.tag) + "'", output.lexical));
  }
}
