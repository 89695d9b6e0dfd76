# The build tree laid out as an install (see suite_program in cmake/Subsystem.cmake):
#   bin/trofs0.4.8/trofs.tcl  the trofs package's script
#   tcl/                      the Tcl tree: Tcl's script library as tcl8.6/, and ours (tcl/)
#   tcl.fs                    the tree packed into a trofs archive
#   messages/                 message files
#   bin/tessarin.ini          the installation's ini file, in force when no other is found
set(SUITE_TCL_SCRIPT_LIBRARY /usr/share/tcltk/tcl8.6 CACHE PATH
    "Tcl's own script library (with init.tcl), packed into the tree as tcl8.6/")
if(NOT EXISTS ${SUITE_TCL_SCRIPT_LIBRARY}/init.tcl)
  message(FATAL_ERROR "SUITE_TCL_SCRIPT_LIBRARY (${SUITE_TCL_SCRIPT_LIBRARY}) holds no init.tcl")
endif()

add_executable(trofs_pack ${CMAKE_SOURCE_DIR}/src/base/trofs_pack/trofs_pack.cpp)
target_link_libraries(trofs_pack PRIVATE ${_target})

configure_file(${CMAKE_SOURCE_DIR}/src/base/trofs.tcl
               ${CMAKE_BINARY_DIR}/bin/trofs0.4.8/trofs.tcl COPYONLY)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/messages)
# Read-only, as an installed one is: a user's edit goes into a local copy that refers
# back to it.
configure_file(${CMAKE_SOURCE_DIR}/src/base/tessarin.ini ${CMAKE_BINARY_DIR}/bin/tessarin.ini
               COPYONLY FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)

set(_tcl_tree ${CMAKE_BINARY_DIR}/tcl)
file(GLOB_RECURSE _tcl_inputs CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/tcl/* ${SUITE_TCL_SCRIPT_LIBRARY}/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tcl.fs
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${SUITE_TCL_SCRIPT_LIBRARY} ${_tcl_tree}/tcl8.6
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tcl ${_tcl_tree}
  COMMAND trofs_pack ${_tcl_tree} ${CMAKE_BINARY_DIR}/tcl.fs
  DEPENDS trofs_pack ${_tcl_inputs}
  COMMENT "Packing the Tcl tree into tcl.fs")
add_custom_target(suite_install_layout ALL DEPENDS ${CMAKE_BINARY_DIR}/tcl.fs)

# The start-up's test driver, run by the tests from bin/ like an installed program.
add_executable(tclprobe ${CMAKE_SOURCE_DIR}/tests/base/probe/tclprobe.cpp)
target_link_libraries(tclprobe PRIVATE ${_target})
suite_program(tclprobe)
