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
// removed. An output that is a pipe or a character device (or a link to
// one) is written straight into and must be open to writing; one that is
// a socket or a block device is refused; a link to a file (or to none yet)
// is followed, and the file it leads to is the output.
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
// to write any of them replaces none. A rename only ever replaces a
// regular file: an output that is a pipe or a character device is
// Straight, its bytes kept until the commit writes them into it, and a
// link is followed to the file it leads to (Path), which is replaced
// while the link stays.
struct StagedFile {
  std::string Path;            // where it goes
  std::string Name;            // the output as it was named, for messages
  std::string Temporary;       // empty once committed or removed, and for a straight output
  int Slot = -1;               // its place in the list that RemoveStagedTemporaries reads
  bool Straight = false;       // a pipe or a device: written into at the commit, never replaced
  bool Streamed = false;       // straight, and written already (OpenStagedStream): nothing to commit
  std::vector<uint8_t> Bytes;  // a straight output's, until the commit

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

// An output written as it is made (a stream of frames): the descriptor to
// write it through, the caller's to close, and its StagedFile. A regular
// file, or a name where none is yet, goes to a temporary beside it (with
// the mode that StageFile gives, put in place by CommitStaged, removed by
// RemoveStagedTemporaries on a signal); a pipe or a character device is
// opened to be written straight into (Streamed: the commit has nothing to
// do). DesignError as CheckOutputFolder refuses, or when it cannot be
// opened.
StagedFile OpenStagedStream(const std::string& path, int& descriptor);

// Puts the staged file in place: renames it over its target (which must
// be a regular file, or none), or writes a straight one into its pipe or
// device.
void CommitStaged(StagedFile& file);

// Commits every staged file, in order: first the straight ones are
// written (one that fails replaces no file), then the others are renamed
// over their targets; when one fails, those already in place are put back
// as they were (the old file, or no file), and its DesignError is thrown.
// A signal that the command's handler hands to HoldSignalForCommit while
// the renames go on waits until the last is done; it is then raised again,
// every temporary removed first, so that a signal never leaves a mix of
// old and new files.
void CommitTogether(const std::vector<StagedFile*>& files);

// For a signal handler that ends the command (designer_module/signals.h):
// true when outputs are being committed together at this moment, the
// signal then held for CommitTogether to raise again once all are in
// place; false when the handler is to remove the temporaries and end now.
// Safe to call from a signal handler.
bool HoldSignalForCommit(int signal) noexcept;

// Removes every temporary file that exists at this moment (staged outputs
// not yet committed, old files kept by CommitTogether): safe to call from
// a signal handler, for a command that ends on a signal. The temporaries
// are listed in storage of their own for it, at most 1024 at once.
void RemoveStagedTemporaries() noexcept;

// Writes the bytes to `path` through a staged file.
void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace surfproj
