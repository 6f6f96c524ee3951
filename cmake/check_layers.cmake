# Fails when a source file includes a header of a layer above its own, and when a test does:
# tests/<folder> is checked as <folder>, except for the layers that its tests drive to build
# their inputs or to compare with (listed below; tests/CMakeLists.txt links the same). Run as
#   cmake -DROOT=<source dir> -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# The layers from the bottom up; folders joined by "|" share a level.
set(levels vexal platform numerics core input identification grouping simulation analysis
    session exchange cli|python window views shell host)

# Tests that go up: the identification's participation against the analysis's shape fit; the
# simulator's tests analyse what it writes; the analysis's tests open simulated tests as a user
# does (session); the exchange's tests analyse an imported test with the runner; the views'
# tests show the panes in the module's frame.
set(test_fixtures_identification analysis)
set(test_fixtures_simulation analysis session)
set(test_fixtures_analysis session)
set(test_fixtures_exchange cli)
set(test_fixtures_views shell)

set(rank 0)
foreach(level IN LISTS levels)
  string(REPLACE "|" ";" folders "${level}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(violations 0)
# check(folder sources allowed): every include of a folder ranked above `folder` and not in
# `allowed` is a violation.
function(check_sources folder sources allowed)
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" target "${line}")
      if(DEFINED rank_${target} AND rank_${target} GREATER rank_${folder} AND
         NOT target IN_LIST allowed)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        message(SEND_ERROR "${shown} (${folder}) includes a header of ${target}, a higher layer: ${line}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

foreach(level IN LISTS levels)
  string(REPLACE "|" ";" folders "${level}")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    check_sources(${folder} "${sources}" "")
    file(GLOB_RECURSE tests "${ROOT}/tests/${folder}/*.h" "${ROOT}/tests/${folder}/*.cpp")
    check_sources(${folder} "${tests}" "${test_fixtures_${folder}}")
  endforeach()
endforeach()
# Every folder of code is a layer, and every test folder is named after the layer it tests.
file(GLOB entries LIST_DIRECTORIES true "${ROOT}/*" "${ROOT}/tests/*")
foreach(entry IN LISTS entries)
  get_filename_component(name "${entry}" NAME)
  file(RELATIVE_PATH shown "${ROOT}" "${entry}")
  if(NOT IS_DIRECTORY "${entry}" OR DEFINED rank_${name} OR
     shown MATCHES "^(tests|bench|fuzz|build.*|\\..*|tests/support|tests/data)$")
    continue()
  endif()
  file(GLOB_RECURSE code "${entry}/*.h" "${entry}/*.cpp")
  if(code)
    message(SEND_ERROR "${shown}/ holds code but names no layer of cmake/check_layers.cmake")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point up the layers")
endif()
