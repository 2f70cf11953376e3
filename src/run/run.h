// The whole run: the console dialogue, the parameter file and every stage in
// its fixed order.
#pragma once

#include <string>

// The two banner lines and the two credit lines, in the order written.
extern const char* const BannerLines[4];

// What a run takes besides its dialogue.
struct RunOptions {
  // The threads of the imaging stage and of the image writer; 0 for every
  // hardware thread. The dialogue's bytes are the same for every count; 1
  // runs the serial path.
  int Threads = 0;
};

// Runs the program from the banner to the final pause. Ends early only by
// throwing RunStop (see base/stop.h).
void RunProjection(const RunOptions& options = {});
