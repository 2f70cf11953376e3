// The one way the readers and writers of files give up: they throw a
// FormatError. The run turns it into its stop line and exit code (run/run.h);
// the designer's commands word a message of their own from its fault.
#pragma once

#include <cstdint>

namespace surfproj {

// What went wrong, for a caller that words its own message.
enum class FormatFault {
  MalformedNumber,  // a number of the parameter file or a DXF value (error 106)
  BadMagic,         // a source image whose line 1 is not "P3" and white space (error 106)
  OpenFailure,      // a file to be read cannot be opened
  ReadFailure,      // reading a file, or closing one that was read, failed
  CreateFailure,    // the output cannot be created, or would replace the input it is made from
  WriteFailure,     // writing or closing the output, or the temporary file of a long header, failed
};

struct FormatError {
  FormatFault Fault;
  int ErrorNumber;    // a file operation's number of formats/files.h; 106 for the two faults of text
  uint32_t Location;  // where it happened: a location of base/stop_locations.h
};

[[noreturn]] inline void ThrowFormatError(FormatFault fault, int errorNumber, uint32_t location) {
  throw FormatError{fault, errorNumber, location};
}

}  // namespace surfproj
