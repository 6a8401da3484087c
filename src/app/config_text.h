// The configuration text as TinyXML is given it. TinyXML's own file loading
// follows whatever it opens (a FIFO blocks, a folder aborts the program on
// a huge allocation), reads past the end of its buffer on a multi-byte
// sequence cut off by the end of the file, and recurses once per nested
// element until the stack overflows. So the program reads the file itself,
// prepares the buffer exactly as TinyXML's loader would, and measures the
// nesting before it lets TinyXML parse.
#pragma once

#include <string>

// Deepest element nesting accepted. Real configurations nest four deep;
// TinyXML overflows an 8 MB stack somewhere near 37,000 levels, and much
// earlier under the address sanitizer.
constexpr int kMaxConfigNesting = 2000;

// The file's bytes as TinyXML's file loader leaves them in its buffer: CR
// LF and lone CR turned into LF up to the first NUL byte, a NUL after the
// last byte, and the rest of the buffer as read. Then zero bytes follow, so
// that TinyXML's skip over a multi-byte sequence cut off at the end lands
// on a terminator inside the buffer instead of beyond it.
std::string TinyXmlBuffer(const std::string& fileText);

// The deepest nesting of elements TinyXML's recursive parser reaches on
// buffer (from TinyXmlBuffer), found without recursion by following the
// parser's own rules: where it sees markup, text, quoted values, entities
// and multi-byte sequences, and where it stops on an error. Counting stops
// as soon as the nesting passes limit.
int ElementNesting(const std::string& buffer, int limit);

// Where a document that TinyXML found cut short ends, for its error, which
// then carries no line: "the file ends at line 3, before element 'Levels'
// (line 2, column 3) is closed". Found by a plain scan of the tags, which
// is all a message needs; the parser's verdict stands either way. With
// the line of the text's last character in *lastLine.
std::string EndOfDocumentNote(const std::string& buffer, int* lastLine = nullptr);
