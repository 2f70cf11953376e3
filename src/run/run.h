// The whole run: the console dialogue, the parameter file and every stage in
// its fixed order.
#pragma once

#include <string>

namespace surfproj {

// The two banner lines and the two credit lines, in the order written.
extern const char* const BannerLines[4];

// How a run is driven. The dialogue asks for the parameter file and waits
// at every report and at the end; a run from the command line is given the
// parameter file and never waits. Every other console line is the same.
struct RunOptions {
  bool Dialogue = true;
  std::string ParameterFile;  // without the dialogue: the parameter file to read
  // The threads of the run (the surface reader and index, the sizing, the
  // clear, the imaging and the writer); 0 for every hardware thread. Fewer
  // are taken when the system or the memory cannot have them. The console
  // and the image are the same for every count; 1 runs the serial path.
  int Threads = 0;
};

// Runs the program from the banner to the final pause. Ends early only by
// throwing RunStop (see base/stop.h): a file that cannot be read or written
// (FormatError, formats/format_error.h) becomes the stop of its error number
// and location. Returns the number of error reports written.
int RunProjection(const RunOptions& options = RunOptions());

// Runs the program as a process does: a stop writes its stop line and gives
// its error number, memory that runs out stops with 203, a normal end gives
// 0. `reports`, when given, receives the number of error reports written.
int RunToExitCode(const RunOptions& options, int* reports = nullptr);

}  // namespace surfproj
