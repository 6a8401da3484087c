// Walk traces, their pictures and the index page: the trace agrees with the
// search's walk, and the pictures are checked by their pixels and elements.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval/expansion.h"
#include "eval/walks.h"
#include "review/draw.h"
#include "review/trace.h"
#include "level/zorbel_level.h"
#include "test_support.h"

namespace {

using CMarks = std::vector<std::pair<std::pair<int, int>, char>>;  // (row, column) -> file character

std::unique_ptr<CZorbelLevel> LevelOfRows(const zt::CTempDir& dir, const std::string& name,
                                          const std::vector<std::string>& rows) {
  const std::string input = dir.File(name + ".lvl");
  zt::WriteFile(input, zt::LevelText(rows, 1000, 20));
  return std::make_unique<CZorbelLevel>(name, input, dir.File(name + ".txt"));
}

std::unique_ptr<CZorbelLevel> MakeLevel(const zt::CTempDir& dir, const std::string& name, const CMarks& marks) {
  std::vector<std::string> rows = zt::EmptyBoard();
  for (const auto& mark : marks) rows[mark.first.first - 1][mark.first.second - 1] = mark.second;
  return LevelOfRows(dir, name, rows);
}

CWalkTrace Trace(const CZorbelLevel& level, const std::string& letters) {
  const std::vector<unsigned char> stream = zt::Codes(letters);
  return TraceWalk(level, stream.data(), static_cast<std::int32_t>(stream.size()));
}

int Cell(int row, int column) { return CellIndex(row, column); }

// The scene of the picture tests. From the start (13, 13) facing up: five
// steps to the trap at (8, 13), entering the target (10, 13) on the way; two
// more and a step blocked by the wall at (5, 13); right along row 6 to column
// 16, down to (13, 16) through the targets (11, 16) and (13, 16); then back up
// over (12, 16) to (11, 16), which counts no more. Segment 0 holds one
// target, segment 1 two: the best.
const char kSceneStream[] = "ssssssssrsssrsssssssrrss";
const CMarks kSceneMarks = {{{13, 13}, 'u'}, {{10, 13}, 'o'}, {{8, 13}, '*'}, {{5, 13}, '#'}, {{11, 16}, 'o'},
                            {{13, 16}, 'o'}, {{20, 20}, 'o'}, {{20, 5}, '*'}, {{22, 22}, '#'}};

const CDrawCaption kSceneCaption{"scene", 332, 14, "p(X):sXp(rXsl)\t(14 bytes)", "p(s)"};

class ReviewTest : public ::testing::Test {
 protected:
  void SetUp() override { zt::ResetGlobals(); }
  void TearDown() override { zt::ResetGlobals(); }

  // Draws the scene into the named file of the test's folder; its path.
  std::string DrawScene(const std::string& name) {
    scene_ = MakeLevel(dir_, "scene", kSceneMarks);
    sceneTrace_ = Trace(*scene_, kSceneStream);
    const std::string path = dir_.File(name);
    std::string error;
    EXPECT_TRUE(DrawWalk(*scene_, sceneTrace_, kSceneCaption, path, &error)) << error;
    return path;
  }

  zt::CTempDir dir_;
  std::unique_ptr<CZorbelLevel> scene_;
  CWalkTrace sceneTrace_;
};

TEST_F(ReviewTest, TracesPinnedWalks) {
  const auto scene = MakeLevel(dir_, "scene", kSceneMarks);
  // Column 10: targets in rows 8, 9 and 11, a trap in row 7, start in row 10.
  const auto column = MakeLevel(dir_, "column", {{{8, 10}, 'o'}, {{9, 10}, 'o'}, {{11, 10}, 'o'},
                                                 {{7, 10}, '*'}, {{10, 10}, 'u'}});
  // Targets right of and below the start, a trap above it.
  const auto trap = MakeLevel(dir_, "trap", {{{10, 5}, 'u'}, {{9, 5}, '*'}, {{11, 5}, 'o'}, {{10, 6}, 'o'}});
  const auto corner = MakeLevel(dir_, "corner", {{{1, 1}, 'u'}, {{1, 2}, 'o'}, {{1, 4}, '#'}});
  const struct {
    const CZorbelLevel* level;
    const char* stream;
    std::vector<std::int32_t> blocked, traps;
    std::vector<std::vector<int>> segmentTargets;
    std::vector<std::vector<std::int32_t>> targetCommands;  // of each segment
    std::vector<std::int32_t> segmentStarts;
    std::int32_t best, collected;
  } cases[] = {
      {scene.get(), kSceneStream, {7}, {4},
       {{Cell(10, 13)}, {Cell(11, 16), Cell(13, 16)}}, {{2}, {17, 19}}, {0, 5}, 1, 2},
      // After the trap, rows 8 and 9 count again, then row 11 past the start.
      {column.get(), "sssllssss", {}, {2}, {{Cell(9, 10), Cell(8, 10)}, {Cell(8, 10), Cell(9, 10), Cell(11, 10)}},
       {{0, 1}, {5, 6, 8}}, {0, 3}, 1, 3},
      // Onto the trap and back: two segments of one target; the first is the best.
      {trap.get(), "rsllsrsllss", {}, {6}, {{Cell(10, 6)}, {Cell(11, 5)}}, {{1}, {10}}, {0, 7}, 0, 1},
      // Steps into the border and into a wall stay in place and are kept.
      {corner.get(), "ssrsss", {0, 1, 5}, {}, {{Cell(1, 2)}}, {{3}}, {0}, 0, 1},
      {column.get(), "", {}, {}, {{}}, {{}}, {0}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level->tag + std::string(": ") + c.stream);
    const CWalkTrace trace = Trace(*c.level, c.stream);
    ASSERT_EQ(trace.states.size(), std::string(c.stream).size() + 1);
    EXPECT_EQ(trace.states[0].cell, CellOf(c.level->startState));
    EXPECT_EQ(trace.states[0].direction, 0);
    EXPECT_EQ(trace.blockedSteps, c.blocked);
    EXPECT_EQ(trace.trapEntries, c.traps);
    ASSERT_EQ(trace.segments.size(), c.segmentTargets.size());
    for (std::size_t k = 0; k < trace.segments.size(); ++k) {
      EXPECT_EQ(trace.segments[k].targets, c.segmentTargets[k]) << "segment " << k;
      EXPECT_EQ(trace.segments[k].targetCommands, c.targetCommands[k]) << "segment " << k;
      EXPECT_EQ(trace.segments[k].firstState, c.segmentStarts[k]) << "segment " << k;
    }
    EXPECT_EQ(trace.bestSegment, c.best);
    EXPECT_EQ(trace.collected, c.collected);
  }
  const CWalkTrace last = Trace(*scene, kSceneStream);
  EXPECT_EQ(last.states.back().cell, Cell(11, 16));
  EXPECT_EQ(last.states.back().direction, 0);
  EXPECT_THROW(Trace(*scene, "ssX"), std::invalid_argument);
}

// Random boards and streams: the trace's count is the search's, and its
// records agree with its own states.
TEST_F(ReviewTest, TraceAgreesWithTheSearchWalkOnRandomBoards) {
  std::mt19937 random(20240611);
  std::vector<std::int32_t> marks(kCellCount);
  for (int board = 0; board < 60; ++board) {
    std::vector<std::string> rows = zt::EmptyBoard();
    for (std::string& row : rows) {
      for (char& cell : row) {
        const int roll = static_cast<int>(random() % 100);
        cell = roll < 12 ? '#' : roll < 22 ? 'o' : roll < 27 ? '*' : '.';
      }
    }
    rows[random() % 25][random() % 25] = 'u';
    const auto level = LevelOfRows(dir_, "random" + std::to_string(board), rows);
    for (int walk = 0; walk < 20; ++walk) {
      const int length = static_cast<int>(random() % 400);
      std::vector<std::uint8_t> stream(static_cast<std::size_t>(length));
      // Mostly steps, so that walks reach far and meet traps and walls.
      for (auto& code : stream) code = static_cast<std::uint8_t>(random() % 5 < 3 ? unsigned{kCmdStep} : random() % 2);
      const CWalkTrace trace = TraceWalk(*level, stream.data(), length);
      SCOPED_TRACE("board " + std::to_string(board) + " walk " + std::to_string(walk));
      ASSERT_EQ(trace.collected, SimulateLevel(*level, stream.data(), length, marks.data()));
      ASSERT_EQ(trace.segments.size(), trace.trapEntries.size() + 1);
      std::size_t best = 0;
      for (std::size_t k = 0; k < trace.segments.size(); ++k) {
        if (trace.segments[k].targets.size() > trace.segments[best].targets.size()) best = k;
      }
      ASSERT_EQ(trace.bestSegment, static_cast<std::int32_t>(best));
      ASSERT_EQ(trace.segments[best].targets.size(), static_cast<std::size_t>(trace.collected));
      for (std::int32_t i : trace.blockedSteps) {
        ASSERT_EQ(stream[i], kCmdStep);
        ASSERT_EQ(trace.states[i].cell, trace.states[i + 1].cell);
      }
      for (std::int32_t i : trace.trapEntries) {
        ASSERT_NE(trace.states[i].cell, trace.states[i + 1].cell);
        ASSERT_EQ(level->valueGrid[trace.states[i + 1].cell], kValueTrap);
      }
      for (const CWalkSegment& segment : trace.segments) {
        ASSERT_EQ(segment.targetCommands.size(), segment.targets.size());
        for (std::size_t t = 0; t < segment.targets.size(); ++t) {
          ASSERT_EQ(trace.states[segment.targetCommands[t] + 1].cell, segment.targets[t]);
        }
      }
    }
  }
}

struct CPixels {
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface{nullptr, cairo_surface_destroy};
  std::uint32_t At(double x, double y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + stride * static_cast<int>(y));
    return row[static_cast<int>(x)] & 0xffffff;
  }
};

CPixels DecodePng(const std::string& path) {
  CPixels pixels;
  pixels.surface.reset(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(pixels.surface.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("bad PNG " + path);
  cairo_surface_flush(pixels.surface.get());
  return pixels;
}

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 3) return false;
  }
  return true;
}

std::string Hex(std::uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

// The moves of a walk, as (from, to) cells, in order.
std::vector<std::pair<int, int>> Moves(const CWalkTrace& trace) {
  std::vector<std::pair<int, int>> moves;
  for (std::size_t i = 1; i < trace.states.size(); ++i) {
    if (trace.states[i].cell != trace.states[i - 1].cell) moves.push_back({trace.states[i - 1].cell, trace.states[i].cell});
  }
  return moves;
}

std::uint32_t MoveColour(std::size_t move, std::size_t count) {
  return PathColour(PathPosition(static_cast<std::int64_t>(move), static_cast<std::int64_t>(count)));
}

// For every cell the path touches, the colour of its last move there: the
// line of a later move is drawn over the earlier ones.
std::vector<std::uint32_t> LastPathColours(const CWalkTrace& trace) {
  const std::vector<std::pair<int, int>> moves = Moves(trace);
  std::vector<std::uint32_t> colour(kCellCount, 0xFFFFFFFF);
  for (std::size_t m = 0; m < moves.size(); ++m) {
    colour[moves[m].first] = colour[moves[m].second] = MoveColour(m, moves.size());
  }
  return colour;
}

TEST_F(ReviewTest, PngShowsTheBoardAndThePathByPixels) {
  const std::string path = DrawScene("scene.png");
  const CZorbelLevel* level = scene_.get();
  const CWalkTrace& trace = sceneTrace_;
  EXPECT_EQ(zt::Listing(dir_.path()), (std::vector<std::string>{"scene.lvl", "scene.png"}));
  const CPixels pixels = DecodePng(path);
  const CDrawLayout layout = DrawLayoutFor(kSceneCaption);
  EXPECT_EQ(cairo_image_surface_get_width(pixels.surface.get()), layout.width);
  EXPECT_EQ(cairo_image_surface_get_height(pixels.surface.get()), layout.height);

  const std::vector<std::uint32_t> pathColour = LastPathColours(trace);
  const int start = CellOf(level->startState);
  int pathCells = 0;
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) {
      const int cell = Cell(row, column);
      const std::uint32_t centre = pixels.At(layout.CentreX(column), layout.CentreY(row));
      std::uint32_t expected = kColourEmpty;
      const char kind = level->map[MapIndex(row, column)];
      if (cell == start) {
        expected = kColourStartArrow;
      } else if (pathColour[cell] != 0xFFFFFFFF) {
        expected = pathColour[cell];
        ++pathCells;
      } else if (kind == '#') {
        expected = kColourWall;
      } else if (kind == 'o') {
        expected = kColourTarget;
      } else if (kind == 'x') {
        expected = kColourTrap;
      }
      EXPECT_TRUE(Near(centre, expected)) << "row " << row << " column " << column << ": " << Hex(centre)
                                          << ", expected " << Hex(expected);
    }
  }
  EXPECT_EQ(pathCells, 17);  // every cell entered, the start aside
  // The path's last cell shows the far end of its colour scale.
  EXPECT_EQ(pathColour[Cell(11, 16)], PathColour(1));
  EXPECT_FALSE(Near(PathColour(0), PathColour(1)));

  // Near a cell's corner: the frame of the targets collected in the best
  // segment, else the cell's own colour.
  auto corner = [&](int row, int column) {
    return pixels.At(layout.CentreX(column) - 0.4 * layout.cellSize, layout.CentreY(row) - 0.4 * layout.cellSize);
  };
  EXPECT_TRUE(Near(corner(11, 16), kColourCollected));
  EXPECT_TRUE(Near(corner(13, 16), kColourCollected));
  EXPECT_TRUE(Near(corner(10, 13), kColourTarget));  // collected only in the segment before the trap
  EXPECT_TRUE(Near(corner(20, 20), kColourTarget));
  EXPECT_TRUE(Near(corner(8, 13), kColourTrap));
  EXPECT_TRUE(Near(corner(13, 13), kColourStart));
  // The ring of the trap entry, beside the path's line down column 13.
  const double ring = 0.36 * layout.cellSize;
  EXPECT_TRUE(Near(pixels.At(layout.CentreX(13) + ring, layout.CentreY(8)), kColourMarker));
  EXPECT_TRUE(Near(pixels.At(layout.CentreX(5) + ring, layout.CentreY(20)), kColourTrap));
  // The bar of the blocked step at the top edge of (6, 13), the side of the wall.
  EXPECT_TRUE(Near(pixels.At(layout.CentreX(13) + 0.2 * layout.cellSize, layout.CentreY(6) - 0.41 * layout.cellSize),
                   kColourMarker));
  EXPECT_FALSE(Near(pixels.At(layout.CentreX(16) + 0.2 * layout.cellSize, layout.CentreY(6) - 0.41 * layout.cellSize),
                    kColourMarker));
}

// Numbers of a cairo SVG style such as "stroke-width:7.92;stroke:rgb(0%,65.9%,72.2%)".
bool StyleValue(const std::string& style, const std::string& key, std::string* value) {
  const std::size_t at = style.find(key + ":");
  if (at == std::string::npos) return false;
  const std::size_t begin = at + key.size() + 1;
  *value = style.substr(begin, style.find(';', begin) - begin);
  return true;
}

std::uint32_t RgbOf(const std::string& text) {
  double r = 0, g = 0, b = 0;
  if (std::sscanf(text.c_str(), "rgb(%lf%%,%lf%%,%lf%%)", &r, &g, &b) != 3) return 0xFFFFFFFF;
  auto channel = [](double percent) { return static_cast<std::uint32_t>(std::lround(percent * 2.55)); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

void CollectPathLines(const TiXmlElement* element, double width, std::vector<std::pair<std::string, std::uint32_t>>* lines) {
  for (; element; element = element->NextSiblingElement()) {
    const char* style = element->Attribute("style");
    std::string value, stroke;
    if (element->ValueStr() == "path" && style && StyleValue(style, "stroke-width", &value) &&
        std::abs(std::atof(value.c_str()) - width) < 0.01 && StyleValue(style, "stroke", &stroke)) {
      lines->push_back({element->Attribute("d") ? element->Attribute("d") : "", RgbOf(stroke)});
    }
    CollectPathLines(element->FirstChildElement(), width, lines);
  }
}

TEST_F(ReviewTest, SvgIsXmlHoldingEveryMoveOfThePath) {
  const std::string path = DrawScene("scene.svg");
  const CWalkTrace& trace = sceneTrace_;
  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile(path.c_str())) << document.ErrorDesc();
  const TiXmlElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ValueStr(), "svg");
  const CDrawLayout layout = DrawLayoutFor(kSceneCaption);
  EXPECT_EQ(std::string(root->Attribute("viewBox")),
            "0 0 " + std::to_string(layout.width) + " " + std::to_string(layout.height));

  // One stroke of the path's width per move, in order, through the centres.
  std::vector<std::pair<std::string, std::uint32_t>> lines;
  CollectPathLines(root->FirstChildElement(), 0.22 * layout.cellSize, &lines);
  const std::vector<std::pair<int, int>> moves = Moves(trace);
  ASSERT_EQ(lines.size(), moves.size());
  auto point = [&](int cell) {
    char text[64];
    std::snprintf(text, sizeof text, "%g %g", layout.CentreX(cell % kBoardSide), layout.CentreY(cell / kBoardSide));
    return std::string(text);
  };
  for (std::size_t m = 0; m < moves.size(); ++m) {
    EXPECT_EQ(lines[m].first, "M " + point(moves[m].first) + " L " + point(moves[m].second) + " ") << "move " << m;
    EXPECT_TRUE(Near(lines[m].second, MoveColour(m, moves.size()))) << "move " << m << ": " << Hex(lines[m].second);
  }
}

TEST_F(ReviewTest, BadPicturePathsFailAndLeaveNothingBehind) {
  const auto level = MakeLevel(dir_, "scene", kSceneMarks);
  const CWalkTrace trace = Trace(*level, kSceneStream);
  mkdir(dir_.File("taken.png").c_str(), 0755);  // a folder where the picture should go
  const std::vector<std::string> before = zt::Listing(dir_.path());
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir_.File("scene.jpg"), "must end in .png or .svg"},
      {dir_.File("scene"), "must end in .png or .svg"},
      {dir_.File(".png"), "must end in .png or .svg"},
      {dir_.File("missing/scene.png"), "No such file or directory"},
      {dir_.File("missing/scene.svg"), "No such file or directory"},
      {dir_.File("taken.png"), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(DrawWalk(*level, trace, kSceneCaption, c.path, &error));
    EXPECT_NE(error.find("'" + c.path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(zt::Listing(dir_.path()), before);
    EXPECT_EQ(zt::Listing(dir_.File("taken.png")), std::vector<std::string>{});
  }
  // Upper-case extensions are pictures too, and a new picture replaces an old one.
  zt::WriteFile(dir_.File("old.PNG"), "old");
  std::string error;
  ASSERT_TRUE(DrawWalk(*level, trace, kSceneCaption, dir_.File("old.PNG"), &error)) << error;
  EXPECT_EQ(zt::ReadFile(dir_.File("old.PNG")).substr(1, 3), "PNG");
}

// The page's data is what the replays play: every state of the trace, its
// stream, its events and the board, for each entry in entry order; and no
// tag can break out of the text or the data it stands in.
TEST_F(ReviewTest, GalleryPageHoldsEveryWalkAndEscapesEveryTag) {
  const auto scene = MakeLevel(dir_, "scene", kSceneMarks);
  const std::vector<std::uint8_t> stream = zt::Codes(kSceneStream);
  const CWalkTrace trace = TraceWalk(*scene, stream.data(), static_cast<std::int32_t>(stream.size()));
  const std::vector<std::uint8_t> none;
  const CWalkTrace still = TraceWalk(*scene, none.data(), 0);
  const std::string oddTag = "a</script><!--<b>&\"c'\xff";
  const std::vector<CIndexEntry> entries = {
      {{"stairs", 1111, 9, "p(X):XsXp(Xr)\t(9 bytes)", "p()"}, "stairs.png", scene.get(), &trace, &stream},
      {{oddTag, 1000, 15, "p(X):<s>\t(15 bytes)", "p()"}, "pictures/level #2?.svg", scene.get(), &still, &none},
  };
  std::string error;
  ASSERT_TRUE(WriteIndexHtml(dir_.path(), entries, &error)) << error;
  EXPECT_EQ(zt::Listing(dir_.path()), (std::vector<std::string>{"index.html", "scene.lvl"}));
  const std::string page = zt::ReadFile(dir_.File("index.html"));
  const std::string shownTag = "a&lt;/script&gt;&lt;!--&lt;b&gt;&amp;&quot;c&#39;\xef\xbf\xbd";
  for (const std::string& piece : {
           // The overview: points, best, size, collected of targets, solved, the thumbnail and its picture.
           std::string("<tr><th scope=\"row\"><a href=\"#level-1\">stairs</a></th><td class=\"number\">1000</td>"
                       "<td class=\"number\">1111</td><td class=\"number\">9</td><td class=\"number\">2 of 4</td>"
                       "<td><span class=\"badge yes\">solved</span></td><td><a class=\"thumb\" href=\"stairs.png\">"
                       "<img src=\"stairs.png\" alt=\"walk of level stairs\" loading=\"lazy\"></a></td></tr>"),
           "<a href=\"#level-2\">" + shownTag + "</a>",
           std::string("<span class=\"badge yes\">solved</span></td><td><a class=\"thumb\" "
                       "href=\"pictures/level%20%232%3F.svg\">"),
           std::string("<p class=\"summary\">2 levels, 2 solved</p>"),
           // The replays.
           std::string("<section class=\"level\" id=\"level-1\">\n<div class=\"level-head\"><h2>stairs</h2>"),
           "<h2>" + shownTag + "</h2>",
           std::string("<pre class=\"program\">p(X):XsXp(Xr)\t(9 bytes)\np()</pre>"),
           std::string("<pre class=\"program\">p(X):&lt;s&gt;\t(15 bytes)\np()</pre>"),
           std::string("max=\"24\""),
       }) {
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  }
  EXPECT_LT(page.find("<h2>stairs"), page.find("<h2>a&lt;"));  // in entry order
  EXPECT_EQ(page.find("a<b"), std::string::npos);
  EXPECT_EQ(page.find("<!--<b>"), std::string::npos);
  EXPECT_EQ(page.find("\xff"), std::string::npos);
  EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);
  // Two script elements, the data and the code, and nothing else ends one.
  std::size_t ends = 0;
  for (std::size_t at = page.find("</script>"); at != std::string::npos; at = page.find("</script>", at + 1)) ++ends;
  EXPECT_EQ(ends, 2u);

  const std::string open = "<script type=\"application/json\" id=\"gallery-data\">\n";
  const std::size_t begin = page.find(open) + open.size();
  const nlohmann::json data = nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
  EXPECT_EQ(data["side"], kBoardSide);
  EXPECT_EQ(data["path"].size(), 64u);
  EXPECT_EQ(data["path"][0], "#00a8b8");
  EXPECT_EQ(data["colours"]["trap"], "#e4553f");
  ASSERT_EQ(data["levels"].size(), 2u);
  const nlohmann::json& first = data["levels"][0];
  EXPECT_EQ(first["tag"], "stairs");
  EXPECT_EQ(data["levels"][1]["tag"], "a</script><!--<b>&\"c'\xef\xbf\xbd");
  EXPECT_EQ(first["start"], Cell(13, 13));
  EXPECT_EQ(first["targetCount"], 4);
  const std::string map = first["map"];
  ASSERT_EQ(map.size(), 625u);
  EXPECT_EQ(map[(10 - 1) * 25 + 13 - 1], 'o');
  EXPECT_EQ(map[(8 - 1) * 25 + 13 - 1], 'x');
  EXPECT_EQ(map[(5 - 1) * 25 + 13 - 1], '#');
  EXPECT_EQ(map[(13 - 1) * 25 + 13 - 1], '.');
  EXPECT_EQ(first["stream"], kSceneStream);
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string states = first["states"];
  ASSERT_EQ(states.size(), 2 * trace.states.size());
  for (std::size_t i = 0; i < trace.states.size(); ++i) {
    const std::size_t value = digits.find(states[2 * i]) * 64 + digits.find(states[2 * i + 1]);
    EXPECT_EQ(value, static_cast<std::size_t>(trace.states[i].cell * 4 + trace.states[i].direction)) << i;
  }
  EXPECT_EQ(first["blocked"], nlohmann::json(trace.blockedSteps));
  EXPECT_EQ(first["traps"], nlohmann::json(trace.trapEntries));
  ASSERT_EQ(first["segments"].size(), 2u);
  EXPECT_EQ(first["segments"][1]["first"], 5);
  EXPECT_EQ(first["segments"][1]["targets"], nlohmann::json({Cell(11, 16), Cell(13, 16)}));
  EXPECT_EQ(first["segments"][1]["at"], nlohmann::json({17, 19}));
  EXPECT_EQ(first["bestSegment"], 1);
  EXPECT_EQ(first["collected"], 2);
  EXPECT_EQ(data["levels"][1]["states"].get<std::string>().size(), 2u);  // the start alone

  const std::vector<std::uint8_t> shorter(stream.begin(), stream.end() - 1);
  const struct {
    std::string folder;
    std::vector<CIndexEntry> entries;
    std::string reason;
  } failures[] = {
      {dir_.File("missing"), entries, "No such file or directory"},
      {dir_.path(), {{{"abs", 1, 7, "", ""}, "/tmp/abs.png", scene.get(), &trace, &stream}}, "not a path relative"},
      {dir_.path(), {{{"none", 1, 7, "", ""}, "", scene.get(), &trace, &stream}}, "not a path relative"},
      {dir_.path(), {{{"walkless", 1, 7, "", ""}, "w.png", scene.get(), nullptr, &stream}}, "walk of level walkless"},
      {dir_.path(), {{{"other", 1, 7, "", ""}, "o.png", scene.get(), &trace, &shorter}}, "does not match its stream"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.folder + " " + c.reason);
    std::string failure;
    EXPECT_FALSE(WriteIndexHtml(c.folder, c.entries, &failure));
    EXPECT_NE(failure.find("'" + c.folder + "/index.html'"), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    EXPECT_EQ(zt::Listing(dir_.path()), (std::vector<std::string>{"index.html", "scene.lvl"}));
    EXPECT_EQ(zt::ReadFile(dir_.File("index.html")), page);
  }
}

// The stream of a program read without normalising: D, A[C], A[B[C]], ...
// with every X replaced literally, until it holds depth commands.
std::string LiteralStream(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                          std::size_t depth) {
  auto substitute = [](const std::string& part, const std::string& argument) {
    std::string out;
    for (char ch : part) out += ch == 'X' ? argument : std::string(1, ch);
    return out;
  };
  std::string stream = d + substitute(a, c), argument = c;
  while (stream.size() < depth) {
    argument = substitute(b, argument);
    stream += substitute(a, argument);
  }
  return stream;
}

// The figures of "What is walked" in docs/scoring.md, on the example
// levels with their solutions of the example run.
TEST_F(ReviewTest, DocsFiguresOfWhatIsWalked) {
  // The joins the section shows.
  const struct {
    const char *stream, *piece, *joined;
  } joins[] = {{"sll", "l", "sr"}, {"srsr", "rrsrr", "srslsrr"}};
  for (const auto& join : joins) {
    std::vector<unsigned char> stream = zt::Codes(join.stream);
    const std::vector<unsigned char> piece = zt::Codes(join.piece);
    const std::int32_t before = static_cast<std::int32_t>(stream.size());
    stream.resize(stream.size() + piece.size());
    const std::int32_t length =
        AppendNormalized(stream.data(), before, piece.data(), static_cast<std::int32_t>(piece.size()), nullptr, 0);
    EXPECT_EQ(zt::Letters(stream.data(), length), join.joined);
  }
  const struct {
    const char* tag;
    const char *a, *b;
    int depth;
    int length, steps, collected;
    const char* prefix;
    int cutCollected;  // the first 200 commands only
    int literalLength, literalCollected, literalCutCollected;
    const char* period;  // the stream repeats it, if given
  } cases[] = {
      {"stairs", "XsX", "Xr", 200, 200, 100, 9, "srslsrslsrsl", 9, 225, 3, 3, "srsl"},
      {"traps", "XsXssXX", "XsXl", 200, 394, 246, 3, "sssslsslssslslsl", 2, 223, 2, 1, nullptr},
      // The five pieces before the last one of traps.
      {"traps", "XsXssXX", "XsXl", 191, 191, 119, 2, "sssslsslssslslsl", 2, 223, 2, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " depth " + std::to_string(c.depth));
    zt::CConfigSpec config;
    config.maximumDepth = c.depth;
    zt::ApplySettings(config);
    zt::CPlain plain;
    const std::string stream = plain.Expand(zt::Program(c.a, c.b));
    EXPECT_EQ(plain.buffers.streamLength, c.length);
    EXPECT_EQ(std::count(stream.begin(), stream.end(), 's'), c.steps);
    EXPECT_EQ(stream.substr(0, std::string(c.prefix).size()), c.prefix);
    if (c.period) {
      std::string repeated;
      while (repeated.size() < stream.size()) repeated += c.period;
      EXPECT_EQ(stream, repeated);
    }

    const std::string examples = ZORBEL_EXAMPLES_DIR;
    const CZorbelLevel level(c.tag, examples + "/" + c.tag + ".txt", dir_.File("unused.txt"));
    EXPECT_EQ(Trace(level, stream).collected, c.collected);
    EXPECT_EQ(Trace(level, stream.substr(0, 200)).collected, c.cutCollected);
    const std::string literal = LiteralStream(c.a, c.b, "", "", 200);
    EXPECT_EQ(literal.size(), static_cast<std::size_t>(c.literalLength));
    EXPECT_EQ(Trace(level, literal).collected, c.literalCollected);
    EXPECT_EQ(Trace(level, literal.substr(0, 200)).collected, c.literalCutCollected);
  }
}

}  // namespace
