# The test driver of the hashes and tables; built with the suite, not installed.
add_executable(utilprobe ${CMAKE_SOURCE_DIR}/tests/utility/probe/utilprobe.cpp)
target_link_libraries(utilprobe PRIVATE ${_target})
suite_program(utilprobe)
