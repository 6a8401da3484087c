// The gallery page: an overview of the drawn levels and a replay of each
// walk. The replay plays the states of the program's own trace, embedded as
// data, so that what the page shows at its last command is what check
// --verbose reports; the page simulates nothing itself.
#include <cstdio>
#include <string>

#include "core/commands.h"
#include "core/files.h"
#include "core/printable.h"
#include "level/zorbel_level.h"
#include "review/draw.h"
#include "review/gallery_assets.h"

namespace {

// Escapes both kinds of quote, so the result can stand in element text and inside a quoted
// attribute such as alt or aria-label. The text is read once from start to end, so the '&' of an
// entity written here is not escaped again: "<b>" becomes "&lt;b&gt;".
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char ch : ValidUtf8(text, kReplacementCharacter)) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

// A relative file name as a link: every byte outside the unreserved set and
// '/' is percent-encoded, so names with blanks, '#' or '?' still resolve.
std::string EscapeLink(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte is unsigned so that 0x80 and above give 8 to 15 when shifted right by four. As a
  // signed char they would be negative and index before the start of kHex.
  for (unsigned char ch : path) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '_' || ch == '.' || ch == '~' || ch == '/') {
      out += static_cast<char>(ch);
    } else {
      // A blank (0x20) becomes "%20" and the byte 0xC3 becomes "%C3". '%' itself is encoded too,
      // as "%25", so a file really named "a%20b" is still found.
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

// A JSON string that can stand inside a script element: '<', '>' and '&'
// are escaped too, so no tag can close the element or open a comment.
std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : ValidUtf8(text, kReplacementCharacter)) {
    // Compared as unsigned, because the bytes of a multi-byte UTF-8 character are negative where
    // char is signed and would pass for control characters below 0x20.
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || ch == '<' || ch == '>' || ch == '&' || byte == 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Takes any list whose elements std::to_string accepts. The text is longer than its opening
// bracket once a value has been added, which decides on the comma; an empty list gives "[]".
template <class TList>
std::string JsonNumbers(const TList& list) {
  std::string out = "[";
  for (const auto& value : list) {
    if (out.size() > 1) out += ',';
    out += std::to_string(value);
  }
  return out + "]";
}

std::string HexColour(std::uint32_t rgb) {
  // Holds '#', six digits and the terminating zero. The mask below keeps the number to six digits,
  // so the text is never cut, and %06x keeps leading zeros: 0xff gives "#0000ff".
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
  return text;
}

// Every state as two characters of a 64-letter alphabet, cell * 4 +
// direction: 2,916 values fit in 4,096, and a walk of thousands of commands
// stays a few kilobytes.
std::string EncodedStates(const CWalkTrace& trace) {
  // The order of these letters is part of the data format, and whatever decodes the states must
  // use the same one. None of them needs escaping in JSON or HTML, so LevelData can put the text
  // between quotes as it is.
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve(trace.states.size() * 2);
  for (const CWalkState& state : trace.states) {
    // Cell 28 facing right (1) gives 113, which is 1 * 64 + 49 and so the letters "Bx". State i
    // stands at characters 2 * i and 2 * i + 1.
    const int value = state.cell * 4 + state.direction;
    out += kDigits[value / 64];
    out += kDigits[value % 64];
  }
  return out;
}

// One letter for each command, so letter i is the command that leads from state i to state i + 1.
// The '?' keeps a larger code from indexing past the command letters; a stream that TraceWalk has
// accepted holds none.
std::string StreamLetters(const std::vector<std::uint8_t>& stream) {
  std::string letters;
  letters.reserve(stream.size());
  for (std::uint8_t code : stream) letters += code <= kCmdStep ? kCommandLetters[code] : '?';
  return letters;
}

// The 25 rows of the playing area, row after row, as the level file shows
// them ('#', '.', 'o', 'x').
std::string MapText(const CZorbelLevel& level) {
  std::string text;
  // Rows and columns start at 1 to leave out the border. Character k of the text is therefore row
  // k / 25 + 1 and column k % 25 + 1, while the cells in the trace count the border too: character
  // 0 is cell 28.
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) text += level.map[MapIndex(row, column)];
  }
  return text;
}

// A score above the level's points counts as solved too. The overview's count, its badges and the
// replay's facts all ask here, so they agree.
bool Solved(const CIndexEntry& entry) { return entry.caption.score >= entry.level->points; }

// Writes one level as a JSON object. It follows the entry's pointers without a check and relies on
// WriteIndexHtml having refused null ones. Only the tag can hold arbitrary bytes, so it alone goes
// through JsonString.
std::string LevelData(const CIndexEntry& entry) {
  const CWalkTrace& trace = *entry.trace;
  std::string segments = "[";
  for (const CWalkSegment& segment : trace.segments) {
    if (segments.size() > 1) segments += ',';
    // "first" is the index of a state but "at" holds indices of commands, as do "blocked" and
    // "traps" below. Command i leads to state i + 1, so a trap entered by command 9 begins a
    // segment whose "first" is 10.
    segments += "{\"first\":" + std::to_string(segment.firstState) + ",\"targets\":" + JsonNumbers(segment.targets) +
                ",\"at\":" + JsonNumbers(segment.targetCommands) + "}";
  }
  segments += "]";
  return "{\"tag\":" + JsonString(entry.caption.tag) + ",\"map\":\"" + MapText(*entry.level) + "\",\"start\":" +
         std::to_string(CellOf(entry.level->startState)) + ",\"targetCount\":" +
         std::to_string(entry.level->targetCount) + ",\"states\":\"" + EncodedStates(trace) + "\",\"stream\":\"" +
         StreamLetters(*entry.stream) + "\",\"blocked\":" + JsonNumbers(trace.blockedSteps) +
         ",\"traps\":" + JsonNumbers(trace.trapEntries) + ",\"segments\":" + segments +
         ",\"bestSegment\":" + std::to_string(trace.bestSegment) + ",\"collected\":" +
         std::to_string(trace.collected) + "}";
}

// The colours of the pictures, so that a replay and its picture agree.
std::string GalleryData(const std::vector<CIndexEntry>& entries) {
  constexpr int kPathShades = 64;
  std::string shades;
  for (int i = 0; i < kPathShades; ++i) {
    // Dividing by 63 rather than 64 makes the shades reach both ends: i = 0 asks for the colour at
    // 0.0 and i = 63 for the one at 1.0. The cast keeps the division from being done in integers.
    shades += (i > 0 ? ",\"" : "\"") + HexColour(PathColour(static_cast<double>(i) / (kPathShades - 1))) + "\"";
  }
  std::string data = "{\"side\":" + std::to_string(kBoardSide) + ",\"colours\":{\"empty\":\"" +
                     HexColour(kColourEmpty) + "\",\"wall\":\"" + HexColour(kColourWall) + "\",\"target\":\"" +
                     HexColour(kColourTarget) + "\",\"trap\":\"" + HexColour(kColourTrap) + "\",\"start\":\"" +
                     HexColour(kColourStart) + "\",\"robot\":\"" + HexColour(kColourStartArrow) +
                     "\",\"collected\":\"" + HexColour(kColourCollected) + "\",\"marker\":\"" +
                     HexColour(kColourMarker) + "\"},\"path\":[" + shades + "],\"levels\":[\n";
  // The levels keep the order of the entries, because the data-level attribute that ReplaySection
  // writes is an index into this array.
  for (std::size_t i = 0; i < entries.size(); ++i) data += (i > 0 ? ",\n" : "") + LevelData(entries[i]);
  return data + "\n]}";
}

std::string OverviewTable(const std::vector<CIndexEntry>& entries) {
  std::size_t solved = 0;
  // The bool adds 1 for a solved level and 0 for an open one.
  for (const CIndexEntry& entry : entries) solved += Solved(entry);
  std::string html = "<section class=\"overview\" id=\"overview\">\n<div class=\"overview-head\">\n<p class=\"summary\">" +
                     std::to_string(entries.size()) + (entries.size() == 1 ? " level" : " levels") + ", " +
                     std::to_string(solved) +
                     " solved</p>\n<button type=\"button\" class=\"play-all\" data-action=\"play-all\" disabled>"
                     "Play every replay</button>\n</div>\n"
                     "<div class=\"table-frame\">\n<table>\n<thead><tr><th scope=\"col\">Level</th>"
                     "<th scope=\"col\" class=\"number\">Points</th><th scope=\"col\" class=\"number\">Best</th>"
                     "<th scope=\"col\" class=\"number\">Size</th><th scope=\"col\" class=\"number\">Collected</th>"
                     "<th scope=\"col\">Solved</th><th scope=\"col\">Picture</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CIndexEntry& entry = entries[i];
    const std::string tag = EscapeHtml(entry.caption.tag);
    // Needs no EscapeHtml: percent-encoding has already removed quotes, '&' and '<', so the link
    // can stand in href and src as it is.
    const std::string link = EscapeLink(entry.picture);
    const bool solvedHere = Solved(entry);
    // The anchor counts from 1 and must match the id that ReplaySection gives the same entry:
    // entry 0 is "level-1" in both.
    html += "<tr><th scope=\"row\"><a href=\"#level-" + std::to_string(i + 1) + "\">" + tag + "</a></th>" +
            "<td class=\"number\">" + std::to_string(entry.level->points) + "</td><td class=\"number\">" +
            std::to_string(entry.caption.score) + "</td><td class=\"number\">" + std::to_string(entry.caption.size) +
            "</td><td class=\"number\">" + std::to_string(entry.trace->collected) + " of " +
            std::to_string(entry.level->targetCount) + "</td><td><span class=\"badge " +
            (solvedHere ? "yes\">solved" : "no\">open") + "</span></td><td><a class=\"thumb\" href=\"" + link +
            "\"><img src=\"" + link + "\" alt=\"walk of level " + tag + "\" loading=\"lazy\"></a></td></tr>\n";
  }
  return html + "</tbody>\n</table>\n</div>\n</section>\n";
}

// Writes the static frame of one replay. The section's id counts from 1, for the links of the
// overview, but data-level is the plain index into the "levels" array; mixing the two would show
// the walk of the neighbouring level.
std::string ReplaySection(const CIndexEntry& entry, std::size_t index) {
  const CDrawCaption& c = entry.caption;
  const std::string tag = EscapeHtml(c.tag);
  const std::string number = std::to_string(index + 1);
  // Also the maximum of the slider, which is not one less, because a walk has one state more than
  // it has commands. With 5 commands the positions run from 0, the start, to 5, the state after
  // the last command.
  const std::string commands = std::to_string(entry.stream->size());
  return "<section class=\"level\" id=\"level-" + number + "\">\n<div class=\"level-head\"><h2>" + tag +
         "</h2><a href=\"#overview\">overview</a></div>\n<p class=\"facts\">points " +
         std::to_string(entry.level->points) + " &middot; best " + std::to_string(c.score) + " &middot; size " +
         std::to_string(c.size) + " &middot; collected " + std::to_string(entry.trace->collected) + " of " +
         std::to_string(entry.level->targetCount) + " &middot; " + (Solved(entry) ? "solved" : "open") +
         " &middot; <a href=\"" + EscapeLink(entry.picture) + "\">full picture</a></p>\n<pre class=\"program\">" +
         EscapeHtml(c.programBody) + "\n" + EscapeHtml(c.programMain) + "</pre>\n<div class=\"replay\" data-level=\"" +
         std::to_string(index) + "\">\n<canvas class=\"board\" width=\"566\" height=\"566\" role=\"img\" "
         "aria-label=\"replay of the walk of level " + tag + "\"></canvas>\n<div class=\"panel\">\n"
         "<div class=\"controls\">\n"
         "<button type=\"button\" data-action=\"start\" title=\"back to the start\" disabled>Start</button>\n"
         "<button type=\"button\" data-action=\"play\" class=\"primary\" disabled>Play</button>\n"
         "<button type=\"button\" data-action=\"step\" title=\"one command\" disabled>Step</button>\n"
         "<button type=\"button\" data-action=\"end\" title=\"to the last command\" disabled>End</button>\n"
         "<label>speed <select data-action=\"speed\" disabled></select></label>\n</div>\n"
         "<input type=\"range\" class=\"scrub\" min=\"0\" max=\"" + commands + "\" value=\"0\" "
         "aria-label=\"command number\" disabled>\n<dl class=\"readout\">\n"
         "<dt>command</dt><dd data-field=\"step\">0 of " + commands + "</dd>\n"
         "<dt>robot</dt><dd data-field=\"robot\"></dd>\n"
         "<dt>segment</dt><dd data-field=\"segment\"></dd>\n"
         "<dt>targets</dt><dd data-field=\"targets\"></dd>\n"
         "<dt>trap entries</dt><dd data-field=\"traps\">0</dd>\n"
         "<dt>blocked steps</dt><dd data-field=\"blocked\">0</dd>\n</dl>\n"
         "<div class=\"stream\" data-field=\"stream\" aria-label=\"the commands around the current one\"></div>\n"
         "<p class=\"event\" data-field=\"event\" aria-live=\"polite\"></p>\n"
         "<ol class=\"log\" data-field=\"log\"></ol>\n</div>\n</div>\n</section>\n";
}

std::string PageText(const std::vector<CIndexEntry>& entries) {
  // The first literal is made a std::string because two character pointers cannot be added with
  // '+'. The style, like the script further down, goes in unescaped, so neither may contain the
  // closing tag of its own element.
  std::string page = std::string(
                         "<!DOCTYPE html>\n"
                         "<html lang=\"en\">\n"
                         "<head>\n"
                         "<meta charset=\"utf-8\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                         "<title>mpZorbel gallery</title>\n"
                         "<style>\n") +
                     kGalleryStyle +
                     "</style>\n"
                     "</head>\n"
                     "<body>\n"
                     "<header class=\"page-head\"><h1>mpZorbel gallery</h1>\n"
                     "<p id=\"page-error\" class=\"page-error\" hidden></p>\n"
                     "<noscript><p>The replays need JavaScript; the pictures show each whole walk.</p></noscript>\n"
                     "</header>\n<main>\n";
  page += OverviewTable(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) page += ReplaySection(entries[i], i);
  // The data stands before the script, so its element is already in the document when the browser
  // runs the script during parsing.
  page += "</main>\n<script type=\"application/json\" id=\"gallery-data\">\n" + GalleryData(entries) +
          "\n</script>\n<script>\n" + kGalleryScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace

// Checks every entry before any text is built, since the functions above follow the pointers and
// assume that states and commands match. On failure it returns false with the cause in *error; on
// success *error is left alone. An empty list is allowed and gives a page with "0 levels".
bool WriteIndexHtml(const std::string& folder, const std::vector<CIndexEntry>& entries, std::string* error) {
  // An empty folder means the current one. Without the "." the path would become "/index.html", at
  // the root of the file system.
  const std::string path = (folder.empty() ? std::string(".") : folder) + "/index.html";
  for (const CIndexEntry& entry : entries) {
    // An absolute or empty link would break the page once the folder moves.
    if (entry.picture.empty() || entry.picture[0] == '/') {
      *error = "cannot write '" + Printable(path) + "': the picture of level " + Printable(entry.caption.tag) +
               " is not a path relative to the folder: '" + Printable(entry.picture) + "'";
      return false;
    }
    // The null tests come first, so the size comparison is reached only with all three pointers
    // set. A stream of 12 commands needs 13 states, the start included.
    if (entry.level == nullptr || entry.trace == nullptr || entry.stream == nullptr ||
        entry.trace->states.size() != entry.stream->size() + 1) {
      *error = "cannot write '" + Printable(path) + "': the walk of level " + Printable(entry.caption.tag) +
               " is missing or does not match its stream";
      return false;
    }
  }
  // The page is complete in memory before ReplaceFile is called, so a refused entry leaves the
  // existing index.html untouched.
  const std::string page = PageText(entries);
  std::string reason;
  if (ReplaceFile(path, page, &reason)) return true;
  *error = "cannot write '" + Printable(path) + "': " + reason;
  return false;
}
