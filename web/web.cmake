# The workbench in the browser: the WebAssembly module (web/CMakeLists.txt,
# built with Emscripten's toolchain as a project of its own), the static
# files of web/static and the man pages as HTML, gathered in build/web; and
# the tests of the page in headless Chromium, which compare its figures with
# the native commands built beside it.
option(YIELDSIM_BUILD_WEB "Build the page (Emscripten) and, with the tests, its browser tests" ON)
if(NOT YIELDSIM_BUILD_WEB)
  return()
endif()

find_program(YIELDSIM_EMCMAKE emcmake)
find_program(YIELDSIM_NODE node)
if(NOT YIELDSIM_EMCMAKE OR NOT YIELDSIM_NODE)
  message(FATAL_ERROR "The page needs Emscripten and node: run scripts/install-deps, "
                      "or configure with -DYIELDSIM_BUILD_WEB=OFF")
endif()

set(YIELDSIM_WEB_DIR "${CMAKE_BINARY_DIR}/web" CACHE INTERNAL "The page's static files")
# Debian's Emscripten runs its JavaScript tools with the node it finds; one
# that is not Debian's must be told where Debian keeps their modules.
set(emscripten_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

include(ExternalProject)
# Always handed to the inner build, whose own ninja knows what changed.
ExternalProject_Add(yieldsim_wasm
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/web"
  BINARY_DIR "${CMAKE_BINARY_DIR}/web-wasm"
  CONFIGURE_COMMAND ${emscripten_env} ${YIELDSIM_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR>
    -B <BINARY_DIR> -G Ninja -DCMAKE_BUILD_TYPE=Release -DYIELDSIM_WEB_OUTPUT=${YIELDSIM_WEB_DIR}/js
  BUILD_COMMAND ${emscripten_env} ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${YIELDSIM_WEB_DIR}/js/yieldsim.js" "${YIELDSIM_WEB_DIR}/js/yieldsim.wasm")

set(web_outputs)
file(GLOB_RECURSE web_static RELATIVE "${CMAKE_SOURCE_DIR}/web/static" CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/web/static/*")
foreach(file IN LISTS web_static)
  add_custom_command(OUTPUT "${YIELDSIM_WEB_DIR}/${file}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/static/${file}"
      "${YIELDSIM_WEB_DIR}/${file}"
    DEPENDS "${CMAKE_SOURCE_DIR}/web/static/${file}")
  list(APPEND web_outputs "${YIELDSIM_WEB_DIR}/${file}")
endforeach()

# The man pages the page links to, as HTML with an anchor per section.
foreach(page yieldsim yieldsim-plan yieldsim-plot)
  add_custom_command(OUTPUT "${YIELDSIM_WEB_DIR}/man/${page}.html"
    COMMAND ${YIELDSIM_NODE} "${CMAKE_SOURCE_DIR}/web/tools/man-to-html.mjs"
      "${CMAKE_SOURCE_DIR}/man/${page}.1" "${YIELDSIM_WEB_DIR}/man/${page}.html"
    DEPENDS "${CMAKE_SOURCE_DIR}/man/${page}.1" "${CMAKE_SOURCE_DIR}/web/tools/man-to-html.mjs")
  list(APPEND web_outputs "${YIELDSIM_WEB_DIR}/man/${page}.html")
endforeach()

add_custom_target(yieldsim_web ALL DEPENDS ${web_outputs})
add_dependencies(yieldsim_web yieldsim_wasm)

if(YIELDSIM_BUILD_TESTS)
  # One CTest test per file of web/test: the module under node first, then
  # the page in headless Chromium, each against the native commands.
  file(GLOB web_tests RELATIVE "${CMAKE_SOURCE_DIR}/web/test" CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/web/test/*.test.mjs")
  foreach(test IN LISTS web_tests)
    string(REPLACE ".test.mjs" "" name "${test}")
    add_test(NAME web.${name}
      COMMAND ${YIELDSIM_NODE} --test --test-reporter=spec "${CMAKE_SOURCE_DIR}/web/test/${test}")
    # Each alone: they time the page's main thread, which other tests'
    # work on the same cores would hold up.
    set_tests_properties(web.${name} PROPERTIES RUN_SERIAL TRUE
      ENVIRONMENT "YIELDSIM_WEB_DIR=${YIELDSIM_WEB_DIR};YIELDSIM_BINARY=$<TARGET_FILE:yieldsim>;YIELDSIM_PLAN_BINARY=$<TARGET_FILE:yieldsim-plan>;YIELDSIM_BUILD_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT 300)
  endforeach()
endif()
