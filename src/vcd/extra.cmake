# The reader's test driver: a program (not installed) that the tests run on VCD inputs.
add_executable(vcdrprobe ${CMAKE_SOURCE_DIR}/tests/vcd/probe/vcdrprobe.cpp)
target_link_libraries(vcdrprobe PRIVATE ${_target})
set_target_properties(vcdrprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)
