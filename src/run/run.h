// The whole run: the console dialogue, the parameter file and every stage in
// its fixed order.
#pragma once

#include <string>

// The two banner lines and the two credit lines, in the order written.
extern const char* const BannerLines[4];

// Runs the program from the banner to the final pause. Ends early only by
// throwing RunStop (see base/stop.h).
void RunProjection();
