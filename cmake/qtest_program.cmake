# qm_add_qtest_program(LAYER SOURCES files... [SUPPORT target] [DEPENDS targets...]):
# the window tests of one layer as one program, LAYER_tests, in the current
# folder.  Every file is a QTest program as it would be on its own (a class
# and QTEST_MAIN, QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN); tests/app/support/qtest_runner.h,
# given to each with -include, turns its main into an entry of the program's
# runner.  Each class is a ctest test of its own, LAYER.Class, labelled gui,
# run in a process of its own: `LAYER_tests Class`.  The files share
# one link, so helpers that are not part of the class belong in an anonymous
# namespace, as the linker would otherwise merge same-named ones.
# With QM_TESTS_ONLY set, only the files with a class whose test name matches
# are compiled; no program is made when none does.
function(qm_add_qtest_program layer)
  cmake_parse_arguments(ARG "" "SUPPORT" "SOURCES;DEPENDS" ${ARGN})
  set(program ${layer}_tests)
  set(built "")
  set(classes "")
  foreach(src ${ARG_SOURCES})
    file(READ ${src} text)
    string(REGEX MATCHALL "QTEST_(GUILESS_|APPLESS_)?MAIN[ \t]*\\([ \t]*[A-Za-z0-9_]+" mains "${text}")
    if(NOT mains)
      message(FATAL_ERROR "${src} holds no QTEST_MAIN(Class), QTEST_GUILESS_MAIN(Class) or QTEST_APPLESS_MAIN(Class)")
    endif()
    set(file_classes "")
    set(wanted NO)
    foreach(main ${mains})
      string(REGEX REPLACE "^.*\\([ \t]*" "" class "${main}")
      list(APPEND file_classes ${class})
      if(NOT QM_TESTS_ONLY OR "${layer}.${class}" MATCHES "${QM_TESTS_ONLY}")
        set(wanted YES)
      endif()
    endforeach()
    if(wanted)
      list(APPEND built ${src})
      list(APPEND classes ${file_classes})
    endif()
  endforeach()
  if(NOT built)
    return()
  endif()

  set_property(SOURCE ${built} APPEND PROPERTY COMPILE_OPTIONS
               -include ${CMAKE_SOURCE_DIR}/tests/app/support/qtest_runner.h)
  qm_test_file_options(${built})
  # The paths of this checkout go to the files that name them.
  qm_path_definitions(SOURCES ${built} HEADERS ${QM_TEST_HEADERS} DEFINITIONS ${QM_TEST_PATH_DEFINITIONS})
  add_executable(${program} ${built} ${CMAKE_SOURCE_DIR}/tools/common/lsan_suppressions.cpp)
  set_target_properties(${program} PROPERTIES AUTOMOC ON)
  target_compile_options(${program} PRIVATE ${QM_WARNINGS})
  target_link_libraries(${program} PRIVATE ${ARG_SUPPORT})
  if(ARG_DEPENDS)
    add_dependencies(${program} ${ARG_DEPENDS})
  endif()

  foreach(class ${classes})
    add_test(NAME ${layer}.${class} COMMAND ${program} ${class})
    set_tests_properties(${layer}.${class} PROPERTIES LABELS gui TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
  # A class in the program that ctest does not know (a file cmake has not
  # read since the class was added) fails here rather than never running.
  add_test(NAME ${layer}.AllClassesListed COMMAND ${program} --expect ${classes})
  set_tests_properties(${layer}.AllClassesListed PROPERTIES LABELS gui TIMEOUT 60)
endfunction()
