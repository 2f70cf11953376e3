# The page of `surfproj view`: its script is web/src bundled with three.js
# (from the npm registry, pinned in web/package-lock.json) by esbuild into
# one classic script, which the designer's library holds as text
# (view_page_script.cpp, generated in the build folder). npm ci installs
# web/node_modules when it is missing or older than the lock file; nothing
# is fetched when the program runs. tools/install-deps.sh web installs
# Node.js and npm.
find_program(SURFPROJ_NODE node)
find_program(SURFPROJ_NPM npm)
if(NOT SURFPROJ_NODE OR NOT SURFPROJ_NPM)
  message(FATAL_ERROR "node and npm not found: tools/install-deps.sh web installs them (nodejs, npm)")
endif()

set(SURFPROJ_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(SURFPROJ_WEB_MODULES_STAMP ${SURFPROJ_WEB_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${SURFPROJ_WEB_MODULES_STAMP}
  COMMAND ${SURFPROJ_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${SURFPROJ_WEB_MODULES_STAMP}
  WORKING_DIRECTORY ${SURFPROJ_WEB_DIR}
  DEPENDS ${SURFPROJ_WEB_DIR}/package.json ${SURFPROJ_WEB_DIR}/package-lock.json
  COMMENT "npm ci: the page's packages (three.js, esbuild, the browser tests' tools) into web/node_modules"
  VERBATIM)
add_custom_target(surfproj_web_modules DEPENDS ${SURFPROJ_WEB_MODULES_STAMP})

file(GLOB SURFPROJ_WEB_SOURCES CONFIGURE_DEPENDS ${SURFPROJ_WEB_DIR}/src/*.js)
set(SURFPROJ_PAGE_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/view_page_script.cpp)
add_custom_command(
  OUTPUT ${SURFPROJ_PAGE_SCRIPT} ${CMAKE_CURRENT_BINARY_DIR}/view_page_script.js
  COMMAND ${SURFPROJ_NODE} ${SURFPROJ_WEB_DIR}/build.mjs ${SURFPROJ_PAGE_SCRIPT}
          ${CMAKE_CURRENT_BINARY_DIR}/view_page_script.js
  DEPENDS ${SURFPROJ_WEB_SOURCES} ${SURFPROJ_WEB_DIR}/build.mjs ${SURFPROJ_WEB_MODULES_STAMP}
  COMMENT "The page's script: web/src and three.js bundled"
  VERBATIM)
