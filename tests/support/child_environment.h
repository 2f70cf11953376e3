// The environment of the designer's commands when a test runs them as child
// processes.
#pragma once

#include <string>

namespace surfproj {

// Put in front of a shell command line. In the sanitizer build the child
// runs without the leak check at its exit: LeakSanitizer stops every thread
// for that check and can crash while the ray library's worker threads are
// still parked (seen on two cores), which is a fault of the checker and not
// of the program. The designer's in-process tests keep the leak check; in
// other builds the setting changes nothing.
inline std::string DesignerChildEnvironment() { return "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" "; }

}  // namespace surfproj
