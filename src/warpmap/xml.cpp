/*
 * Reads a whole XML text into a tree of XmlElement. ParseXml drives a Reader, whose cursor At
 * moves forward through the text; ReadElement calls itself for each child element and takes
 * attribute values and plain text from Decoded. A broken rule ends the parse with a DesignError
 * made by Fault, so no partial tree is returned. AttributeOf and ChildrenNamed search the finished
 * tree without regard to case, although the parse itself matches end tags exactly.
 */
#include "warpmap/xml.h"

#include <cstdint>
#include <cstdlib>

#include "media/design_error.h"

namespace surfproj {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up are accepted undecoded, so UTF-8 names pass. Without the cast such a byte
// would be negative where char is signed, and be refused.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Name and Text are references, so both strings must outlive the Reader. At is the next unread
// byte and may equal Text.size(), but not exceed it.
struct Reader {
  const std::string& Name;
  const std::string& Text;
  std::size_t At = 0;

  // The line and column of a byte, counted on from the last one asked for
  // (the elements come in order), so that the whole text is counted once.
  std::size_t CountedTo = 0;
  int CountedLine = 1, CountedColumn = 1;
  void PlaceOf(std::size_t at, int& line, int& column) {
    if (at < CountedTo) {
      CountedTo = 0;
      CountedLine = CountedColumn = 1;
    }
    for (; CountedTo < at && CountedTo < Text.size(); ++CountedTo) {
      if (Text[CountedTo] == '\n') {
        ++CountedLine;
        CountedColumn = 1;
      } else {
        ++CountedColumn;
      }
    }
    line = CountedLine;
    column = CountedColumn;
  }

  DesignError Fault(const std::string& cause, std::size_t at) {
    int line = 1, column = 1;
    PlaceOf(at, line, column);
    return DesignError(ShownName(Name) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                       cause);
  }
  DesignError Fault(const std::string& cause) { return Fault(cause, At); }

  bool StartsWith(const char* text) const {
    return Text.compare(At, std::char_traits<char>::length(text), text) == 0;
  }

  void Skip(const char* end, const char* what) {
    const std::size_t found = Text.find(end, At);
    // At has not moved yet, so the fault points at the start of the unclosed construct.
    if (found == std::string::npos) throw Fault(std::string("the ") + what + " is not closed");
    At = found + std::char_traits<char>::length(end);
  }

  void SkipSpace() {
    while (At < Text.size() && IsSpace(Text[At])) ++At;
  }

  // Comments, processing instructions, a DOCTYPE and blanks.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (StartsWith("<!--")) {
        Skip("-->", "comment");
      } else if (StartsWith("<?")) {
        Skip("?>", "processing instruction");
      } else if (StartsWith("<!DOCTYPE")) {
        Skip(">", "DOCTYPE");
      } else {
        return;
      }
    }
  }

  std::string ReadName() {
    const std::size_t start = At;
    while (At < Text.size() && IsNameChar(Text[At])) ++At;
    if (At == start) throw Fault("a name is expected");
    return Text.substr(start, At - start);
  }

  // Text with its references replaced, up to (not including) `stop`.
  std::string Decoded(std::size_t end) {
    std::string out;
    while (At < end) {
      if (Text[At] != '&') {
        out.push_back(Text[At++]);
        continue;
      }
      const std::size_t semicolon = Text.find(';', At);
      // The limit keeps a stray '&' from pairing with a semicolon far away. The highest code
      // accepted, written &#x10FFFF; has its semicolon 9 characters after the '&'.
      if (semicolon == std::string::npos || semicolon > end || semicolon - At > 12) {
        throw Fault("an '&' that starts no reference");
      }
      const std::string ref = Text.substr(At + 1, semicolon - At - 1);
      if (ref == "lt")
        out += '<';
      else if (ref == "gt")
        out += '>';
      else if (ref == "amp")
        out += '&';
      else if (ref == "quot")
        out += '"';
      else if (ref == "apos")
        out += '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        char* stop = nullptr;
        const long code = std::strtol(ref.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
        // In "&#12z;" stop rests on the 'z', and in "&#x;" the missing number reads as 0, so both
        // are refused.
        if (*stop != '\0' || code <= 0 || code > 0x10FFFF) throw Fault("a character reference out of range");
        // UTF-8.
        if (code < 0x80) {
          out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          // For &#xE9; the upper bits give 0xC3 and the low six give 0xA9.
          out.push_back(static_cast<char>(0xC0 | (code >> 6)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (code >> 12)));
          out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (code >> 18)));
          out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
      } else {
        throw Fault("an unknown entity '&" + ShownName(ref) + ";'");
      }
      At = semicolon + 1;
    }
    return out;
  }

  // Expects At on the '<' of a start tag and leaves it just past the element's end. The root has
  // depth 1; the limit bounds the recursion and so the stack that nested input can use.
  XmlElement ReadElement(int depth) {
    if (depth > MaxXmlDepth) throw Fault("elements nested deeper than " + std::to_string(MaxXmlDepth));
    if (At >= Text.size() || Text[At] != '<') throw Fault("an element is expected");
    XmlElement element;
    const std::size_t start = At;
    ++At;
    element.Name = ReadName();
    // Asked before the children are read, so that places are requested in text order and PlaceOf
    // need not restart.
    PlaceOf(start, element.Line, element.Column);
    for (;;) {
      SkipSpace();
      if (At >= Text.size()) throw Fault("the tag <" + ShownName(element.Name) + "> is not closed");
      if (StartsWith("/>")) {
        At += 2;
        return element;
      }
      if (Text[At] == '>') {
        ++At;
        break;
      }
      std::string attribute = ReadName();
      SkipSpace();
      if (At >= Text.size() || Text[At] != '=')
        throw Fault("'=' is expected after the attribute " + ShownName(attribute));
      ++At;
      SkipSpace();
      if (At >= Text.size() || (Text[At] != '"' && Text[At] != '\''))
        throw Fault("a quoted value is expected");
      const char quote = Text[At++];
      const std::size_t end = Text.find(quote, At);
      if (end == std::string::npos) throw Fault("the attribute's value is not closed");
      std::string value = Decoded(end);
      ++At;
      element.Attributes.emplace_back(std::move(attribute), std::move(value));
    }
    for (;;) {
      if (At >= Text.size())
        throw Fault("the element <" + ShownName(element.Name) + "> is not closed", start);
      if (StartsWith("</")) {
        At += 2;
        const std::size_t nameAt = At;
        const std::string name = ReadName();
        if (name != element.Name) {
          throw Fault("</" + ShownName(name) + "> closes <" + ShownName(element.Name) + ">", nameAt);
        }
        SkipSpace();
        if (At >= Text.size() || Text[At] != '>') throw Fault("'>' is expected");
        ++At;
        return element;
      }
      // The longer openings are tested before the bare '<', which would otherwise take a comment
      // or a CDATA section for a child element.
      if (StartsWith("<!--")) {
        Skip("-->", "comment");
      } else if (StartsWith("<![CDATA[")) {
        const std::size_t end = Text.find("]]>", At);
        if (end == std::string::npos) throw Fault("the CDATA section is not closed");
        element.Text += Text.substr(At + 9, end - At - 9);
        At = end + 3;
      } else if (StartsWith("<?")) {
        Skip("?>", "processing instruction");
      } else if (Text[At] == '<') {
        element.Children.push_back(ReadElement(depth + 1));
      } else {
        // When no '<' follows, find gives npos, the largest value, so min picks the text's end and
        // the next turn reports the element as unclosed.
        const std::size_t end = std::min(Text.find('<', At), Text.size());
        element.Text += Decoded(end);
      }
    }
  }
};

}  // namespace

XmlElement ParseXml(const std::string& name, const std::string& text) {
  Reader reader{name, text};
  // A UTF-8 byte order mark is not a blank, so SkipMisc would stop at it and the root would not be
  // found.
  if (reader.StartsWith("\xEF\xBB\xBF")) reader.At = 3;
  reader.SkipMisc();
  XmlElement root = reader.ReadElement(1);
  reader.SkipMisc();
  if (reader.At != text.size()) throw reader.Fault("text after the root element");
  return root;
}

// The first match wins. An attribute that is present but empty looks the same as an absent one.
std::string AttributeOf(const XmlElement& element, const std::string& name) {
  for (const auto& [key, value] : element.Attributes) {
    if (SameName(key, name)) return value;
  }
  return "";
}

// The pointers lead into element.Children, so they are valid only while the element lives and that
// vector is unchanged.
std::vector<const XmlElement*> ChildrenNamed(const XmlElement& element, const std::string& name) {
  std::vector<const XmlElement*> found;
  for (const XmlElement& child : element.Children) {
    if (SameName(child.Name, name)) found.push_back(&child);
  }
  return found;
}

}  // namespace surfproj
