#include "scene_support/scene_folder.h"

#include "formats/files.h"
#include "formats/ppm.h"
#include "run/stages.h"

namespace surfproj {

namespace {

void NoEcho(std::string_view /*line*/) {}

}  // namespace

void LoadSceneFolder(RunState& state, const std::string& folder) {
  OpenInputFile(state.InputText, folder + "/params.txt");
  ReadParameterItems(state, NoEcho);
  CloseInputFile(state.InputText);
  RunFiles& files = state.Files;
  for (std::string* name : {&files.SourceQuadFile, &files.SourceImageFile, &files.SurfaceFile,
                            &files.TargetQuadFile, &files.OutputImageFile}) {
    *name = folder + "/" + *name;
  }

  BuildFrame(state);
  LoadSurface(state);
  MeasureOutput(state);
  SettleGrid(state);

  OpenInputFile(state.InputText, files.SourceImageFile);
  PpmHeader header;
  ReadImageHeader(state.InputText, header);
  CloseInputFile(state.InputText);
  state.Source = SourceImage{header.Width, header.Height, header.MaxValue};
  SetSampling(state);
}

}  // namespace surfproj
