// The ray library's own handles behind a RayScene: included only where its
// queries are made (ray_scene.cpp, and the benchmark's bare-query loops), so
// that no other part of the program sees the library's types.
#pragma once

#include <embree3/rtcore.h>

#include "rig/ray_scene.h"

namespace surfproj {

struct RayLibraryScene {
  RTCDevice Device = nullptr;
  RTCScene Handle = nullptr;

  RayLibraryScene() = default;
  RayLibraryScene(const RayLibraryScene&) = delete;
  RayLibraryScene& operator=(const RayLibraryScene&) = delete;
  ~RayLibraryScene() {
    if (Handle != nullptr) rtcReleaseScene(Handle);
    if (Device != nullptr) rtcReleaseDevice(Device);
  }
};

}  // namespace surfproj
