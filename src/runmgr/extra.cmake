# Fuzz target of configuration files opened through the tarnel package (fuzz build only).
file(GLOB _tarnel_seed_files ${CMAKE_SOURCE_DIR}/tests/runmgr/fuzz/seeds/*)
suite_fuzz_target(tarnel_open_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tests/runmgr/fuzz/tarnel_open_fuzz.cpp
                  LIBS ${_target} SEEDS ${_tarnel_seed_files} OPTIONS -max_len=16384)
