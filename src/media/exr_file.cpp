#include "media/exr_file.h"

#include <ImathVec.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfLineOrder.h>
#include <ImfOutputFile.h>
#include <ImfPixelType.h>
#include <half.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "media/design_error.h"

namespace surfproj {

namespace {

// An output stream into a byte vector: the encoder seeks back to write the
// table of row offsets once the rows are in, so it writes anywhere.
class ByteStream : public Imf::OStream {
 public:
  explicit ByteStream(std::vector<uint8_t>& bytes) : Imf::OStream("memory"), bytes_(bytes) {}

  void write(const char c[], int n) override {
    if (n <= 0) return;
    const uint64_t end = position_ + static_cast<uint64_t>(n);
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, c, static_cast<std::size_t>(n));
    position_ = end;
  }
  uint64_t tellp() override { return position_; }
  void seekp(uint64_t position) override { position_ = position; }

 private:
  std::vector<uint8_t>& bytes_;
  uint64_t position_ = 0;
};

// The picture's shape checked, so that the frame buffer never reads past
// its values.
void CheckShape(const FloatPicture& picture) {
  if (picture.Width < 1 || picture.Height < 1 || picture.Width > MaxImageSide ||
      picture.Height > MaxImageSide ||
      static_cast<int64_t>(picture.Width) * picture.Height > MaxImagePixels) {
    throw DesignError("the picture is " + std::to_string(picture.Width) + " x " +
                      std::to_string(picture.Height) + " pixels, not 1 to " + std::to_string(MaxImageSide) +
                      " a side and " + std::to_string(MaxImagePixels) + " in all");
  }
  if (picture.Channels != 1 && picture.Channels != 3) {
    throw DesignError("the picture has " + std::to_string(picture.Channels) + " channels, not 1 or 3");
  }
  const uint64_t values = static_cast<uint64_t>(picture.Width) * static_cast<uint64_t>(picture.Height) *
                          static_cast<uint64_t>(picture.Channels);
  if (picture.Values.size() != values) {
    throw DesignError("the picture has " + std::to_string(picture.Values.size()) + " values, not " +
                      std::to_string(values));
  }
}

// The library's message as one line.
std::string OneLine(const char* message) {
  std::string line = message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

void Encode(const FloatPicture& picture, ExrSample sample, std::vector<uint8_t>& bytes) {
  Imf::Header header(picture.Width, picture.Height, 1.0F, Imath::V2f(0.0F, 0.0F), 1.0F, Imf::INCREASING_Y,
                     Imf::ZIP_COMPRESSION);
  static const char* const Colour[] = {"R", "G", "B"};
  static const char* const Grey[] = {"Y"};
  const char* const* names = picture.Channels == 3 ? Colour : Grey;

  // The writer takes samples of the file's own type: for Half, the values
  // rounded to halves first. It reads the slices only, through a mutable
  // pointer.
  std::vector<Imath::half> halves;
  char* base = reinterpret_cast<char*>(const_cast<float*>(picture.Values.data()));
  std::size_t sampleSize = sizeof(float);
  Imf::PixelType type = Imf::FLOAT;
  if (sample == ExrSample::Half) {
    halves.assign(picture.Values.begin(), picture.Values.end());
    base = reinterpret_cast<char*>(halves.data());
    sampleSize = sizeof(Imath::half);
    type = Imf::HALF;
  }
  const std::size_t pixelStride = sampleSize * static_cast<std::size_t>(picture.Channels);
  const std::size_t rowStride = pixelStride * static_cast<std::size_t>(picture.Width);
  Imf::FrameBuffer frame;
  for (int32_t c = 0; c < picture.Channels; ++c) {
    header.channels().insert(names[c], Imf::Channel(type));
    frame.insert(names[c],
                 Imf::Slice(type, base + sampleSize * static_cast<std::size_t>(c), pixelStride, rowStride));
  }

  ByteStream stream(bytes);
  // No threads of the library's pool: it would be process-wide state.
  Imf::OutputFile file(stream, header, 0);
  file.setFrameBuffer(frame);
  file.writePixels(picture.Height);
  // The file is complete (the row offsets written) when `file` goes.
}

}  // namespace

std::vector<uint8_t> EncodeExr(const FloatPicture& picture, ExrSample sample) {
  CheckShape(picture);
  std::vector<uint8_t> bytes;
  try {
    Encode(picture, sample, bytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw DesignError(OneLine(error.what()));
  }
  return bytes;
}

}  // namespace surfproj
