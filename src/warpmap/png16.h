// 16-bit PNG files, for maps whose values must not be rounded to 8 bits.
#pragma once

#include <cstdint>
#include <vector>

namespace surfproj {

// The PNG file of a 16-bit grey (1 channel) or colour (3 channels) picture,
// rows from the top: no interlacing, no filter, one IDAT chunk, and no
// ancillary chunk (the samples are linear values, not light: no gamma is
// stated). Empty when the sizes do not fit the samples.
std::vector<uint8_t> EncodePng16(int32_t width, int32_t height, int32_t channels,
                                 const std::vector<uint16_t>& samples);

}  // namespace surfproj
