# The formats module: the code that writes EML (GMime), MSG (libgsf) and PDF
# (pango, cairo, libjpeg) files and talks to IMAP servers (vmime, GnuTLS,
# GSSAPI).  Those libraries and what they load take most of a program's
# start when they are linked into it, and most runs use none of them (a
# probe, a listing, a PST save, the window until a mail is saved or shown as
# a file).  So the programs get the code as a shared module, loaded on the
# first call into it (tools/common/formats_module_loader.cpp).  The tests,
# benchmarks and fuzz targets, and the sanitizer builds, link it directly.
#
# The sources stay in their layers' folders and compile with their layers'
# include roots; the layer libraries leave them out.  Included from
# src/CMakeLists.txt: QM_FORMATS_SOURCES before the layers, qm_formats_targets()
# after them.

set(QM_FORMATS_MAILSTORE_SOURCES
    ${CMAKE_SOURCE_DIR}/src/mailstore/eml/eml_writer.cpp
    ${CMAKE_SOURCE_DIR}/src/mailstore/msg/msg_writer.cpp
    ${CMAKE_SOURCE_DIR}/src/mailstore/remote/imap_mailbox.cpp
    ${CMAKE_SOURCE_DIR}/src/mailstore/remote/kerberos_ticket.cpp)
set(QM_FORMATS_OUTPUTS_SOURCES ${CMAKE_SOURCE_DIR}/src/outputs/pdf_output.cpp)
set(QM_FORMATS_SOURCES ${QM_FORMATS_MAILSTORE_SOURCES} ${QM_FORMATS_OUTPUTS_SOURCES})

# The stubs are x86-64 code; elsewhere, and under the sanitizers (whose
# run-time must see every library from the start), the programs link it all.
set(qm_formats_module_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
   AND NOT QM_SANITIZE AND NOT QM_FUZZ)
  set(qm_formats_module_default ON)
endif()
option(QM_FORMATS_MODULE "Load the EML, MSG, PDF and IMAP code as a shared module on first use" ${qm_formats_module_default})

set(QM_FORMATS_MODULE_FILE libquillmark_formats.so)
set(QM_FORMATS_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quillmark)

function(qm_formats_targets)
  add_library(quillmark_formats_mailstore OBJECT ${QM_FORMATS_MAILSTORE_SOURCES})
  target_link_libraries(quillmark_formats_mailstore PRIVATE quillmark_mailstore
                        PkgConfig::GSF PkgConfig::GMIME PkgConfig::VMIME)
  add_library(quillmark_formats_outputs OBJECT ${QM_FORMATS_OUTPUTS_SOURCES})
  target_link_libraries(quillmark_formats_outputs PRIVATE quillmark_outputs PkgConfig::PANGOCAIRO JPEG::JPEG)
  foreach(t quillmark_formats_mailstore quillmark_formats_outputs)
    target_compile_options(${t} PRIVATE ${QM_WARNINGS})
    set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endforeach()
  set(objects $<TARGET_OBJECTS:quillmark_formats_mailstore> $<TARGET_OBJECTS:quillmark_formats_outputs>)
  set(libraries PkgConfig::GSF PkgConfig::GMIME PkgConfig::VMIME PkgConfig::PANGOCAIRO JPEG::JPEG ZLIB::ZLIB)

  # Linked directly: the objects and their libraries.
  add_library(quillmark_formats_direct INTERFACE)
  target_sources(quillmark_formats_direct INTERFACE ${objects})
  target_link_libraries(quillmark_formats_direct INTERFACE quillmark_outputs ${libraries})

  if(NOT QM_FORMATS_MODULE)
    return()
  endif()
  add_library(quillmark_formats_module MODULE ${objects})
  set_target_properties(quillmark_formats_module PROPERTIES
      PREFIX "" OUTPUT_NAME libquillmark_formats SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Its calls into the rest of the program are bound when it is loaded, to
  # the program that loads it (see the stubs' EXPORTS).
  target_link_options(quillmark_formats_module PRIVATE "LINKER:--as-needed")
  target_link_libraries(quillmark_formats_module PRIVATE ${libraries})
  install(TARGETS quillmark_formats_module LIBRARY DESTINATION ${QM_FORMATS_MODULE_DIR})

  set(gen ${CMAKE_BINARY_DIR}/formats_module)
  add_custom_command(
    OUTPUT ${gen}/formats_stubs.cpp ${gen}/formats_link.rsp ${gen}/formats_exports.list
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:quillmark_formats_mailstore>,|>|$<JOIN:$<TARGET_OBJECTS:quillmark_formats_outputs>,|>"
            -DSTUBS=${gen}/formats_stubs.cpp -DLINK_FLAGS=${gen}/formats_link.rsp
            -DEXPORTS=${gen}/formats_exports.list -P ${CMAKE_SOURCE_DIR}/cmake/formats_stubs.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/formats_stubs.cmake ${objects}
    COMMENT "Writing the formats module's stubs" VERBATIM)
  add_custom_target(quillmark_formats_stubs DEPENDS ${gen}/formats_stubs.cpp)

  file(RELATIVE_PATH from_program ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${QM_FORMATS_MODULE_DIR})
  if(IS_ABSOLUTE ${QM_FORMATS_MODULE_DIR})
    file(RELATIVE_PATH from_program ${CMAKE_INSTALL_FULL_BINDIR} ${QM_FORMATS_MODULE_DIR})
  endif()
  add_library(quillmark_formats_loader OBJECT ${gen}/formats_stubs.cpp
              ${CMAKE_SOURCE_DIR}/tools/common/formats_module_loader.cpp)
  target_compile_definitions(quillmark_formats_loader PRIVATE
      QM_FORMATS_MODULE_NAME="${QM_FORMATS_MODULE_FILE}" QM_FORMATS_MODULE_FROM_PROGRAM="${from_program}")
  target_compile_options(quillmark_formats_loader PRIVATE ${QM_WARNINGS})
  add_dependencies(quillmark_formats_loader quillmark_formats_stubs)
  set_property(GLOBAL PROPERTY QM_FORMATS_LINK_FLAGS ${gen}/formats_link.rsp)
  set_property(GLOBAL PROPERTY QM_FORMATS_EXPORTS ${gen}/formats_exports.list)
endfunction()

# qm_link_formats(TARGET): a program's way to the formats code, the module
# where it is built, else the code itself.
function(qm_link_formats target)
  if(NOT QM_FORMATS_MODULE)
    target_link_libraries(${target} PRIVATE quillmark_formats_direct)
    return()
  endif()
  get_property(flags GLOBAL PROPERTY QM_FORMATS_LINK_FLAGS)
  get_property(exports GLOBAL PROPERTY QM_FORMATS_EXPORTS)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:quillmark_formats_loader>)
  target_link_options(${target} PRIVATE "@${flags}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${flags} ${exports})
  add_dependencies(${target} quillmark_formats_module)
endfunction()
