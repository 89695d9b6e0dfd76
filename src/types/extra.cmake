# The loadable test package of the type layer's Tcl commands (tclsh end-to-end tests).
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/types/qzttypetest ${CMAKE_BINARY_DIR}/qzttypetest)
