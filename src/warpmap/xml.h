// A small XML reader for the map container's description: elements,
// attributes and text, with the five named entities and character
// references. No namespaces, no DTD (a DOCTYPE is skipped), CDATA kept as
// text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace surfproj {

struct XmlElement {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;  // the text directly inside, joined
  std::vector<XmlElement> Children;
  int Line = 0;  // where its start tag begins, from 1
  int Column = 0;
};

// The most deeply nested elements that are read.
constexpr int MaxXmlDepth = 64;

// The document's root element. DesignError "NAME:LINE:COLUMN: cause" for
// text that is not well-formed.
XmlElement ParseXml(const std::string& name, const std::string& text);

// The attribute's value, its name compared without case; empty when absent.
std::string AttributeOf(const XmlElement& element, const std::string& name);

// The children of that name, compared without case.
std::vector<const XmlElement*> ChildrenNamed(const XmlElement& element, const std::string& name);

}  // namespace surfproj
