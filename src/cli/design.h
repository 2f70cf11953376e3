// The designer's commands render and prewarp: a scene file in, a picture out.
#pragma once

#include <string>

enum class DesignCommand {
  Render,   // the picture the viewer sees of the projector's picture
  Prewarp,  // the picture the projector must show for the viewer to see the target
};

struct DesignOptions {
  std::string SceneFile;
  std::string Output;  // -o, relative to the current folder; empty: the scene's output.file
  int Threads = 0;     // 0: every core
  bool Quiet = false;
  bool Strict = false;
};

// Runs the command; messages go to standard error. The exit status: 0 done,
// 1 a mistake in the input, a failure to write, or (with Strict) a warning;
// no output is created or replaced unless it is 0.
int RunDesignCommand(DesignCommand command, const DesignOptions& options);
