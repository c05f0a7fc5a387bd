# The window (src/app, src/ui, src/main) and qmtool reach the engine through
# its front door, src/jobs, with src/preview for what the views show, and
# src/base: an include of another engine layer from them stops the build.
#
#   cmake -DSOURCE_DIR=<checkout> -DSTAMP=<file> -P src/front_door_check.cmake
#
# KNOWN lists the includes that still cross, each until the type it brings
# has a home behind the door; a crossing not listed here is an error, a
# listed one that has gone a warning (take it off the list).

cmake_minimum_required(VERSION 3.22)
set(BEHIND store rtf mailstore outputs writers convert)
# None crosses today: keep it that way.
set(KNOWN)
# Headers of the front door that are for the engine's own jobs and tests.
set(INNER jobs/session_access.h)
# The generator of test stores drives the PST writer itself.
set(OPEN_TO_ALL tools/qmtool/cmd_make_store.cpp)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/app/*.h ${SOURCE_DIR}/src/app/*.cpp
     ${SOURCE_DIR}/src/ui/*.h ${SOURCE_DIR}/src/ui/*.cpp
     ${SOURCE_DIR}/src/main/*.h ${SOURCE_DIR}/src/main/*.cpp
     ${SOURCE_DIR}/tools/qmtool/*.h ${SOURCE_DIR}/tools/qmtool/*.cpp)
list(SORT files)
set(found "")
set(errors "")
foreach(file ${files})
  if(file IN_LIST OPEN_TO_ALL)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" layer "${header}")
    if(header IN_LIST INNER)
      string(APPEND errors "  ${file} includes ${header}: ask the session itself\n")
    elseif(layer IN_LIST BEHIND)
      list(APPEND found "${file}:${header}")
      if(NOT "${file}:${header}" IN_LIST KNOWN)
        string(APPEND errors "  ${file} includes ${header}: use what src/jobs offers\n")
      endif()
    endif()
  endforeach()
endforeach()
foreach(known ${KNOWN})
  if(NOT known IN_LIST found)
    message(WARNING "${known} no longer crosses the front door: take it off the list in src/front_door_check.cmake")
  endif()
endforeach()
if(errors)
  message(FATAL_ERROR "Includes past the front door:\n${errors}")
endif()
file(WRITE ${STAMP} "")
