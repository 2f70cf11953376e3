// PPM and PGM files written on several threads: the raw formats, P6 for
// colour and P5 for grey, with a maximum value of 255 (8-bit pictures) or
// 65535 (16-bit pictures, each sample most significant byte first) and the
// rows from the top. The bytes are the same for any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "media/image.h"

namespace surfproj {

// The file of the picture with `channels` channels: 3 gives a P6 file (a
// grey picture's value three times), 1 a P5 file (a colour picture's
// luminance in linear light, 0.2126 R + 0.7152 G + 0.0722 B, as sRGB).
// Empty when the picture's samples of its depth are fewer than its size
// asks for, or its depth is neither 8 nor 16.
std::vector<uint8_t> EncodePnm(const Picture& picture, int32_t channels, WorkerPool* pool = nullptr);

}  // namespace surfproj
