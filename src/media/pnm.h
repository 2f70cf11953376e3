// Portable anymap pictures, plain (P2, P3) and raw (P5, P6), with any
// maximum value up to 65535.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/image.h"

namespace surfproj {

struct PnmHeader {
  ImageHeader Image;  // Channels 1 for P2 and P5, 3 for P3 and P6
  int32_t MaxValue = 0;
  bool Plain = false;
};

// Reads the header from the start of `file`, leaving the file at the first
// pixel value. DesignError ("PATH: cause") for any other kind of file.
PnmHeader ReadPnmHeader(const std::string& path, std::FILE* file);

// Every value of the picture after the header, in file order.
std::vector<uint16_t> ReadPnmValues(const std::string& path, std::FILE* file, const PnmHeader& header);

}  // namespace surfproj
