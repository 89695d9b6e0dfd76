# The test driver of the hashes and tables; built with the suite, not installed.
add_executable(utilprobe ${CMAKE_SOURCE_DIR}/tests/utility/probe/utilprobe.cpp)
target_link_libraries(utilprobe PRIVATE ${_target})
suite_program(utilprobe)

# Fuzz target of the optimized design's dependency file (fuzz build only).
file(GLOB _optdesign_seed_files ${CMAKE_SOURCE_DIR}/tests/utility/fuzz/seeds/*)
suite_fuzz_target(optdesign_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tests/utility/fuzz/optdesign_fuzz.cpp
                  LIBS ${_target} SEEDS ${_optdesign_seed_files} OPTIONS -max_len=16384)
