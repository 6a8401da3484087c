/*
 * Loads the XML configuration into g_Settings and g_Levels and refuses settings the search cannot
 * run with. LoadConfig reads the file and hands its text to LoadConfigText, which checks the
 * nesting, parses, fills the settings and then builds the levels in document order. CheckSettings
 * judges those globals, so it has to run after loading. Problems that stop the start are thrown as
 * CStartupError, while lesser ones go out through PrintWarnings. Loading appends levels and leaves
 * the settings of absent elements alone, so a caller who wants a fresh load resets both globals
 * first.
 */
#include "app/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string>

#include <tinyxml.h>

#include "app/config_text.h"
#include "app/config_warnings.h"
#include "app/output_paths.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "core/startup_error.h"
#include "eval/expansion.h"
#include "core/files.h"

// Clamps to the int range, so "3000000000" gives INT_MAX. Text that doesn't start with a number
// gives 0, and anything after the digits is ignored: "12abc" gives 12.
std::int32_t ParseIntAttribute(const char* text) {
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);  // strtol skips blanks, takes a sign
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

namespace {

// An absent attribute sets 0 over the former value, while an absent element keeps it, because then
// no ReadInt call is made for it.
void ReadInt(const TiXmlElement* element, const char* name, std::int32_t* setting) {
  const char* text = element->Attribute(name);
  *setting = text ? ParseIntAttribute(text) : 0;
}

}  // namespace

namespace {

constexpr const char* kLoadFailure = "Failed to load config file.";

#ifndef ZORBEL_EXAMPLES_FROM_PROGRAM
#define ZORBEL_EXAMPLES_FROM_PROGRAM ""
#endif

// The example folder of an installed program, found from the folder of
// its executable; "" where there is none (a build tree).
std::string InstalledExamples() {
  if (!*ZORBEL_EXAMPLES_FROM_PROGRAM) return "";
  char program[4096];
  // readlink writes no terminator, so one byte is held back for the one added below.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return "";
  program[length] = '\0';
  const std::string folder = FolderOf(program);
  // With a null buffer realpath allocates its result, which is copied and freed here. It returns
  // null when the path does not exist.
  char* examples = realpath((folder + "/" + ZORBEL_EXAMPLES_FROM_PROGRAM).c_str(), nullptr);
  if (!examples) return "";
  std::string found = examples;
  std::free(examples);
  struct stat status;
  return stat(found.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? found : "";
}

}  // namespace

// Base "conf" and path "a.txt" give "conf/a.txt". An absolute path, an empty path or an empty base
// returns the path unchanged.
std::string PathFrom(const std::string& baseFolder, const std::string& path) {
  if (baseFolder.empty() || path.empty() || path[0] == '/') return path;
  return baseFolder + "/" + path;
}

void LoadConfig(const char* path, const std::string& baseFolder, const CWarningOutput& warnings) {
  std::string text, problem;
  bool missing = false;
  if (!ReadRegularFile(path, &text, &problem, std::numeric_limits<std::size_t>::max(), &missing)) {
    // Most often a first run in the wrong folder.
    if (missing && std::string(path) == kConfigFileName) {
      const std::string examples = InstalledExamples();
      problem += "; run in the folder of a configuration, name one with -c PATH, or copy " +
                 (examples.empty() ? std::string("the examples/ folder") : Printable(examples)) + " to start from";
    }
    throw CStartupError(kLoadFailure, true, Printable(path) + ": " + problem);
  }
  LoadConfigText(text, path, baseFolder, warnings);
}

void LoadConfigText(const std::string& text, const char* path, const std::string& baseFolder,
                    const CWarningOutput& warnings) {
  // The nesting check, the parser and the end-of-text note all work on this one buffer, so the
  // line numbers compared below agree.
  const std::string buffer = TinyXmlBuffer(text);
  // This has to come before Parse: TinyXML descends into nested elements recursively, and a deep
  // enough document could exhaust the stack.
  if (ElementNesting(buffer, kMaxConfigNesting) > kMaxConfigNesting) {
    throw CStartupError(kLoadFailure, true,
                        Printable(path) + ": elements are nested more than " +
                            std::to_string(kMaxConfigNesting) + " deep; the document is not parsed");
  }
  TiXmlDocument document;
  document.Parse(buffer.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) {
    std::string detail = Printable(path) + ": " + document.ErrorDesc();
    int lastLine = 0;
    const std::string end = EndOfDocumentNote(buffer, &lastLine);
    // Row 0 means TinyXML gave no position. With a last line of 12, an error in row 13 also gets
    // the end-of-text note, and one in row 5 does not.
    if (document.ErrorRow() > 0) {
      detail += " (line " + std::to_string(document.ErrorRow()) + ", column " +
                std::to_string(document.ErrorCol());
      // An error past the last line is where the text ran out.
      if (document.ErrorRow() > lastLine) detail += ": " + end;
      detail += ")";
    } else if (document.ErrorId() != TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) {
      // TinyXML places no error it meets at the very end of the text.
      detail += " (" + end + ")";
    }
    throw CStartupError(kLoadFailure, true, detail);
  }

  const TiXmlElement* root = document.RootElement();
  // A document that parses but has no root is only warned about; settings and levels stay as they
  // were.
  if (!root) {
    PrintWarnings({Printable(path) + ": holds no configuration: no root element, so no Settings and no Levels"},
                  warnings);
    return;
  }
  // Printed before any level is built, so a misspelt name is still reported when a Level element
  // below throws.
  PrintWarnings(UnknownNameWarnings(*root, path), warnings);

  // Only the first Settings element counts, and within it the first Cluster, Generator and
  // Simulator; repeats are not read.
  if (const TiXmlElement* settings = root->FirstChildElement("Settings")) {
    if (const TiXmlElement* cluster = settings->FirstChildElement("Cluster")) {
      ReadInt(cluster, "ComputersCount", &g_Settings.computersCount);
      ReadInt(cluster, "ComputerID", &g_Settings.computerId);
    }
    if (const TiXmlElement* generator = settings->FirstChildElement("Generator")) {
      ReadInt(generator, "MaxProgramSize", &g_Settings.maxProgramSize);
      ReadInt(generator, "MaxParamASize", &g_Settings.maxParamASize);
      ReadInt(generator, "MaxParamBSize", &g_Settings.maxParamBSize);
      ReadInt(generator, "MaxParamCSize", &g_Settings.maxParamCSize);
      ReadInt(generator, "MaxParamDSize", &g_Settings.maxParamDSize);
    }
    if (const TiXmlElement* simulator = settings->FirstChildElement("Simulator")) {
      ReadInt(simulator, "MaximumDepth", &g_Settings.maximumDepth);
    }
  }

  const TiXmlElement* levels = root->FirstChildElement("Levels");
  // Without Levels the settings read above still stand, and the tag and file checks below are
  // skipped.
  if (!levels) return;
  std::vector<CLevelFiles> files;
  std::vector<int> rows;  // of the Level elements
  int number = 0;
  for (const TiXmlElement* level = levels->FirstChildElement("Level"); level;
       level = level->NextSiblingElement("Level")) {
    ++number;
    const char* texts[3];
    const char* names[3] = {"Tag", "Input", "Output"};
    for (int i = 0; i < 3; ++i) {
      // Attribute returns null only for an absent attribute. An empty one, such as Output="",
      // passes this check.
      texts[i] = level->Attribute(names[i]);
      if (!texts[i]) {
        throw CStartupError(Printable(path) + ": Level element " + std::to_string(number) +
                            " (line " + std::to_string(level->Row()) + ") has no " + names[i] +
                            " attribute");
      }
    }
    const std::string input = PathFrom(baseFolder, texts[1]);
    const std::string output = texts[2][0] ? PathFrom(baseFolder, texts[2]) : std::string();
    // The constructor reads the level file and may throw. The levels added before it then stay in
    // g_Levels, so a caller that catches the error has to clear them.
    g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(new CZorbelLevel(texts[0], input, output)));
    PrintWarnings(g_Levels.back()->fileWarnings, warnings);
    // files and rows grow together, so equal indexes describe the same Level element.
    files.push_back({texts[0], input, output});
    rows.push_back(level->Row());
  }
  PrintWarnings(TagWarnings(files, rows, path), warnings);
  // The level paths are now as seen from the working directory.
  CheckLevelFiles(path, ".", files);
}

bool CandidatesPossible() {
  // Size 7 with A = X and B = Xs exists whenever A may hold one code and B two.
  return g_Settings.maxProgramSize >= 7 && g_Settings.maxParamASize >= 1 &&
         g_Settings.maxParamBSize >= 2;
}

// Throws at the first fatal setting and prints warnings only when there is none. The part limits
// always apply; the computer count and stream capacity matter only when candidates are possible.
void CheckSettings(const char* path, const CWarningOutput& warnings) {
  const std::string file = Printable(path);
  const struct {
    const char* name;
    std::int32_t value;
  } parts[] = {{"MaxParamASize", g_Settings.maxParamASize},
               {"MaxParamBSize", g_Settings.maxParamBSize},
               {"MaxParamCSize", g_Settings.maxParamCSize}};
  for (const auto& part : parts) {
    if (part.value > kPartCapacity) {
      throw CStartupError(file + ": Generator " + part.name + " is " + std::to_string(part.value) +
                          "; a part holds at most " + std::to_string(kPartCapacity) + " commands");
    }
  }
  // Without candidates nothing divides by the count or fills a stream.
  if (CandidatesPossible()) {
    // Also catches a Cluster element without ComputersCount, which ReadInt turned into 0.
    if (g_Settings.computersCount < 1) {
      throw CStartupError(file + ": Cluster ComputersCount is " +
                          std::to_string(g_Settings.computersCount) + "; it must be at least 1");
    }
    const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
    // Either buffer being too large is enough to refuse; a capacity equal to the limit passes.
    if (capacity.stream > kMaxStreamCapacity || capacity.argument > kMaxStreamCapacity) {
      throw CStartupError(file + ": Simulator MaximumDepth " + std::to_string(g_Settings.maximumDepth) +
                          " with MaxParamASize " + std::to_string(g_Settings.maxParamASize) +
                          ", MaxParamBSize " + std::to_string(g_Settings.maxParamBSize) +
                          " and MaxParamCSize " + std::to_string(g_Settings.maxParamCSize) +
                          " can expand to " + std::to_string(capacity.stream) +
                          " commands per thread; at most " + std::to_string(kMaxStreamCapacity) +
                          " are supported");
    }
  }
  // These pointers are borrowed from g_Levels, which keeps ownership, and serve only for the call
  // below.
  std::vector<const CZorbelLevel*> levels;
  for (const auto& level : g_Levels) levels.push_back(level.get());
  PrintWarnings(SettingsWarnings(g_Settings, levels, path), warnings);
}
