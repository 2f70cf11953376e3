# The tests of view and export against the programs they meet: the page's
# own code under Node's test runner (its cameras against the C++ model's,
# through tests/view/view_probe.cpp), the page in Debian's Chromium driven
# headless through playwright-core, the glTF file through the Khronos
# validator, and Blender's import of it. Each skips (exit 77) when the
# program it needs is not installed; tools/install-deps.sh web installs
# Node.js, npm and Chromium, and blender is left to whoever wants its test.
add_executable(surfproj_view_probe view/view_probe.cpp)
target_link_libraries(surfproj_view_probe PRIVATE surfproj_designer surfproj_core)
target_include_directories(surfproj_view_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(SURFPROJ_VIEW_WORK ${CMAKE_CURRENT_BINARY_DIR}/view-work)
file(MAKE_DIRECTORY ${SURFPROJ_VIEW_WORK})
set(SURFPROJ_VIEW_ENVIRONMENT
  "SURFPROJ_EXE=$<TARGET_FILE:surfproj>"
  "SURFPROJ_VIEW_PROBE=$<TARGET_FILE:surfproj_view_probe>"
  "SURFPROJ_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "SURFPROJ_WORK=${SURFPROJ_VIEW_WORK}")
# The sanitized program runs a large mesh's commands on one thread: the ray
# library's worker threads, started by the module the program loads, crash
# LeakSanitizer's scan of their thread-local storage at exit (GCC 12's; a
# render of the same mesh does it too).
if(SURFPROJ_SANITIZE)
  list(APPEND SURFPROJ_VIEW_ENVIRONMENT "SURFPROJ_LARGE_MESH_THREADS=1")
endif()

file(GLOB SURFPROJ_PAGE_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/test/*.test.js)
add_test(NAME view.page_code COMMAND ${SURFPROJ_NODE} --test ${SURFPROJ_PAGE_TESTS}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
foreach(script browser/page_test.mjs browser/stand_in_test.mjs browser/wide_lens_test.mjs
    browser/layout_test.mjs gltf/validator_test.mjs)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME view.${name} COMMAND ${SURFPROJ_NODE} ${PROJECT_SOURCE_DIR}/web/test/${script}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(view.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()
add_test(NAME view.blender_import
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/view/blender_import_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(view.blender_import PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
set_tests_properties(view.page_code view.page_test view.stand_in_test view.wide_lens_test view.layout_test
  view.validator_test view.blender_import PROPERTIES
  ENVIRONMENT "${SURFPROJ_VIEW_ENVIRONMENT}")
