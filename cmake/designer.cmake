# surfproj_designer: the designer's commands (scene file, images and meshes,
# ray tracing, command line), on Debian-packaged libraries. It uses the
# dialogue's layers but does not link them itself, so that an executable
# built from the dialogue's own sources (surfproj_literal) can link it too.
find_package(embree 3 REQUIRED)
find_package(assimp REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

set(SURFPROJ_DESIGNER_SOURCES
  src/scene/rectangle.cpp
  src/scene/scene_file.cpp
  src/media/dxf_mesh.cpp
  src/media/image.cpp
  src/media/mesh.cpp
  src/media/picture_file.cpp
  src/media/pnm.cpp
  src/trace/kernel.cpp
  src/trace/ray_scene.cpp
  src/cli/command_line.cpp
  src/cli/design.cpp
  src/cli/progress.cpp
  src/cli/run_command.cpp)

add_library(surfproj_designer STATIC ${SURFPROJ_DESIGNER_SOURCES})
target_include_directories(surfproj_designer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(surfproj_designer PRIVATE SURFPROJ_VERSION="${PROJECT_VERSION}")
target_link_libraries(surfproj_designer PUBLIC embree assimp::assimp CLI11::CLI11
  PkgConfig::TOMLPLUSPLUS PkgConfig::STB Threads::Threads surfproj_numeric)
