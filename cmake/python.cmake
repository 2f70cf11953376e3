# The Python module `surfproj` (pybind11) over the designer's library, built
# when Debian's pybind11, Python headers and numpy are present
# (tools/install-deps.sh python). The interpreter is Debian's /usr/bin/python3
# unless Python_EXECUTABLE names another: its numpy and pytest are the ones
# that the packages install. SURFPROJ_PYTHON=OFF leaves the module out.
option(SURFPROJ_PYTHON "Build the Python module when pybind11, the Python headers and numpy are found" ON)
set(SURFPROJ_PYTHON_BUILT OFF)
# Not in the sanitized builds: an interpreter that loads an instrumented
# module needs the sanitizer's runtime preloaded, and its own allocations
# and threads are not instrumented. The module's tests run in the release
# build.
if(SURFPROJ_SANITIZE OR SURFPROJ_SANITIZE_THREAD OR SURFPROJ_FUZZ)
  set(SURFPROJ_PYTHON OFF)
endif()
if(SURFPROJ_PYTHON)
  if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python 3 COMPONENTS Interpreter Development.Module NumPy QUIET)
  if(Python_FOUND AND Python_NumPy_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python_FOUND AND Python_NumPy_FOUND AND pybind11_FOUND)
    set(SURFPROJ_PYTHON_BUILT ON)
  else()
    message(STATUS "surfproj: the Python module is not built (install the python group of tools/install-deps.sh)")
  endif()
endif()

if(SURFPROJ_PYTHON_BUILT)
  # The module's file, surfproj.cpython-*.so, in python/ of the build, which
  # the tests put on PYTHONPATH.
  pybind11_add_module(surfproj_python MODULE
    src/python/module.cpp
    src/python/scene_binding.cpp)
  set_target_properties(surfproj_python PROPERTIES OUTPUT_NAME surfproj
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/python)
  target_link_libraries(surfproj_python PRIVATE surfproj_designer surfproj_core surfproj_numeric)
  # pybind11's own flags may hold no value-changing optimisation either.
  target_compile_options(surfproj_python PRIVATE -fno-fast-math)
  set(SURFPROJ_PYTHON_DIR ${CMAKE_CURRENT_BINARY_DIR}/python)

  # cmake --install: into the prefix's packages folder,
  # lib/python3.X/dist-packages for Debian's interpreter (which looks there
  # under /usr/local), lib/python3.X/site-packages for others.
  if(NOT DEFINED SURFPROJ_PYTHON_INSTALL_DIR)
    execute_process(
      COMMAND ${Python_EXECUTABLE} -c
        "import sys; kind = 'dist' if any(p.endswith('dist-packages') for p in sys.path) else 'site'; print('lib/python%d.%d/%s-packages' % (sys.version_info[0], sys.version_info[1], kind))"
      OUTPUT_VARIABLE SURFPROJ_PYTHON_INSTALL_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  install(TARGETS surfproj_python LIBRARY DESTINATION ${SURFPROJ_PYTHON_INSTALL_DIR})
endif()
