// Writing a picture safely: it goes to a temporary file in the output's own
// folder, which is renamed over the output only once everything has been
// written and flushed, so that a failure (a full disk) never leaves a
// half-written file and never harms a file that was there.
#pragma once

#include <string>

#include "media/image.h"

enum class PictureFormat { Png, Ppm, Pgm };

// The format that the name's extension asks for (.png, .ppm, .pgm, in any
// case); InputError for any other name.
PictureFormat PictureFormatOf(const std::string& path);

// Refuses (InputError) an output whose folder is missing or is not a
// folder, or which is a folder itself, before any work is done.
void CheckOutputPath(const std::string& path);

// True when both names lead to the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Writes the picture in the format of its name: PNG keeps grey or colour,
// PPM is always colour and PGM always grey (the luminance of a colour
// picture, in linear light).
void WritePicture(const std::string& path, const Picture& picture);
