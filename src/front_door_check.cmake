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
set(KNOWN
  # The message-box types and the check states, still defined in convert.
  src/app/frame_state.h:convert/run_options.h
  src/app/message_service.h:convert/reporter.h
  src/app/report_event.h:convert/reporter.h
  src/ui/frame/window_interfaces.h:convert/run_options.h
  src/ui/models/folder_tree_model.h:convert/run_options.h
  src/ui/dialogs/save_result_notice.cpp:convert/remote_save.h
  # The reader's records, which the views take until they take preview records.
  src/app/run_log.h:store/messaging/item_record.h
  tools/qmtool/qmtool/field_sink.h:store/messaging/item_record.h
  tools/qmtool/field_sink.cpp:store/messaging/property_table.h
  # The mail profiles and the mailbox accounts of the remote targets.
  src/ui/frame/window_parts.cpp:mailstore/profile/profile_registry.h
  src/ui/dialogs/remote_target_dialogs.h:mailstore/profile/profile_registry.h
  src/ui/dialogs/remote_target_dialogs.h:mailstore/remote/imap_mailbox.h
  src/ui/dialogs/remote_target_dialogs.h:mailstore/remote/secret.h)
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
    if(layer IN_LIST BEHIND)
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
