/*
 * Appends DXF text to a string the caller keeps: the head once, each face, then the tail, an order
 * the caller must keep.
 */
#include "formats/dxf_writer.h"

namespace surfproj {

namespace {

constexpr const char* LineEnd = "\r\n";

// The group codes of the coordinates, in the order of DxfFaceTexts.
constexpr const char* CoordinateCodes[12] = {"10", "20", "30", "11", "21", "31",
                                             "12", "22", "32", "13", "23", "33"};

}  // namespace

void AppendDxfHead(std::string& text) { text += "0\r\nSECTION\r\n2\r\nENTITIES\r\n"; }

void AppendDxfFace(std::string& text, const DxfFaceTexts& coordinates) {
  text += "0\r\n3DFACE\r\n8\r\n0\r\n";
  // Text k goes under code k: k = 4 writes 21, the y of corner 2.
  for (std::size_t k = 0; k < coordinates.size(); ++k) {
    text += CoordinateCodes[k];
    text += LineEnd;
    text += coordinates[k];
    text += LineEnd;
  }
}

void AppendDxfTail(std::string& text) { text += "0\r\nENDSEC\r\n0\r\nEOF\r\n"; }

}  // namespace surfproj
