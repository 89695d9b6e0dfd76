# The widget routines' command-line test driver (built with the library, not installed).
add_executable(fsmprobe ${CMAKE_SOURCE_DIR}/tests/fsm/probe/fsmprobe.cpp)
target_link_libraries(fsmprobe PRIVATE ${_target})
