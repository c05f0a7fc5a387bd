# qm_path_definitions(SOURCES files... [HEADERS files...] DEFINITIONS NAME=value...):
# gives each definition only to the sources that name its macro (to all of
# them when one of the HEADERS names it).  The values are paths of this
# checkout and build (fixtures, qmtool, the source and build folders): an
# object compiled with them differs from one checkout to the next, and the
# compiler cache could not share it between clones.  A file that starts using
# one of these macros needs cmake to run again (a new file makes it run).
function(qm_path_definitions)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEFINITIONS" ${ARGN})
  set(everywhere "")
  foreach(header ${ARG_HEADERS})
    file(READ ${header} text)
    foreach(def ${ARG_DEFINITIONS})
      string(REGEX MATCH "^[A-Za-z0-9_]+" macro "${def}")
      string(FIND "${text}" "${macro}" at)
      if(at GREATER -1)
        list(APPEND everywhere "${def}")
      endif()
    endforeach()
  endforeach()
  foreach(src ${ARG_SOURCES})
    file(READ ${src} text)
    foreach(def ${ARG_DEFINITIONS})
      string(REGEX MATCH "^[A-Za-z0-9_]+" macro "${def}")
      string(FIND "${text}" "${macro}" at)
      if(at GREATER -1 OR "${def}" IN_LIST everywhere)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS "${def}")
      endif()
    endforeach()
  endforeach()
endfunction()

# qm_select_test_sources(VAR REGEX): keeps in VAR the files that are no test
# files (helpers) and the test files that define a Google Test whose name,
# Suite.Name, matches REGEX.
function(qm_select_test_sources var regex)
  set(kept "")
  foreach(src ${${var}})
    if(NOT src MATCHES "_test\\.cpp$")
      list(APPEND kept ${src})
      continue()
    endif()
    file(READ ${src} text)
    string(REGEX MATCHALL "[A-Z_]*TEST[A-Z_]*\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
           tests "${text}")
    foreach(test ${tests})
      string(REGEX REPLACE "^[^(]*\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$" "\\1.\\2"
             name "${test}")
      if(name MATCHES "${regex}")
        list(APPEND kept ${src})
        break()
      endif()
    endforeach()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# qm_test_file_options(files...): QM_TEST_FILE_OPTIONS on the test files among
# them (*_test.cpp); helpers shared by many tests keep the build's options.
function(qm_test_file_options)
  if(NOT QM_TEST_FILE_OPTIONS)
    return()
  endif()
  foreach(src ${ARGN})
    if(src MATCHES "_test\\.cpp$")
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${QM_TEST_FILE_OPTIONS})
    endif()
  endforeach()
endfunction()
