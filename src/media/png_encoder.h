// PNG files written on several threads. The rows are cut into bands whose
// height follows from the row's length alone; each band is filtered and
// deflated on its own and ends on a byte boundary, so that the bands joined
// in order make one zlib stream, which every reader takes as any other. The
// bytes of the file are therefore the same for any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "media/image.h"

namespace surfproj {

// The rows of one band of a picture `width` pixels wide with `channels`
// channels of `depth` bits (the last band may have fewer): about 256 KiB of
// filtered rows, at least one row.
int32_t PngBandRows(int32_t width, int32_t channels, int32_t depth = 8);

// The PNG file of a grey (1 channel), colour (3 channels) or colour and
// alpha (4 channels, alpha not premultiplied) picture of 8
// bits a sample (Samples) or 16 (Wide, written most significant byte
// first, as PNG stores them): no interlacing, the Paeth filter on every
// row, each band in a chunk of its own, and no ancillary chunk. Empty when
// the picture is not such a picture (no pixels, another channel count or
// depth, samples missing).
std::vector<uint8_t> EncodePng(const Picture& picture, WorkerPool* pool = nullptr);

// A gAMA chunk (the file's gamma times 100000, as PNG stores it) put after
// the header of a file that EncodePng made: 100000 says that the samples
// are linear. Nothing is done to bytes that are not such a file.
void AddPngGamma(std::vector<uint8_t>& png, uint32_t gamma);

}  // namespace surfproj
