// The command line of surfproj: the designer's commands and the dialogue's
// run without its prompt, for a program started with arguments.
#pragma once

namespace surfproj {

// Parses the arguments and runs the command. Exit status: 0 done (and for
// --help and --version), 1 a failed command, 2 a usage error.
int RunCommandLine(int argc, char** argv);

}  // namespace surfproj
