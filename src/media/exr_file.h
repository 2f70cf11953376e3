// OpenEXR files of a linear float picture, for compositing: one part,
// scanlines, ZIP compression (lossless), rows top first (INCREASING_Y),
// the data and display windows both (0, 0) to (width - 1, height - 1),
// pixel aspect 1. A colour picture has the channels R, G and B, a grey one
// the channel Y (the format's name for luminance); the values are the
// picture's own, in linear light, 1 its white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/picture_file.h"

namespace surfproj {

// How a sample is stored: Half, 16-bit floats (each value rounded to the
// nearest half, ties to even; from 65520 on, beyond the largest half,
// 65504, infinity), or Float, 32-bit floats (every value's bits as they
// are). A NaN stays a NaN.
enum class ExrSample { Half, Float };

// The whole file's bytes, encoded in memory on the calling thread. A
// picture that is not 1 to MaxImageSide pixels a side, MaxImagePixels in
// all, with 1 or 3 channels and Width x Height x Channels values, or an
// error of the library, is a DesignError whose message is the cause alone
// (StageExr names the file).
std::vector<uint8_t> EncodeExr(const FloatPicture& picture, ExrSample sample);

// The file encoded and staged beside `path` (StageFile), not yet in place;
// DesignError ("PATH: cannot write the output: cause") when it cannot be
// encoded or written.
StagedFile StageExr(const std::string& path, const FloatPicture& picture, ExrSample sample);

}  // namespace surfproj
