# The widget routines' command-line test driver (built with the library, not installed).
add_executable(fsmprobe ${CMAKE_SOURCE_DIR}/tests/fsm/probe/fsmprobe.cpp)
target_link_libraries(fsmprobe PRIVATE ${_target})

# Fuzz target of the description file that "readfile" reads (fuzz build only).
file(GLOB _fsm_seed_files ${CMAKE_SOURCE_DIR}/tests/fsm/fuzz/seeds/*)
suite_fuzz_target(fsm_readfile_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tests/fsm/fuzz/fsm_readfile_fuzz.cpp
                  LIBS ${_target} SEEDS ${_fsm_seed_files} OPTIONS -max_len=16384)
