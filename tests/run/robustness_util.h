// Helpers of the fault-injection tests: a small scene written to a scratch
// folder, and a run of the real executable with a chosen standard input,
// its console captured, its exit code and its output file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run/run_harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace surfproj {

namespace robustness_test {

inline std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// One 3DFACE with its twelve coordinates, each line ended by eol.
inline std::string FaceEntity(const std::vector<std::string>& values, const std::string& eol = "\r\n") {
  static const char* const codes[12] = {" 10", " 20", " 30", " 11", " 21", " 31",
                                        " 12", " 22", " 32", " 13", " 23", " 33"};
  std::string text = "  0" + eol + "3DFACE" + eol + "  8" + eol + "0" + eol;
  for (int k = 0; k < 12; ++k) text += codes[k] + eol + values[static_cast<std::size_t>(k)] + eol;
  return text;
}

inline std::string DxfFile(const std::string& entities, const std::string& eol = "\r\n") {
  return "  0" + eol + "SECTION" + eol + "  2" + eol + "ENTITIES" + eol + entities + "  0" + eol + "ENDSEC" +
         eol + "  0" + eol + "EOF" + eol;
}

// A small scene that runs in a blink: a source rectangle at z = 5 seen from
// (0, 0, 10) on the square surface z = 0, drawn from (0, 0, 20) on the plane
// z = -5 (horizontal, so drawing coordinates are x and y). The drawing is the
// source rectangle scaled by 2.5.
struct Scene {
  std::string SourceQuad;
  std::string Surface;
  std::string TargetQuad;
  std::string Image;
  // The nine items, one string per line of the parameter file.
  std::vector<std::string> Items;
  std::string Eol = "\r\n";
  bool FinalEol = true;  // whether the last item has its line end

  // Wide = a source rectangle 100 times wider than high, so that an output
  // of 5000 pixels on its long side has only 50 rows.
  static Scene Default(bool wide = false) {
    Scene s;
    const std::string w = "4";
    const std::string h = wide ? "0.04" : "3";
    s.SourceQuad = DxfFile(FaceEntity({"0", h, "5", w, h, "5", w, "0", "5", "0", "0", "5"}));
    s.Surface = DxfFile(FaceEntity({"-10", "-10", "0", "10", "-10", "0", "10", "10", "0", "-10", "10", "0"}));
    s.TargetQuad =
        DxfFile(FaceEntity({"-10", "10", "-5", "10", "10", "-5", "10", "-10", "-5", "-10", "-10", "-5"}));
    s.Image = "P3\r\n# two by two\r\n2 2\r\n255\r\n255 0 0 0 255 0\r\n0 0 255 255 255 255\r\n";
    s.Items = {"source.dxf", "source.ppm", "0 0 10", "surface.dxf", "target.dxf", "output.ppm",
               "0 0 20",     "8",          "1"};
    return s;
  }

  std::string ParameterText() const {
    std::string text;
    for (const std::string& item : Items) text += item + Eol;
    if (!FinalEol) text.resize(text.size() - Eol.size());
    return text;
  }

  // Writes the four input files and params.txt into the folder.
  void WriteTo(const ScratchFolder& dir) const {
    WriteWhole(dir / "source.dxf", SourceQuad);
    WriteWhole(dir / "surface.dxf", Surface);
    WriteWhole(dir / "target.dxf", TargetQuad);
    WriteWhole(dir / "source.ppm", Image);
    WriteWhole(dir / "params.txt", ParameterText());
  }
};

// The parameter-file line of each item.
enum Item {
  SourceQuadItem,
  SourceImageItem,
  CentreItem,
  SurfaceItem,
  TargetQuadItem,
  OutputItem,
  CounterItem,
  MajorSideItem,
  AccuracyItem
};

using run_harness::RunResult;
using run_harness::Stdin;
using run_harness::Stdout;

// Runs the executable in the folder with the given standard input. The run is
// killed after a minute: a hang fails the test instead of the suite.
inline RunResult RunSurfproj(const std::string& folder, const std::string& input, Stdin mode = Stdin::Given,
                             Stdout out = Stdout::Captured) {
  return run_harness::RunSurfproj(folder, input, 60, mode, out);
}

// The answer to the prompt, then an Enter for each of the pauses.
inline std::string Answer(const std::string& parameterFile = "params.txt") {
  return parameterFile + "\n\n\n\n\n\n\n";
}

// True when the console ends with the stop line of the error number: its 29
// characters and CR LF. (After a prompt whose wait met the end of standard
// input, the stop line follows the prompt on the same screen line.)
inline bool EndsWithStopLine(const std::string& console, int errorNumber) {
  if (console.size() < 31 || console.compare(console.size() - 2, 2, "\r\n") != 0) return false;
  const std::string line = console.substr(console.size() - 31, 29);
  std::string prefix = "Runtime error     at ";
  const std::string digits = std::to_string(errorNumber);
  prefix.replace(17 - digits.size(), digits.size(), digits);
  if (line.compare(0, 21, prefix) != 0) return false;
  for (std::size_t i = 21; i < 29; ++i) {
    const char c = line[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The pixels of a P3 image of four header lines (magic, one comment, size,
// maximum value), as R, G, B triples.
inline std::vector<std::vector<int>> PixelsOf(const std::string& image) {
  std::string::size_type at = 0;
  for (int line = 0; line < 4; ++line) at = image.find('\n', at) + 1;
  std::vector<std::vector<int>> pixels;
  std::vector<int> current;
  int value = -1;
  for (std::string::size_type k = at; k < image.size(); ++k) {
    const char c = image[k];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (value >= 0) {
      current.push_back(value);
      value = -1;
      if (current.size() == 3) {
        pixels.push_back(current);
        current.clear();
      }
    }
  }
  return pixels;
}

inline bool IsRoot() { return ::geteuid() == 0; }

}  // namespace robustness_test

}  // namespace surfproj
