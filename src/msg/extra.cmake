# The catalog database, the catalog script text and the reporting entries are generated
# from the message list at build time; the generator stops the build on bad data.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_msg_gen_dir ${CMAKE_BINARY_DIR}/generated/msg)
file(MAKE_DIRECTORY ${_msg_gen_dir})
set(_msg_generated
  ${_msg_gen_dir}/msg_catalog_text.cpp
  ${_msg_gen_dir}/msg_report_entries.h
  ${_msg_gen_dir}/msg_report_entries.cpp)
add_custom_command(
  OUTPUT ${_msg_generated}
  COMMAND Python3::Interpreter ${_src}/gen_catalog.py
          ${_src}/catalog_messages.txt ${_src}/qztmsgcat.tcl ${_msg_gen_dir}
  DEPENDS ${_src}/gen_catalog.py ${_src}/catalog_messages.txt ${_src}/qztmsgcat.tcl
  COMMENT "Generating the message catalog and the reporting entries"
  VERBATIM)
target_sources(${_target} PRIVATE ${_msg_generated})
target_link_libraries(${_target} PUBLIC PkgConfig::TCL)

# The catalog script on its own, in tclsh.
find_program(SUITE_TCLSH NAMES tclsh8.6 tclsh)
if(SUITE_TCLSH)
  add_test(NAME msg.qztmsgcat_tclsh
           COMMAND ${SUITE_TCLSH} ${CMAKE_SOURCE_DIR}/tests/msg/qztmsgcat_test.tcl
                   ${_src}/qztmsgcat.tcl)
endif()
