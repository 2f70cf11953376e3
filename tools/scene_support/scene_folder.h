// A run prepared from a scene folder (params.txt and the files it names,
// relative to the folder) up to the painting, by the run's own stages but
// without the dialogue: nothing is written to the console and nothing waits.
// For the tests and the benchmark, which paint and search such scenes
// (both link it: surfproj_scene_support).
#pragma once

#include <string>

#include "run/run_state.h"

namespace surfproj {

// Every field the stages set comes from the scene; the rest of the state is
// left as it was. The misses of the sizing are cleared, as after its report.
void LoadSceneFolder(RunState& state, const std::string& folder);

}  // namespace surfproj
