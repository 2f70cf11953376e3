// Writing a picture safely: it goes to a temporary file in the output's own
// folder, which is renamed over the output only once everything has been
// written and flushed, so that a failure (a full disk) never leaves a
// half-written file and never harms a file that was there.
#pragma once

#include <string>
#include <vector>

#include "media/image.h"

namespace surfproj {

// The formats of pictures written: 8- or 16-bit sRGB (PNG, PPM, PGM), or
// linear float (OpenEXR, exr_file.h) where the picture is a trace's.
enum class PictureFormat { Png, Ppm, Pgm, Exr };

// The format that the name's extension asks for (.png, .ppm, .pgm, in any
// case); DesignError for any other name.
// With `floats`, .exr too.
PictureFormat PictureFormatOf(const std::string& path, bool floats = false);

// Refuses (DesignError) an output whose folder is missing or is not a
// folder, or which is a folder itself, or where no file can be created (a
// folder that cannot be written, a name too long), before any work is
// done: a file is created where the output's temporary will go, and
// removed.
void CheckOutputPath(const std::string& path, bool floats = false);

// The same checks of the folder, for an output of any format.
void CheckOutputFolder(const std::string& path);

// True when both names lead to the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// True when two outputs would be written to one place, whether or not a
// file is there yet: the same name in the same folder (the folders
// resolved, links and "." included).
bool SameOutput(const std::string& a, const std::string& b);

// Writes the picture in the format of its name: PNG keeps grey or colour,
// PPM is always colour and PGM always grey (the luminance of a colour
// picture, in linear light), at the picture's depth (8 or 16 bits a
// sample). It is encoded on the pool (none: on the calling thread); the
// bytes are the same for any number of threads.
void WritePicture(const std::string& path, const Picture& picture, WorkerPool* pool = nullptr);

// A file written in full and flushed under a temporary name in its
// target's folder, not yet in place: CommitStaged renames it over the
// target; one that is dropped uncommitted is removed. Several outputs of
// one command are staged first and committed together, so that a failure
// to write any of them replaces none.
struct StagedFile {
  std::string Path;
  std::string Temporary;  // empty once committed or removed
  int Slot = -1;          // its place in the list that RemoveStagedTemporaries reads

  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();
};

// Writes the bytes to a temporary file beside `path`; DesignError ("PATH:
// cannot write the output: cause") when that fails.
StagedFile StageFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The picture encoded in the format of its name on the pool, staged.
StagedFile StagePicture(const std::string& path, const Picture& picture, WorkerPool* pool = nullptr);

// Renames the staged file over its target.
void CommitStaged(StagedFile& file);

// Renames every staged file over its target, in order; when one fails,
// those already in place are put back as they were (the old file, or no
// file), and its DesignError is thrown.
void CommitTogether(const std::vector<StagedFile*>& files);

// Removes every temporary file that exists at this moment (staged outputs
// not yet committed, old files kept by CommitTogether): safe to call from
// a signal handler, for a command that ends on a signal. The temporaries
// are listed in storage of their own for it, at most 16 at once.
void RemoveStagedTemporaries() noexcept;

// Writes the bytes to `path` through a staged file.
void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace surfproj
