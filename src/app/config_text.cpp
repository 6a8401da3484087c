#include "app/config_text.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// TinyXML skips at most three bytes past a terminator (a four-byte lead
// byte just before it); the rest is margin.
constexpr std::size_t kTrailingZeros = 16;

// Bytes taken by one character in TinyXML's UTF-8 mode, by lead byte.
int Utf8Length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 1;
}

bool IsWhiteSpace(char ch) {
  return std::isspace(static_cast<unsigned char>(ch)) || ch == '\n' || ch == '\r';
}
// TinyXML takes every byte from 127 up as a letter of a name.
bool IsAlpha(unsigned char ch) { return ch < 127 ? std::isalpha(ch) != 0 : true; }
bool IsAlphaNum(unsigned char ch) { return ch < 127 ? std::isalnum(ch) != 0 : true; }

bool StartsWith(const char* p, const char* tag, bool ignoreCase = false) {
  if (!p || !*p) return false;
  for (; *p && *tag; ++p, ++tag) {
    const unsigned char a = static_cast<unsigned char>(*p), b = static_cast<unsigned char>(*tag);
    if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return *tag == 0;
}

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

enum class CNode { kDeclaration, kComment, kCData, kUnknown, kElement };

// One walk over the buffer in one encoding mode. Every function returns
// where TinyXML's parser would go on, or nullptr where it stops with an
// error (it then parses nothing more, so nothing deeper can follow).
class CNestingScan {
 public:
  CNestingScan(int limit, bool utf8AfterDeclaration)
      : limit_(limit), utf8AfterDeclaration_(utf8AfterDeclaration) {}

  int Run(const char* p) {
    if (!p || !*p) return 0;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    // A byte order mark fixes UTF-8 before anything is parsed.
    decided_ = u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf;
    utf8_ = decided_;
    p = SkipWhiteSpace(p);
    while (p && *p && *p == '<' && deepest_ <= limit_) {
      const CNode kind = Identify(p);
      p = kind == CNode::kElement ? Element(p) : Other(kind, p);
      // The first top-level declaration settles the encoding when no mark did.
      if (!decided_ && kind == CNode::kDeclaration) {
        utf8_ = utf8AfterDeclaration_;
        decided_ = true;
      }
      p = SkipWhiteSpace(p);
    }
    return deepest_;
  }

 private:
  const char* SkipWhiteSpace(const char* p) const {
    if (!p || !*p) return nullptr;
    while (*p) {
      const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
      if (utf8_ && u[0] == 0xef &&
          ((u[1] == 0xbb && u[2] == 0xbf) || (u[1] == 0xbf && (u[2] == 0xbe || u[2] == 0xbf)))) {
        p += 3;
        continue;
      }
      if (!IsWhiteSpace(*p)) break;
      ++p;
    }
    return p;
  }

  static CNode Identify(const char* p) {
    if (StartsWith(p, "<?xml", true)) return CNode::kDeclaration;
    if (StartsWith(p, "<!--")) return CNode::kComment;
    if (StartsWith(p, "<![CDATA[")) return CNode::kCData;
    if (StartsWith(p, "<!")) return CNode::kUnknown;
    const unsigned char next = static_cast<unsigned char>(p[1]);
    return IsAlpha(next) || next == '_' ? CNode::kElement : CNode::kUnknown;
  }

  // An entity: numeric ones run to the next ';' and are checked backwards
  // from it, as TinyXML does, so "&#x" + anything + "x;" passes as one.
  static const char* Entity(const char* p) {
    if (p[1] == '#' && p[2]) {
      const bool hex = p[2] == 'x';
      if (hex && !p[3]) return nullptr;
      const char* q = std::strchr(p + (hex ? 3 : 2), ';');
      if (!q) return nullptr;
      const char* end = q;
      for (--q; *q != (hex ? 'x' : '#'); --q) {
        if (hex ? !IsHexDigit(*q) : !(*q >= '0' && *q <= '9')) return nullptr;
      }
      return end + 1;
    }
    for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
      if (std::strncmp(name, p, std::strlen(name)) == 0) return p + std::strlen(name);
    }
    return p + 1;
  }

  // One character of text or of a quoted value; in UTF-8 mode a lead byte
  // takes its whole sequence, whatever the bytes after it are.
  const char* Char(const char* p) const {
    const int length = utf8_ ? Utf8Length(static_cast<unsigned char>(*p)) : 1;
    if (length == 1) return *p == '&' ? Entity(p) : p + 1;
    return p + length;
  }

  const char* ReadText(const char* p, const char* end, bool trim) const {
    if (trim) p = SkipWhiteSpace(p);
    while (p && *p && !StartsWith(p, end)) p = trim && IsWhiteSpace(*p) ? p + 1 : Char(p);
    if (p && *p) p += std::strlen(end);
    return p && *p ? p : nullptr;
  }

  static const char* ReadName(const char* p) {
    if (!p || !*p) return nullptr;
    const unsigned char first = static_cast<unsigned char>(*p);
    if (!IsAlpha(first) && first != '_') return nullptr;
    while (*p && (IsAlphaNum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-' || *p == '.' ||
                  *p == ':')) {
      ++p;
    }
    return p;
  }

  const char* Attribute(const char* p) const {
    p = SkipWhiteSpace(p);
    if (!p || !*p) return nullptr;
    p = ReadName(p);
    if (!p || !*p) return nullptr;
    p = SkipWhiteSpace(p);
    if (!p || *p != '=') return nullptr;
    p = SkipWhiteSpace(p + 1);
    if (!p || !*p) return nullptr;
    if (*p == '\'' || *p == '"') return ReadText(p + 1, *p == '"' ? "\"" : "'", false);
    for (; *p && !IsWhiteSpace(*p) && *p != '/' && *p != '>'; ++p) {
      if (*p == '\'' || *p == '"') return nullptr;
    }
    return p;
  }

  const char* Declaration(const char* p) const {
    p += 5;
    while (p && *p) {
      if (*p == '>') return p + 1;
      p = SkipWhiteSpace(p);
      if (!p) return nullptr;
      if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) ||
          StartsWith(p, "standalone", true)) {
        p = Attribute(p);
      } else {
        while (*p && *p != '>' && !IsWhiteSpace(*p)) ++p;
      }
    }
    return nullptr;
  }

  // Everything but an element, at its '<'.
  const char* Other(CNode kind, const char* p) const {
    switch (kind) {
      case CNode::kDeclaration:
        return Declaration(p);
      case CNode::kComment:
        for (p += 4; *p && !StartsWith(p, "-->"); ++p) {
        }
        return *p ? p + 3 : p;
      case CNode::kCData:
        for (p += 9; *p && !StartsWith(p, "]]>"); ++p) {
        }
        return ReadText(p, "]]>", false);
      default:
        for (++p; *p && *p != '>'; ++p) {
        }
        return *p ? p + 1 : p;
    }
  }

  // An element with everything inside it, at its '<'. TinyXML recurses into
  // every child element; here a stack of the open names stands for it.
  const char* Element(const char* p) {
    std::vector<std::pair<const char*, std::size_t>> open;
    for (;;) {
      // p is at the '<' of a start tag.
      p = SkipWhiteSpace(p + 1);
      const char* name = p;
      p = ReadName(p);
      if (!p || !*p) return nullptr;
      open.emplace_back(name, static_cast<std::size_t>(p - name));
      if (static_cast<int>(open.size()) > deepest_) deepest_ = static_cast<int>(open.size());
      if (deepest_ > limit_) return nullptr;
      bool closed = false;
      for (;;) {
        p = SkipWhiteSpace(p);
        if (!p || !*p) return nullptr;
        if (*p == '/') {
          if (p[1] != '>') return nullptr;
          p += 2;
          closed = true;
          break;
        }
        if (*p == '>') {
          ++p;
          break;
        }
        p = Attribute(p);
        if (!p || !*p) return nullptr;
      }
      bool childStarts = false;
      if (!closed) p = SkipWhiteSpace(p);
      for (;;) {
        if (closed) {
          open.pop_back();
          if (open.empty()) return p;
          closed = false;
          p = SkipWhiteSpace(p);
        }
        // The content of the innermost open element.
        if (!p || !*p) return nullptr;
        if (*p != '<') {
          p = ReadText(p, "<", true);
          p = p ? p - 1 : nullptr;
        } else if (StartsWith(p, "</")) {
          const auto& top = open.back();
          if (std::strncmp(p + 2, top.first, top.second) != 0) return nullptr;
          p = SkipWhiteSpace(p + 2 + top.second);
          if (!p || *p != '>') return nullptr;
          ++p;
          closed = true;
          continue;
        } else {
          const CNode kind = Identify(p);
          if (kind == CNode::kElement) {
            childStarts = true;
            break;
          }
          p = Other(kind, p);
        }
        p = SkipWhiteSpace(p);
      }
      if (!childStarts) return nullptr;
    }
  }

  int limit_;
  bool utf8AfterDeclaration_;
  bool decided_ = false;
  bool utf8_ = false;
  int deepest_ = 0;
};

}  // namespace

std::string TinyXmlBuffer(const std::string& fileText) {
  std::string buffer = fileText;
  buffer.append(1 + kTrailingZeros, '\0');
  // In place, as the loader does: stops at the first NUL and leaves what
  // follows it untouched, which TinyXML may still step into.
  const char* p = &buffer[0];
  char* q = &buffer[0];
  while (*p) {
    if (*p == '\r') {
      *q++ = '\n';
      if (*++p == '\n') ++p;
    } else {
      *q++ = *p++;
    }
  }
  *q = '\0';
  return buffer;
}

int ElementNesting(const std::string& buffer, int limit) {
  const char* text = buffer.c_str();
  // Without a byte order mark the encoding depends on the declaration's
  // encoding attribute, entities and all; both readings are counted and
  // the deeper one kept, so no reading TinyXML may take goes unmeasured.
  const int utf8 = CNestingScan(limit, true).Run(text);
  if (utf8 > limit) return utf8;
  const int legacy = CNestingScan(limit, false).Run(text);
  return utf8 > legacy ? utf8 : legacy;
}

namespace {

struct CTextPlace {
  int line = 1, column = 1;
};

// What is still open where the text ends: the tags' names with their
// places, and an unfinished comment, section or tag.
class COpenScan {
 public:
  explicit COpenScan(const char* text) : p_(text) {}

  std::string Run() {
    while (*p_) {
      if (*p_ != '<') {
        Advance(1);
        continue;
      }
      const CTextPlace at = place_;
      if (StartsWith(p_, "<!--")) {
        if (!SkipPast("-->")) return "a comment (line " + Place(at) + ") is closed";
      } else if (StartsWith(p_, "<![CDATA[")) {
        if (!SkipPast("]]>")) return "a CDATA section (line " + Place(at) + ") is closed";
      } else if (StartsWith(p_, "<?") || StartsWith(p_, "<!")) {
        const std::string opener(p_, 2);
        if (!SkipPast(">")) return "the markup '" + opener + "' (line " + Place(at) + ") is closed";
      } else if (StartsWith(p_, "</")) {
        if (!SkipPast(">")) return "an end tag (line " + Place(at) + ") is closed";
        if (!open_.empty()) open_.pop_back();
      } else {
        Advance(1);
        std::string name;
        while (*p_ && !IsWhiteSpace(*p_) && *p_ != '>' && *p_ != '/') {
          name += *p_;
          Advance(1);
        }
        bool empty = false;
        char quote = 0;
        for (; *p_; Advance(1)) {
          if (quote) {
            if (*p_ == quote) quote = 0;
          } else if (*p_ == '"' || *p_ == '\'') {
            quote = *p_;
          } else if (*p_ == '>') {
            break;
          } else {
            empty = *p_ == '/';
          }
        }
        if (!*p_) return "the start tag of element '" + name + "' (line " + Place(at) + ") is closed";
        Advance(1);
        if (!empty) open_.push_back({name, at});
      }
    }
    if (open_.empty()) return "";
    return "element '" + open_.back().first + "' (line " + Place(open_.back().second) + ") is closed";
  }

  // The line of the last character, a line end included.
  int LastLine() const { return lastLine_; }

 private:
  static std::string Place(const CTextPlace& at) {
    return std::to_string(at.line) + ", column " + std::to_string(at.column);
  }

  void Advance(std::size_t n) {
    for (; n > 0 && *p_; --n, ++p_) {
      lastLine_ = place_.line;
      if (*p_ == '\n') {
        ++place_.line;
        place_.column = 1;
      } else {
        ++place_.column;
      }
    }
  }

  // Past the next end marker, or to the end of the text: false then.
  bool SkipPast(const char* marker) {
    const char* found = std::strstr(p_, marker);
    if (!found) {
      Advance(std::strlen(p_));
      return false;
    }
    Advance(static_cast<std::size_t>(found - p_) + std::strlen(marker));
    return true;
  }

  const char* p_;
  CTextPlace place_;
  int lastLine_ = 1;
  std::vector<std::pair<std::string, CTextPlace>> open_;
};

}  // namespace

std::string EndOfDocumentNote(const std::string& buffer, int* lastLine) {
  COpenScan scan(buffer.c_str());
  const std::string open = scan.Run();
  if (lastLine) *lastLine = scan.LastLine();
  std::string note = "the file ends at line " + std::to_string(scan.LastLine());
  if (!open.empty()) note += ", before " + open;
  return note;
}
