// Runs surfproj-scenegen to write the scene `name` into dir (created when
// missing). Shared by the tests and the benchmark (surfproj_scene_support);
// false on failure.
#pragma once

#include <cstdlib>
#include <string>

inline bool GenerateScene(const std::string& scenegen, const std::string& name, const std::string& dir,
                          long faces, long size, long accuracy, long major) {
  const std::string command = "mkdir -p '" + dir + "' && '" + scenegen + "' scene --name " + name +
                              " --dir '" + dir + "' --faces " + std::to_string(faces) + " --size " +
                              std::to_string(size) + " --accuracy " + std::to_string(accuracy) + " --major " +
                              std::to_string(major) + " > /dev/null";
  return std::system(command.c_str()) == 0;
}
