#include "review/draw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/files.h"
#include "core/printable.h"
#include "level/zorbel_level.h"
#include "review/cairo_calls.h"

namespace {

// The cairo calls; DrawWalk has loaded them before anything paints.
const CCairoCalls& Cairo() {
  std::string unused;
  return *LoadCairo(&unused);
}

// Picture geometry, in pixels or points. 36-pixel cells give a 900-pixel
// board: large enough to read a walk of a few hundred moves on a large screen.
constexpr double kCellSize = 36.0;
constexpr double kMargin = 28.0;
constexpr double kRim = 10.0;  // the frame standing for the border walls
constexpr double kBoardPixels = kPlayRows * kCellSize;
constexpr double kCaptionGap = 20.0;
constexpr double kTagLine = 32.0;
constexpr double kScoreLine = 28.0;
constexpr double kProgramLine = 25.0;
constexpr double kLegendLine = 40.0;
constexpr double kTagFont = 24.0;
constexpr double kScoreFont = 18.0;
constexpr double kProgramFont = 18.0;
constexpr double kLegendFont = 15.0;
// Program lines are wrapped by a character count, so that the layout, unlike
// the glyphs, is the same on every machine; monospace fonts advance about
// 0.6 em a character.
constexpr double kMonospaceAdvance = 0.61;

// Path strokes and marks, in cells. The line and the marks leave the cell
// centres to the path and the cell corners to the board, which is what a
// test of the pixels relies on.
constexpr double kPathWidth = 0.22;
constexpr double kArrowLength = 0.2;
constexpr double kArrowHalfWidth = 0.14;
constexpr double kTrapRingRadius = 0.36;
constexpr double kFrameInset = 0.11;  // collected targets: a frame this far inside the cell

int RowOf(int cell) { return cell / kBoardSide; }
int ColumnOf(int cell) { return cell % kBoardSide; }

// Cell offsets of the four directions: up, right, down, left.
constexpr int kDeltaRow[4] = {-1, 0, 1, 0};
constexpr int kDeltaColumn[4] = {0, 1, 0, -1};

void SetColour(cairo_t* cr, std::uint32_t rgb, double shade = 1.0) {
  Cairo().cairo_set_source_rgb(cr, shade * ((rgb >> 16) & 0xff) / 255.0, shade * ((rgb >> 8) & 0xff) / 255.0,
                       shade * (rgb & 0xff) / 255.0);
}

// Text as cairo draws it on one line: a tab as blanks, control bytes left
// out, a byte that is not UTF-8 as U+FFFD (cairo refuses the whole text).
std::string PictureText(const std::string& text) {
  std::string out;
  for (char ch : ValidUtf8(text, kReplacementCharacter)) {
    if (ch == '\t') {
      out += "  ";
    } else if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) {
      out += ch;
    }
  }
  return out;
}

// The program's two lines, wrapped to the board's width.
std::vector<std::string> ProgramLines(const CDrawCaption& caption) {
  const std::size_t perLine = static_cast<std::size_t>((kBoardPixels + 2 * kRim) / (kMonospaceAdvance * kProgramFont));
  std::vector<std::string> lines;
  for (const std::string& line : {PictureText(caption.programBody), PictureText(caption.programMain)}) {
    std::size_t at = 0;
    do {
      lines.push_back(line.substr(at, perLine));
      at += perLine;
    } while (at < line.size());
  }
  return lines;
}

double CaptionTop() { return kMargin + 2 * kRim + kBoardPixels + kCaptionGap; }

struct CPainter {
  cairo_t* cr;
  const CZorbelLevel& level;
  const CWalkTrace& trace;
  const CDrawCaption& caption;
  CDrawLayout layout;

  double X(int cell) const { return layout.CentreX(ColumnOf(cell)); }
  double Y(int cell) const { return layout.CentreY(RowOf(cell)); }
  double S(double cells) const { return cells * layout.cellSize; }

  void Paint() {
    SetColour(cr, 0xFFFFFF);
    Cairo().cairo_paint(cr);
    Board();
    CollectedFrames();
    Path();
    Marks();
    StartArrow();
    Caption();
  }

  void Board() {
    SetColour(cr, kColourWall);
    Cairo().cairo_rectangle(cr, layout.boardLeft - kRim, layout.boardTop - kRim, kBoardPixels + 2 * kRim,
                    kBoardPixels + 2 * kRim);
    Cairo().cairo_fill(cr);
    const int start = CellOf(level.startState);
    for (int row = 1; row <= kPlayRows; ++row) {
      for (int column = 1; column <= kPlayRows; ++column) {
        const double left = layout.boardLeft + (column - 1) * layout.cellSize;
        const double top = layout.boardTop + (row - 1) * layout.cellSize;
        const char kind = level.map[MapIndex(row, column)];
        std::uint32_t fill = kColourEmpty;
        if (CellIndex(row, column) == start) {
          fill = kColourStart;
        } else if (kind == '#') {
          fill = kColourWall;
        } else if (kind == 'o') {
          fill = kColourTarget;
        } else if (kind == 'x') {
          fill = kColourTrap;
        }
        SetColour(cr, fill);
        Cairo().cairo_rectangle(cr, left, top, layout.cellSize, layout.cellSize);
        Cairo().cairo_fill(cr);
        if (kind == '#') continue;
        // Thin grid lines on the open cells make rows and columns countable.
        SetColour(cr, 0xD9D8CF);
        Cairo().cairo_set_line_width(cr, 1.0);
        Cairo().cairo_rectangle(cr, left + 0.5, top + 0.5, layout.cellSize - 1.0, layout.cellSize - 1.0);
        Cairo().cairo_stroke(cr);
        const double x = left + layout.cellSize / 2, y = top + layout.cellSize / 2;
        if (kind == 'o') {
          SetColour(cr, kColourTarget, 0.72);
          Cairo().cairo_set_line_width(cr, S(0.07));
          Cairo().cairo_new_sub_path(cr);
          Cairo().cairo_arc(cr, x, y, S(0.27), 0, 2 * M_PI);
          Cairo().cairo_stroke(cr);
        } else if (kind == 'x') {
          // A cross with its middle left open, where a path runs.
          SetColour(cr, kColourTrap, 0.55);
          Cairo().cairo_set_line_width(cr, S(0.08));
          Cairo().cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          for (int corner = 0; corner < 4; ++corner) {
            const double dx = (corner & 1) ? 1 : -1, dy = (corner & 2) ? 1 : -1;
            Cairo().cairo_move_to(cr, x + dx * S(0.3), y + dy * S(0.3));
            Cairo().cairo_line_to(cr, x + dx * S(0.15), y + dy * S(0.15));
          }
          Cairo().cairo_stroke(cr);
        }
      }
    }
  }

  void CollectedFrames() {
    if (trace.segments.empty()) return;
    SetColour(cr, kColourCollected);
    Cairo().cairo_set_line_width(cr, S(0.1));
    Cairo().cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    const double side = 1 - 2 * kFrameInset;
    for (int cell : trace.segments[static_cast<std::size_t>(trace.bestSegment)].targets) {
      Cairo().cairo_rectangle(cr, X(cell) - S(side / 2), Y(cell) - S(side / 2), S(side), S(side));
      Cairo().cairo_stroke(cr);
    }
  }

  // Moves: indices i of states whose cell differs from that of state i - 1.
  std::vector<std::size_t> Moves() const {
    std::vector<std::size_t> moves;
    for (std::size_t i = 1; i < trace.states.size(); ++i) {
      if (trace.states[i].cell != trace.states[i - 1].cell) moves.push_back(i);
    }
    return moves;
  }

  void Path() {
    const std::vector<std::size_t> moves = Moves();
    const std::int64_t count = static_cast<std::int64_t>(moves.size());
    Cairo().cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Cairo().cairo_set_line_width(cr, S(kPathWidth));
    for (std::int64_t m = 0; m < count; ++m) {
      const int from = trace.states[moves[m] - 1].cell, to = trace.states[moves[m]].cell;
      SetColour(cr, PathColour(PathPosition(m, count)));
      Cairo().cairo_move_to(cr, X(from), Y(from));
      Cairo().cairo_line_to(cr, X(to), Y(to));
      Cairo().cairo_stroke(cr);
    }
    // One arrow head per edge and direction, in the colour of its last pass,
    // drawn over the lines so that no later line hides one.
    std::vector<std::int64_t> lastPass(kCellCount * 4, -1);
    for (std::int64_t m = 0; m < count; ++m) {
      const CWalkState& state = trace.states[moves[m]];
      lastPass[trace.states[moves[m] - 1].cell * 4 + state.direction] = m;
    }
    for (std::int64_t m = 0; m < count; ++m) {
      const int from = trace.states[moves[m] - 1].cell;
      const int direction = trace.states[moves[m]].direction;
      if (lastPass[from * 4 + direction] != m) continue;
      // From the edge between the two cells to kArrowLength beyond it: the
      // heads of the two directions of an edge do not overlap.
      const double dx = kDeltaColumn[direction], dy = kDeltaRow[direction];
      const double baseX = X(from) + S(0.5 * dx), baseY = Y(from) + S(0.5 * dy);
      SetColour(cr, PathColour(PathPosition(m, count)), 0.5);
      Cairo().cairo_move_to(cr, baseX + S(kArrowLength * dx), baseY + S(kArrowLength * dy));
      Cairo().cairo_line_to(cr, baseX - S(kArrowHalfWidth * dy), baseY + S(kArrowHalfWidth * dx));
      Cairo().cairo_line_to(cr, baseX + S(kArrowHalfWidth * dy), baseY - S(kArrowHalfWidth * dx));
      Cairo().cairo_close_path(cr);
      Cairo().cairo_fill(cr);
    }
  }

  void TrapRing(double x, double y) {
    Cairo().cairo_set_line_width(cr, S(0.07));
    Cairo().cairo_new_sub_path(cr);
    Cairo().cairo_arc(cr, x, y, S(kTrapRingRadius), 0, 2 * M_PI);
    Cairo().cairo_stroke(cr);
  }

  // A bar along the edge that the step ran into, inside the robot's cell.
  void BlockedBar(double x, double y, int direction) {
    const double dx = kDeltaColumn[direction], dy = kDeltaRow[direction];
    Cairo().cairo_set_line_width(cr, S(0.12));
    Cairo().cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    const double edgeX = x + S(0.41 * dx), edgeY = y + S(0.41 * dy);
    Cairo().cairo_move_to(cr, edgeX - S(0.34 * dy), edgeY - S(0.34 * dx));
    Cairo().cairo_line_to(cr, edgeX + S(0.34 * dy), edgeY + S(0.34 * dx));
    Cairo().cairo_stroke(cr);
  }

  void Marks() {
    SetColour(cr, kColourMarker);
    for (std::int32_t command : trace.trapEntries) {
      const int cell = trace.states[static_cast<std::size_t>(command) + 1].cell;
      TrapRing(X(cell), Y(cell));
    }
    for (std::int32_t command : trace.blockedSteps) {
      const CWalkState& state = trace.states[static_cast<std::size_t>(command) + 1];
      BlockedBar(X(state.cell), Y(state.cell), state.direction);
    }
  }

  void UpArrow(double x, double y, double scale) {
    Cairo().cairo_move_to(cr, x, y - scale * 0.36);
    Cairo().cairo_line_to(cr, x + scale * 0.28, y - scale * 0.02);
    Cairo().cairo_line_to(cr, x + scale * 0.1, y - scale * 0.02);
    Cairo().cairo_line_to(cr, x + scale * 0.1, y + scale * 0.34);
    Cairo().cairo_line_to(cr, x - scale * 0.1, y + scale * 0.34);
    Cairo().cairo_line_to(cr, x - scale * 0.1, y - scale * 0.02);
    Cairo().cairo_line_to(cr, x - scale * 0.28, y - scale * 0.02);
    Cairo().cairo_close_path(cr);
  }

  // Over the path, with a light outline, so that it shows wherever the walk goes.
  void StartArrow() {
    const int start = CellOf(level.startState);
    UpArrow(X(start), Y(start), layout.cellSize);
    SetColour(cr, 0xFFFFFF);
    Cairo().cairo_set_line_width(cr, 3.0);
    Cairo().cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Cairo().cairo_stroke_preserve(cr);
    SetColour(cr, kColourStartArrow);
    Cairo().cairo_fill(cr);
  }

  void Text(const char* family, cairo_font_weight_t weight, double size, double x, double y,
            const std::string& text) {
    Cairo().cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, weight);
    Cairo().cairo_set_font_size(cr, size);
    Cairo().cairo_move_to(cr, x, y);
    Cairo().cairo_show_text(cr, text.c_str());
  }

  double TextWidth(const std::string& text) {
    cairo_text_extents_t extents;
    Cairo().cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
  }

  void Caption() {
    const double left = layout.boardLeft - kRim;
    double y = CaptionTop();
    SetColour(cr, 0x1A1C20);
    Text("sans-serif", CAIRO_FONT_WEIGHT_BOLD, kTagFont, left, y + kTagFont, PictureText(caption.tag));
    y += kTagLine;
    SetColour(cr, 0x3A3F47);
    Text("sans-serif", CAIRO_FONT_WEIGHT_NORMAL, kScoreFont, left, y + kScoreFont,
         "score " + std::to_string(caption.score) + "     size " + std::to_string(caption.size) +
             "     collected " + std::to_string(trace.collected) + " of " + std::to_string(level.targetCount) +
             "     moves " + std::to_string(Moves().size()));
    y += kScoreLine + 4;
    SetColour(cr, 0x1A1C20);
    for (const std::string& line : ProgramLines(caption)) {
      Text("monospace", CAIRO_FONT_WEIGHT_NORMAL, kProgramFont, left, y + kProgramFont, line);
      y += kProgramLine;
    }
    Legend(left, y + 12);
  }

  // The colour scale of the path and what the marks mean.
  void Legend(double x, double top) {
    const double barWidth = 150, barHeight = 12, middle = top + kLegendLine / 2;
    Cairo().cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    Cairo().cairo_set_font_size(cr, kLegendFont);
    auto label = [&](const std::string& text) {
      SetColour(cr, 0x3A3F47);
      Cairo().cairo_move_to(cr, x, middle + kLegendFont * 0.35);
      Cairo().cairo_show_text(cr, text.c_str());
      x += TextWidth(text) + 28;
    };
    label("first move");
    x -= 20;
    cairo_pattern_t* ramp = Cairo().cairo_pattern_create_linear(x, 0, x + barWidth, 0);
    for (double t = 0; t <= 1.0001; t += 0.125) {
      const std::uint32_t rgb = PathColour(t);
      Cairo().cairo_pattern_add_color_stop_rgb(ramp, t, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                       (rgb & 0xff) / 255.0);
    }
    Cairo().cairo_set_source(cr, ramp);
    Cairo().cairo_rectangle(cr, x, middle - barHeight / 2, barWidth, barHeight);
    Cairo().cairo_fill(cr);
    Cairo().cairo_pattern_destroy(ramp);
    x += barWidth + 8;
    label("last move");
    const double mark = layout.cellSize * 0.8;
    auto symbol = [&](auto drawSymbol, const std::string& text) {
      drawSymbol(x + mark / 2, middle);
      x += mark + 10;
      label(text);
    };
    symbol([&](double cx, double cy) {
      SetColour(cr, kColourCollected);
      Cairo().cairo_set_line_width(cr, S(0.1));
      Cairo().cairo_rectangle(cr, cx - mark / 2, cy - mark / 2, mark, mark);
      Cairo().cairo_stroke(cr);
    }, "collected, best segment");
    symbol([&](double cx, double cy) {
      SetColour(cr, kColourMarker);
      TrapRing(cx, cy);
    }, "trap entry");
    symbol([&](double cx, double cy) {
      SetColour(cr, kColourMarker);
      BlockedBar(cx, cy + S(0.41), 0);
    }, "blocked step");
  }
};

// Cairo hands its output over in pieces; the picture is written whole once
// it is complete, so a failure leaves nothing behind.
cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct CSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { Cairo().cairo_surface_destroy(s); }
};
using CSurfacePtr = std::unique_ptr<cairo_surface_t, CSurfaceDeleter>;

// Paints into the surface; "" or the reason cairo gives.
std::string PaintOn(cairo_surface_t* surface, const CPainter& painter) {
  cairo_t* cr = Cairo().cairo_create(surface);
  CPainter on = painter;
  on.cr = cr;
  on.Paint();
  const cairo_status_t status = Cairo().cairo_status(cr);
  Cairo().cairo_destroy(cr);
  return status == CAIRO_STATUS_SUCCESS ? "" : Cairo().cairo_status_to_string(status);
}

std::string Lowercase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

}  // namespace

std::uint32_t PathColour(double t) {
  constexpr std::uint32_t stops[3] = {0x00A8B8, 0x2F50E0, 0xCC1F8A};
  t = std::min(1.0, std::max(0.0, t)) * 2;
  const int low = t >= 1 ? 1 : 0;
  const double f = t - low;
  std::uint32_t rgb = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const double a = (stops[low] >> shift) & 0xff, b = (stops[low + 1] >> shift) & 0xff;
    rgb |= static_cast<std::uint32_t>(std::lround(a + (b - a) * f)) << shift;
  }
  return rgb;
}

double PathPosition(std::int64_t move, std::int64_t count) {
  return count > 1 ? static_cast<double>(move) / static_cast<double>(count - 1) : 0.0;
}

CDrawLayout DrawLayoutFor(const CDrawCaption& caption) {
  CDrawLayout layout;
  layout.cellSize = kCellSize;
  layout.boardLeft = kMargin + kRim;
  layout.boardTop = kMargin + kRim;
  layout.width = static_cast<int>(2 * (kMargin + kRim) + kBoardPixels);
  const double programHeight = kProgramLine * static_cast<double>(ProgramLines(caption).size());
  layout.height =
      static_cast<int>(std::ceil(CaptionTop() + kTagLine + kScoreLine + 4 + programHeight + 12 + kLegendLine + kMargin));
  return layout;
}

bool DrawWalk(const CZorbelLevel& level, const CWalkTrace& trace, const CDrawCaption& caption,
              const std::string& outputPath, std::string* error) {
  // The extension of the file name, which needs a name before it.
  const std::string name = Lowercase(outputPath.substr(outputPath.find_last_of('/') + 1));
  auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  const bool png = endsWith(".png"), svg = endsWith(".svg");
  if (!png && !svg) {
    *error = "cannot write '" + outputPath + "': a picture's name must end in .png or .svg";
    return false;
  }
  std::string loadError;
  if (!LoadCairo(&loadError)) {
    *error = "cannot draw '" + Printable(outputPath) + "': " + loadError;
    return false;
  }
  const CPainter painter{nullptr, level, trace, caption, DrawLayoutFor(caption)};
  const int width = painter.layout.width, height = painter.layout.height;
  std::string content;
  std::string reason;
  if (png) {
    CSurfacePtr surface(Cairo().cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    reason = PaintOn(surface.get(), painter);
    if (reason.empty()) {
      const cairo_status_t status = Cairo().cairo_surface_write_to_png_stream(surface.get(), AppendTo, &content);
      if (status != CAIRO_STATUS_SUCCESS) reason = Cairo().cairo_status_to_string(status);
    }
  } else {
    CSurfacePtr surface(Cairo().cairo_svg_surface_create_for_stream(AppendTo, &content, width, height));
    reason = PaintOn(surface.get(), painter);
    if (reason.empty()) {
      Cairo().cairo_surface_finish(surface.get());
      const cairo_status_t status = Cairo().cairo_surface_status(surface.get());
      if (status != CAIRO_STATUS_SUCCESS) reason = Cairo().cairo_status_to_string(status);
    }
  }
  if (reason.empty() && ReplaceFile(outputPath, content, &reason)) return true;
  *error = "cannot write '" + Printable(outputPath) + "': " + reason;
  return false;
}