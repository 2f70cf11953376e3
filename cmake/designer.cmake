# The designer's commands, on Debian-packaged libraries, in three parts:
# - surfproj_cli: the command line (CLI11, header only) and `run`, in the
#   program itself;
# - surfproj_mesh_readers: the mesh formats read without the general
#   importer (tinyobjloader, tinygltf), also for the fuzz targets;
# - surfproj_designer: scene file, images and meshes, ray tracing, render,
#   prewarp, preview and convert-mesh (toml++, stb, zlib, assimp, Embree,
#   Cairo, OpenEXR for the float pictures), warpmap and apply (libzip for
#   the map container; FFmpeg's libraries for apply's video files), view and export
#   (tinygltf, meshoptimizer for the page's stand-in of a large surface),
#   for the tests and the module;
# - surfproj-designer.so: the module that the program loads only for those
#   commands, so that the dialogue never maps the designer's libraries
#   (they take more address space than the dialogue itself needs). The
#   program and the module meet only at the plain-C boundary of
#   src/designer_module/module_boundary.h, whose version the program checks.
find_package(embree 3 REQUIRED)
find_package(assimp REQUIRED)
find_package(tinyobjloader REQUIRED)
find_package(TinyGLTF REQUIRED)
find_package(meshoptimizer REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# calib3d's camera calibration and pose solvers, for calibrate (Debian's
# -dev packages of its modules carry no CMake or pkg-config files).
find_path(OPENCV_INCLUDE_DIR opencv2/calib3d.hpp PATH_SUFFIXES opencv4)
find_library(OPENCV_CALIB3D_LIBRARY opencv_calib3d)
find_library(OPENCV_CORE_LIBRARY opencv_core)
if(NOT OPENCV_INCLUDE_DIR OR NOT OPENCV_CALIB3D_LIBRARY OR NOT OPENCV_CORE_LIBRARY)
  message(FATAL_ERROR "calib3d not found: tools/install-deps.sh designer installs it (libopencv-calib3d-dev)")
endif()
# The aruco module's ChArUco boards, for pattern --board and calibrate-lens
# (Debian's libopencv-contrib-dev), with the imgproc that it draws and
# detects with; found as calib3d is.
find_path(OPENCV_ARUCO_INCLUDE_DIR opencv2/aruco/charuco.hpp PATH_SUFFIXES opencv4)
find_library(OPENCV_ARUCO_LIBRARY opencv_aruco)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
if(NOT OPENCV_ARUCO_INCLUDE_DIR OR NOT OPENCV_ARUCO_LIBRARY OR NOT OPENCV_IMGPROC_LIBRARY)
  message(FATAL_ERROR "OpenCV's aruco module not found: tools/install-deps.sh designer installs it (libopencv-contrib-dev)")
endif()
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# OpenEXR 3's C++ library, for the linear float pictures (media/exr_file.h).
find_package(OpenEXR CONFIG REQUIRED)
# FFmpeg's own libraries, for apply's video files (media/video_file.h, the
# one file that includes their headers).
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
include(GNUInstallDirs)

set(SURFPROJ_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/surfproj)
# The same folder seen from the installed program, so that an install under
# another prefix (cmake --install --prefix) finds its module too.
file(RELATIVE_PATH SURFPROJ_MODULE_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR} ${SURFPROJ_MODULE_DIR})

add_library(surfproj_cli STATIC
  src/program/command_line.cpp
  src/program/design_loader.cpp
  src/program/run_command.cpp)
target_include_directories(surfproj_cli PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(surfproj_cli PRIVATE ${SURFPROJ_VERSION_DEFINITION}
  SURFPROJ_MODULE_DIR="${SURFPROJ_MODULE_DIR}" SURFPROJ_MODULE_FROM_PROGRAM="${SURFPROJ_MODULE_FROM_PROGRAM}")
target_link_libraries(surfproj_cli PUBLIC CLI11::CLI11 surfproj_numeric ${CMAKE_DL_LIBS})

add_library(surfproj_mesh_readers STATIC
  src/media/gltf_mesh.cpp
  src/media/mesh_parsing.cpp
  src/media/obj_mesh.cpp
  src/media/off_mesh.cpp
  src/media/ply_mesh.cpp
  src/media/stl_mesh.cpp)
set_target_properties(surfproj_mesh_readers PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(surfproj_mesh_readers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(surfproj_mesh_readers PUBLIC tinyobjloader::tinyobjloader TinyGLTF::TinyGLTF surfproj_numeric)

# The warp maps' files (PFM, ffmpeg's maps, the dome mesh, the ST map and
# the map container through libzip) and their registry, with the banded PNG
# encoder that they and the pictures share (on the dialogue's worker pool),
# also for the fuzz targets.
add_library(surfproj_map_files STATIC
  src/media/png_encoder.cpp
  src/warpmap/map_formats.cpp
  src/warpmap/map_registry.cpp
  src/warpmap/xml.cpp)
set_target_properties(surfproj_map_files PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(surfproj_map_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(surfproj_map_files PUBLIC PkgConfig::LIBZIP PkgConfig::STB ZLIB::ZLIB surfproj_core surfproj_numeric)

include(cmake/view.cmake)

# The parts that need a large library of their own (designer_module/parts.h):
# each an archive of its own, linked whole into the tests, the benchmark and
# the Python module (surfproj_designer below), and a module of its own
# beside the designer's module, which loads it when a command first calls
# it.
add_library(surfproj_part_calibrate STATIC src/calibration/calibration.cpp src/calibration/lens_board.cpp)
target_include_directories(surfproj_part_calibrate SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
target_link_libraries(surfproj_part_calibrate PRIVATE ${OPENCV_ARUCO_LIBRARY} ${OPENCV_CALIB3D_LIBRARY}
  ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
add_library(surfproj_part_exr STATIC src/media/exr_file.cpp)
target_link_libraries(surfproj_part_exr PRIVATE OpenEXR::OpenEXR)
add_library(surfproj_part_container STATIC src/warpmap/mpcdi.cpp)
target_link_libraries(surfproj_part_container PUBLIC surfproj_map_files PRIVATE PkgConfig::LIBZIP)
add_library(surfproj_part_importer STATIC src/media/mesh_importer.cpp)
target_link_libraries(surfproj_part_importer PRIVATE assimp::assimp)
set(SURFPROJ_PARTS calibrate exr container importer)
foreach(part ${SURFPROJ_PARTS})
  set_target_properties(surfproj_part_${part} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(surfproj_part_${part} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(surfproj_part_${part} PUBLIC surfproj_numeric)
endforeach()

add_library(surfproj_designer_base STATIC
  src/calibration/measured_points.cpp
  src/calibration/scene_table.cpp
  src/calibration/structured_light.cpp
  src/optics/camera.cpp
  src/optics/camera_matrix.cpp
  src/optics/light.cpp
  src/scene/scene_file.cpp
  src/media/dxf_mesh.cpp
  src/media/image.cpp
  src/media/mesh.cpp
  src/media/mesh_import.cpp
  src/media/mesh_placement.cpp
  src/media/picture_file.cpp
  src/media/pnm.cpp
  src/media/pnm_encoder.cpp
  src/media/video_file.cpp
  src/rig/ray_scene.cpp
  src/rig/rig.cpp
  src/rig/texture_space.cpp
  src/trace/blend.cpp
  src/trace/coverage.cpp
  src/trace/finish.cpp
  src/trace/kernel.cpp
  src/trace/light_bake.cpp
  src/trace/visibility.cpp
  src/preview/camera.cpp
  src/preview/preview.cpp
  src/designer/build_rig.cpp
  src/designer/calibrate.cpp
  src/designer/convert_mesh.cpp
  src/designer/cross_pattern.cpp
  src/designer/render.cpp
  src/designer/scene_files.cpp
  src/designer/scene_preview.cpp
  src/designer/scene_view.cpp
  src/designer/scan.cpp
  src/designer/show_light.cpp
  src/designer/warp_maps.cpp
  src/designer_module/calibrate_command.cpp
  src/designer_module/convert_mesh.cpp
  src/designer_module/design.cpp
  src/designer_module/pattern_command.cpp
  src/designer_module/scan_command.cpp
  src/designer_module/preview_command.cpp
  src/designer_module/progress.cpp
  src/designer_module/map_commands.cpp
  src/designer_module/view_command.cpp
  src/view/gltf_rig.cpp
  src/view/page.cpp
  src/view/stand_in.cpp
  ${SURFPROJ_PAGE_SCRIPT}
  src/warpmap/apply.cpp
  src/warpmap/frames.cpp
  src/warpmap/video.cpp)
set_target_properties(surfproj_designer_base PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(surfproj_designer_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
# FFmpeg's libraries stay in the module itself: apply's video files are
# staged and removed at a signal through the module's own table of staged
# files, which a part's copy would not share.
target_link_libraries(surfproj_designer_base PRIVATE meshoptimizer::meshoptimizer PkgConfig::FFMPEG)
# The glTF file names the program's version as its generator.
set_source_files_properties(src/view/gltf_rig.cpp PROPERTIES COMPILE_DEFINITIONS "${SURFPROJ_VERSION_DEFINITION}")
target_link_libraries(surfproj_designer_base PUBLIC surfproj_mesh_readers surfproj_map_files embree PkgConfig::TOMLPLUSPLUS PkgConfig::STB
  ZLIB::ZLIB PkgConfig::CAIRO PkgConfig::FONTCONFIG Threads::Threads surfproj_numeric)
target_link_libraries(surfproj_part_calibrate PUBLIC surfproj_designer_base)

# The designer's library whole, its parts linked in.
add_library(surfproj_designer INTERFACE)
target_link_libraries(surfproj_designer INTERFACE surfproj_designer_base surfproj_part_calibrate surfproj_part_exr
  surfproj_part_container surfproj_part_importer surfproj_designer_base)

# The module: its two entry points (the plain-C boundary of
# designer_module/module_boundary.h) over the designer's library, and the
# dialogue's layers that it reads DXF files with, from the same
# position-independent objects as the program's (the archive gives it only
# the objects it needs). Every symbol must resolve when it is linked, except
# in the sanitized builds: clang's sanitizer runtimes are in the program,
# and the module finds them only when it is loaded.
add_library(surfproj-designer MODULE src/designer_module/design_entry.cpp src/designer_module/part_proxies.cpp)
set_target_properties(surfproj-designer PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(surfproj-designer PRIVATE surfproj_designer_base surfproj_core ${CMAKE_DL_LIBS})
# It exports the boundary's two symbols and nothing else.
set(SURFPROJ_MODULE_SYMBOLS ${CMAKE_CURRENT_SOURCE_DIR}/src/designer_module/module_boundary.map)
target_link_options(surfproj-designer PRIVATE -Wl,--version-script=${SURFPROJ_MODULE_SYMBOLS})
set_property(TARGET surfproj-designer APPEND PROPERTY LINK_DEPENDS ${SURFPROJ_MODULE_SYMBOLS})
if(NOT (SURFPROJ_SANITIZE OR SURFPROJ_SANITIZE_THREAD OR SURFPROJ_FUZZ))
  target_link_options(surfproj-designer PRIVATE -Wl,--no-undefined)
endif()
# The parts' modules, beside it (designer_module/parts.h): each exports its
# table alone, and is built with the module.
set(SURFPROJ_PART_SYMBOLS ${CMAKE_CURRENT_SOURCE_DIR}/src/designer_module/part.map)
foreach(part ${SURFPROJ_PARTS})
  add_library(surfproj-${part} MODULE src/designer_module/part_${part}.cpp)
  set_target_properties(surfproj-${part} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(surfproj-${part} PRIVATE surfproj_part_${part} surfproj_designer_base surfproj_core)
  target_link_options(surfproj-${part} PRIVATE -Wl,--version-script=${SURFPROJ_PART_SYMBOLS})
  set_property(TARGET surfproj-${part} APPEND PROPERTY LINK_DEPENDS ${SURFPROJ_PART_SYMBOLS})
  if(NOT (SURFPROJ_SANITIZE OR SURFPROJ_SANITIZE_THREAD OR SURFPROJ_FUZZ))
    target_link_options(surfproj-${part} PRIVATE -Wl,--no-undefined)
  endif()
  add_dependencies(surfproj-designer surfproj-${part})
endforeach()
