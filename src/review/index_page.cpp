#include <cstdio>
#include <string>

#include "core/files.h"
#include "core/printable.h"
#include "review/draw.h"

namespace {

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
  for (unsigned char ch : path) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '_' || ch == '.' || ch == '~' || ch == '/') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

std::string PageText(const std::vector<CIndexEntry>& entries) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>mpZorbel walks</title>\n"
      "<style>\n"
      "body { font-family: sans-serif; margin: 2em; background: #f4f4f0; color: #1a1c20; }\n"
      "section { background: #fff; border: 1px solid #d9d8cf; padding: 1em 1.5em; margin: 0 0 2em; }\n"
      "h2 { margin: 0 0 0.3em; }\n"
      "pre { font-size: 1.1em; white-space: pre-wrap; word-break: break-all; }\n"
      "img { max-width: 100%; height: auto; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<h1>mpZorbel walks</h1>\n";
  for (const CIndexEntry& entry : entries) {
    const CDrawCaption& c = entry.caption;
    const std::string link = EscapeLink(entry.picture);
    page += "<section>\n<h2>" + EscapeHtml(c.tag) + "</h2>\n<p>score " + std::to_string(c.score) + ", size " +
            std::to_string(c.size) + "</p>\n<pre>" + EscapeHtml(c.programBody) + "\n" +
            EscapeHtml(c.programMain) + "</pre>\n<a href=\"" + link + "\"><img src=\"" + link +
            "\" alt=\"walk of level " + EscapeHtml(c.tag) + "\"></a>\n</section>\n";
  }
  return page + "</body>\n</html>\n";
}

}  // namespace

bool WriteIndexHtml(const std::string& folder, const std::vector<CIndexEntry>& entries, std::string* error) {
  const std::string path = (folder.empty() ? std::string(".") : folder) + "/index.html";
  for (const CIndexEntry& entry : entries) {
    // An absolute or empty link would break the page once the folder moves.
    if (entry.picture.empty() || entry.picture[0] == '/') {
      *error = "cannot write '" + path + "': the picture of level " + entry.caption.tag +
               " is not a path relative to the folder: '" + entry.picture + "'";
      return false;
    }
  }
  const std::string page = PageText(entries);
  std::string reason;
  if (ReplaceFile(path, page, &reason)) return true;
  *error = "cannot write '" + Printable(path) + "': " + reason;
  return false;
}
