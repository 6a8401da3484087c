// Pictures of a solution's walk on its level (PNG or SVG) and a page that
// shows the pictures of many levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "review/trace.h"

class CZorbelLevel;

// What is printed below the board.
struct CDrawCaption {
  std::string tag;
  std::int32_t score = 0;
  std::int32_t size = 0;
  std::string programBody;  // first program line, "p(X):...p(...)"
  std::string programMain;  // second program line, "...p(...)"
};

// Where the board lies in the picture, in pixels (PNG) or points (SVG).
struct CDrawLayout {
  double cellSize;
  double boardLeft, boardTop;  // top-left corner of the cell at row 1, column 1
  int width, height;           // of the whole picture, caption included

  double CentreX(int column) const { return boardLeft + (column - 0.5) * cellSize; }
  double CentreY(int row) const { return boardTop + (row - 0.5) * cellSize; }
};

// The board's place does not depend on the caption; the height does, since
// long program lines are wrapped.
CDrawLayout DrawLayoutFor(const CDrawCaption& caption);

// Colours, as 0xRRGGBB, so that a picture can be checked by its pixels.
constexpr std::uint32_t kColourEmpty = 0xF6F5EF;
constexpr std::uint32_t kColourWall = 0x37424D;
constexpr std::uint32_t kColourTarget = 0xFFC62E;
constexpr std::uint32_t kColourTrap = 0xE4553F;
constexpr std::uint32_t kColourStart = 0xB8E2F8;
constexpr std::uint32_t kColourStartArrow = 0x0B3F91;
constexpr std::uint32_t kColourCollected = 0x1FAA4A;  // frame of a target collected in the best segment
constexpr std::uint32_t kColourMarker = 0x16181C;     // trap entries and blocked steps

// The path's colour at a point t of the walk, 0 at its first move and 1 at
// its last: cyan through blue to magenta, none of it a board colour.
std::uint32_t PathColour(double t);
// Where move m of count moves lies on the path's colour scale.
double PathPosition(std::int64_t move, std::int64_t count);

// Draws the level, the walk of the trace and the caption into outputPath,
// a PNG or an SVG by its extension (.png or .svg, in any case). The picture is
// written beside the output and renamed over it. False, with the reason and
// the path in error, when the extension is neither or the file cannot be written.
bool DrawWalk(const CZorbelLevel& level, const CWalkTrace& trace, const CDrawCaption& caption,
              const std::string& outputPath, std::string* error);

// One level of the gallery: its caption, its picture's file name relative
// to the page's folder, and the walk its replay plays. The level, the trace
// and the stream must outlive the call that writes the page.
struct CIndexEntry {
  CDrawCaption caption;
  std::string picture;
  const CZorbelLevel* level = nullptr;
  const CWalkTrace* trace = nullptr;               // TraceWalk of the stream on the level
  const std::vector<std::uint8_t>* stream = nullptr;  // codes 0 l, 1 r, 2 s
};

// Writes folder/index.html, the gallery: an overview table of the entries
// (tag, points, best, size, collected of targets, solved or open, and a
// thumbnail linked to the picture), then a replay of each walk with its
// controls. Self-contained: the replays' data, style and script are in the
// page, and its only links are the pictures beside it, so it works from the
// disk with no network. Written atomically like the pictures.
bool WriteIndexHtml(const std::string& folder, const std::vector<CIndexEntry>& entries, std::string* error);
