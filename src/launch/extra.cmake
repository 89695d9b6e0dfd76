# Test-only programs of the launcher probes (built by default, not installed): the
# cifprobe driver and two stand-ins for the mixed-signal library, one of them without
# its version entry.
set(_launch_test_dir ${CMAKE_BINARY_DIR}/tests/launch)
add_executable(cifprobe ${CMAKE_SOURCE_DIR}/tests/launch/cifprobe/cifprobe.cpp)
target_link_libraries(cifprobe PRIVATE ${_target})
add_library(dunselfake MODULE ${CMAKE_SOURCE_DIR}/tests/launch/cifprobe/dunselfake.cpp)
add_library(dunselfake_nover MODULE ${CMAKE_SOURCE_DIR}/tests/launch/cifprobe/dunselfake.cpp)
target_compile_definitions(dunselfake_nover PRIVATE DUNSELFAKE_NO_VERSION=1)
set_target_properties(cifprobe dunselfake dunselfake_nover PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${_launch_test_dir}
  LIBRARY_OUTPUT_DIRECTORY ${_launch_test_dir})
cmake_language(DEFER CALL add_dependencies test_launch cifprobe dunselfake dunselfake_nover)
