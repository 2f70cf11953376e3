// The code locations of the stop line: one per place that can stop the run,
// so that a stop line tells where the run ended. The high half names the
// stage (0x0001 the run's memory, 0x0002 files and text input, 0x0043 the sizing), the low half the
// place within it.
#pragma once

#include <cstdint>

namespace surfproj {

// Files (error numbers from the platform's errno; see formats/files.h).
constexpr uint32_t LocOpenInput = 0x00020101u;
constexpr uint32_t LocInputIsFolder = 0x00020102u;
constexpr uint32_t LocReadInput = 0x00020103u;
constexpr uint32_t LocReadStdin = 0x00020104u;
constexpr uint32_t LocCloseInput = 0x00020105u;
constexpr uint32_t LocCreateOutput = 0x00020201u;
constexpr uint32_t LocOutputIsSource = 0x00020202u;
constexpr uint32_t LocWriteOutput = 0x00020203u;
constexpr uint32_t LocCloseOutput = 0x00020204u;

// Malformed numbers (error 106).
constexpr uint32_t LocDxfValue = 0x00021001u;
constexpr uint32_t LocRealItems = 0x00021002u;
constexpr uint32_t LocIntegerItem = 0x00021003u;
constexpr uint32_t LocBadMagic = 0x00023001u;

// The temporary file that holds a long source header (error 101).
constexpr uint32_t LocHeaderSpill = 0x00023002u;
constexpr uint32_t LocHeaderSpillBack = 0x00023003u;

// Memory (error 203): for the run state, and any later allocation.
constexpr uint32_t LocRunStateMemory = 0x00011001u;
constexpr uint32_t LocOutOfMemory = 0x00011002u;

// The sizing (error 200: no usable size).
constexpr uint32_t StopMajorSideZero = 0x00430001u;      // MajorSidePixels is 0
constexpr uint32_t StopNoTargetPixelSize = 0x00430002u;  // pixel size 0, subnormal or not finite
constexpr uint32_t StopSizeOutOfRange = 0x00430003u;     // rounded side does not fit 32 bits
constexpr uint32_t StopSourceWidthZero = 0x00430004u;    // SourceWidth is 0

}  // namespace surfproj
