// The gallery in a real browser: headless Chromium opens the page that draw
// --out writes, plays every replay to its end, and the final state of each
// must be what check --verbose and the program's own trace report.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eval/solution_file.h"
#include "level/zorbel_level.h"
#include "commands/review_inputs.h"
#include "solution_fixtures.h"
#include "test_support.h"

namespace {

std::string XmlAttribute(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
  return out;
}

struct CExampleLevel {
  std::string tag, input;
};

// The example levels, and two tags that a page must not take as markup or
// as text: one that would close the data's script element, one that is not
// UTF-8.
// The last, "tie", is drawn from a program written by hand: up column 10
// from row 10 over a target, a trap and a target, two segments of one
// target each, of which the first is the best.
const std::vector<CExampleLevel> kLevels = {
    {"field", "field.txt"},   {"corridor", "corridor.txt"},          {"rooms", "rooms.txt"},
    {"traps", "traps.txt"},   {"stairs", "stairs.txt"},              {"free", "free.txt"},
    {"</script><!--\"'&", "traps.txt"}, {"ba\xff\x80" "d", "corridor.txt"}, {"tie", "tie.txt"},
};
const std::size_t kSearched = kLevels.size() - 1;

std::string ConfigText(std::size_t levelCount) {
  std::string levels;
  for (std::size_t i = 0; i < levelCount; ++i) {
    levels += "    <Level Tag=\"" + XmlAttribute(kLevels[i].tag) + "\" Input=\"" + kLevels[i].input +
              "\" Output=\"level" + std::to_string(i) + ".sol.txt\"/>\n";
  }
  // Programs up to 11 commands: a fraction of a second, with walks that
  // enter traps, meet walls and collect targets in several segments.
  return "<?xml version=\"1.0\"?>\n<mpZorbel>\n  <Settings>\n    <Cluster ComputersCount=\"1\" ComputerID=\"0\"/>\n"
         "    <Generator MaxProgramSize=\"11\" MaxParamASize=\"8\" MaxParamBSize=\"8\" MaxParamCSize=\"8\" "
         "MaxParamDSize=\"1\"/>\n    <Simulator MaximumDepth=\"200\"/>\n  </Settings>\n  <Levels>\n" +
         levels + "  </Levels>\n</mpZorbel>\n";
}

// Where Chromium is, "" when it is not installed.
std::string FindChromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const zt::CRunResult found = zt::RunShell("/", std::string("command -v ") + name);
    if (found.status == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
  }
  return "";
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// One level's walk as check --verbose prints it.
struct CCheckedWalk {
  long commands = -1, steps = -1, blocked = -1, traps = -1, collected = -1;
  std::vector<std::string> path, trapEntries, bestTargets;
};

// The walks after the table, in level order: each begins with a line
// "<tag>: stream of ..." and its lists are labelled "  <label>:", their
// continuations indented further.
std::vector<CCheckedWalk> ParseCheckVerbose(const std::string& text) {
  std::vector<CCheckedWalk> walks;
  std::istringstream in(text);
  std::map<std::string, std::vector<std::string>>* lists = nullptr;
  std::vector<std::map<std::string, std::vector<std::string>>> allLists;
  std::string label;
  for (std::string line; std::getline(in, line);) {
    const std::size_t stream = line.find(": stream of ");
    if (line.compare(0, 2, "  ") != 0 && stream != std::string::npos) {
      CCheckedWalk walk;
      std::sscanf(line.c_str() + stream, ": stream of %ld commands, %ld steps (%ld blocked), %ld trap entries, %ld "
                  "targets collected", &walk.commands, &walk.steps, &walk.blocked, &walk.traps, &walk.collected);
      walks.push_back(walk);
      allLists.emplace_back();
      lists = &allLists.back();
      continue;
    }
    if (lists == nullptr || line.compare(0, 2, "  ") != 0) continue;
    if (line[2] != ' ') {
      const std::size_t colon = line.find(':');
      label = line.substr(2, colon - 2);
      (*lists)[label] = Words(line.substr(colon + 1));
    } else {
      for (const std::string& word : Words(line)) (*lists)[label].push_back(word);
    }
  }
  for (std::size_t i = 0; i < walks.size(); ++i) {
    auto& found = allLists[i];
    auto none = [](std::vector<std::string> list) {
      return list == std::vector<std::string>{"none"} ? std::vector<std::string>{} : list;
    };
    walks[i].path = found["path"];
    walks[i].trapEntries = none(found["trap entries (cell@command)"]);
    for (const auto& entry : found) {
      if (entry.first == "targets" || entry.first.find("(best)") != std::string::npos) {
        walks[i].bestTargets = none(entry.second);
      }
    }
  }
  return walks;
}

// Every name="value" of the markup in text, in order (attribute values in
// this markup hold no quote).
std::vector<std::pair<std::string, std::string>> Attributes(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> found;
  for (std::size_t at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 1)) {
    std::size_t start = at;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '-')) --start;
    const std::string name = text.substr(start, at - start);
    const std::size_t close = text.find('"', at + 2);
    if (close == std::string::npos) break;
    if (!name.empty()) found.emplace_back(name, text.substr(at + 2, close - at - 2));
    at = close;
  }
  return found;
}

// The attributes of the first start tag that holds marker, by name.
std::map<std::string, std::string> AttributesOf(const std::string& dom, const std::string& marker) {
  std::map<std::string, std::string> attributes;
  const std::size_t at = dom.find(marker);
  if (at == std::string::npos) return attributes;
  const std::size_t begin = dom.rfind('<', at), end = dom.find('>', at);
  const std::string tag = dom.substr(begin, end - begin);
  for (const auto& value : Attributes(tag)) attributes[value.first] = value.second;
  return attributes;
}

// A link's file name as it stands on the disk.
std::string PercentDecoded(const std::string& link) {
  std::string name;
  for (std::size_t i = 0; i < link.size(); ++i) {
    if (link[i] == '%' && i + 2 < link.size()) {
      name += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += link[i];
    }
  }
  return name;
}

std::string CellText(int cell) { return std::to_string(cell / kBoardSide) + "," + std::to_string(cell % kBoardSide); }

TEST(GalleryTest, EveryReplayInChromiumEndsWhereCheckVerboseAndTheTraceSay) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed: this test opens the gallery in Debian's headless chromium "
                    "(scripts/setup.sh installs it)";
  }
  zt::CTempDir dir;
  for (std::size_t i = 0; i < kSearched; ++i) {
    const std::string& input = kLevels[i].input;
    zt::WriteFile(dir.File(input), zt::ReadFile(std::string(ZORBEL_EXAMPLES_DIR "/") + input));
  }
  zt::WriteFile(dir.File("mpZorbel.cfg"), ConfigText(kSearched));
  const zt::CRunResult search = zt::RunProgram(dir.path());
  ASSERT_EQ(search.status, 0) << search.err;
  std::vector<std::string> column = zt::EmptyBoard();
  column[9][9] = 'u';
  column[8][9] = 'o';
  column[7][9] = '*';
  column[6][9] = 'o';
  zt::WriteFile(dir.File("tie.txt"), zt::LevelText(column, 1000, 20));
  zt::WriteFile(dir.File("level" + std::to_string(kSearched) + ".sol.txt"),
                zt::SolutionText("1", "p(X):Xp(Xs)\t(7 bytes)", "p()",
                                 zt::MapRows(CZorbelLevel("tie", dir.File("tie.txt"), ""))));
  zt::WriteFile(dir.File("mpZorbel.cfg"), ConfigText(kLevels.size()));
  const zt::CRunResult draw = zt::RunProgramWith(dir.path(), {"draw", "--out", "gallery"});
  ASSERT_EQ(draw.status, 0) << draw.err;
  ASSERT_EQ(draw.out, std::to_string(kLevels.size()) + " of " + std::to_string(kLevels.size()) +
                          " levels drawn; the page is gallery/index.html\n");
  const zt::CRunResult check = zt::RunProgramWith(dir.path(), {"check", "--verbose"});
  const std::vector<CCheckedWalk> checked = ParseCheckVerbose(check.out);
  ASSERT_EQ(checked.size(), kLevels.size()) << check.out;

  // Nothing from outside the folder: every link and source is a place on
  // the page or a picture beside it.
  const std::string page = zt::ReadFile(dir.File("gallery/index.html"));
  const std::set<std::string> pictures = [&] {
    std::set<std::string> names;
    for (const std::string& name : zt::Listing(dir.File("gallery"))) {
      if (name != "index.html") names.insert(name);
    }
    return names;
  }();
  // The markup before the scripts (whose code and data are no markup).
  std::size_t pictureLinks = 0;
  for (const auto& link : Attributes(page.substr(0, page.find("<script")))) {
    if (link.first != "src" && link.first != "href") continue;
    const std::string target = link.second;
    ASSERT_FALSE(target.empty());
    pictureLinks += target[0] != '#';
    EXPECT_TRUE(target[0] == '#' || pictures.count(PercentDecoded(target)) > 0) << target;
  }
  EXPECT_EQ(pictureLinks, 3 * kLevels.size());  // the thumbnail, its link, and the link above the replay
  for (const char* outside : {"<link", "@import", "url(", "http:", "https:", "//fonts"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }

  // The virtual time runs the page's timers as fast as the machine allows,
  // and the budget is virtual too: far more than the replays take at their
  // fastest speed, whatever the machine.
  const std::string url = "file://" + dir.File("gallery/index.html") + "#replay-all";
  const std::string command = "timeout 150 " + zt::ShellWord(chromium) +
                              " --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                              zt::ShellWord(dir.File("profile")) +
                              " --enable-logging=stderr --v=0 --virtual-time-budget=600000 --dump-dom " +
                              zt::ShellWord(url);
  // Headless Chromium now and then never ends a virtual-time run on a busy
  // machine; a second try tells that apart from a page that never ends.
  zt::CRunResult browser = zt::RunShell(dir.path(), command);
  if (browser.status == 124) browser = zt::RunShell(dir.path(), command);
  ASSERT_EQ(browser.status, 0) << browser.err;
  // Any message on the page's console is a fault of the page: it writes none.
  std::istringstream log(browser.err);
  for (std::string line; std::getline(log, line);) {
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
  }
  const std::string& dom = browser.out;
  const auto html = AttributesOf(dom, "<html");
  EXPECT_EQ(html.count("data-errors"), 0u) << html.at("data-errors");
  ASSERT_EQ(html.count("data-replays"), 1u) << "the replays did not all reach their end";
  EXPECT_EQ(html.at("data-replays"), "done");

  std::size_t rows = 0;
  for (std::size_t at = dom.find("<th scope=\"row\">"); at != std::string::npos; at = dom.find("<th scope=\"row\">", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, kLevels.size());
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    SCOPED_TRACE("level " + std::to_string(i));
    auto shown = AttributesOf(dom, "class=\"replay\" data-level=\"" + std::to_string(i) + "\"");
    ASSERT_EQ(shown["data-done"], "yes");
    const CCheckedWalk& walk = checked[i];
    EXPECT_EQ(shown["data-step"], std::to_string(walk.commands));
    EXPECT_EQ(shown["data-steps"], std::to_string(walk.steps));
    EXPECT_EQ(shown["data-blocked"], std::to_string(walk.blocked));
    EXPECT_EQ(shown["data-traps"], std::to_string(walk.traps));
    EXPECT_EQ(shown["data-collected"], std::to_string(walk.collected));
    EXPECT_EQ(Words(shown["data-path"]), walk.path);
    EXPECT_EQ(Words(shown["data-trap-list"]), walk.trapEntries);
    EXPECT_EQ(Words(shown["data-best-targets"]), walk.bestTargets);

    // The last state of the program's own trace: where the robot stands and
    // which way it faces, which check does not print.
    const CZorbelLevel level(kLevels[i].tag, dir.File(kLevels[i].input), "");
    CSolutionFile file;
    std::string reason;
    ASSERT_EQ(ReadSolutionFile(dir.File("level" + std::to_string(i) + ".sol.txt"), &file, &reason),
              ESolutionRead::kRead)
        << reason;
    CReplayedWalk replayed;
    ASSERT_TRUE(ReplayWalk(file.program, level, 200, &replayed, &reason)) << reason;
    const CWalkState& last = replayed.trace.states.back();
    static const char* const kFacings[] = {"up", "right", "down", "left"};
    EXPECT_EQ(shown["data-cell"], CellText(last.cell));
    EXPECT_EQ(shown["data-facing"], kFacings[last.direction]);
    EXPECT_EQ(shown["data-segment"], std::to_string(replayed.trace.segments.size()));
    EXPECT_EQ(shown["data-step"], std::to_string(replayed.stream.size()));
    EXPECT_EQ(shown["data-collected"], std::to_string(replayed.trace.collected));
  }
  // The walks of the example run reach every kind of event.
  long traps = 0, blocked = 0, collected = 0;
  for (const CCheckedWalk& walk : checked) {
    traps += walk.traps;
    blocked += walk.blocked;
    collected += walk.collected;
  }
  EXPECT_GT(traps, 0);
  EXPECT_GT(blocked, 0);
  EXPECT_GT(collected, 0);
}

}  // namespace
