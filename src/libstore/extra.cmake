# Test-only programs of the library store (built by default, not installed): the libunit
# driver, a small stand-in for the mixed-signal library, and the fuzz target over the
# dependency parser and the session env reader.
set(_libstore_test_dir ${CMAKE_BINARY_DIR}/tests/libstore)
add_executable(libunit ${CMAKE_SOURCE_DIR}/tests/libstore/libunit/libunit.cpp)
target_link_libraries(libunit PRIVATE ${_target})
add_library(msfake MODULE ${CMAKE_SOURCE_DIR}/tests/libstore/libunit/msfake.cpp)
set_target_properties(libunit msfake PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${_libstore_test_dir}
  LIBRARY_OUTPUT_DIRECTORY ${_libstore_test_dir})
# The unit tests run both; the test program is made after this file is read.
cmake_language(DEFER CALL add_dependencies test_libstore libunit msfake)

set(_libinfo_seeds ${CMAKE_SOURCE_DIR}/tests/libstore/data/fuzz_seeds)
file(GLOB _libinfo_seed_files ${_libinfo_seeds}/*)
suite_fuzz_target(libinfo_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz/libinfo_fuzz.cpp
                  LIBS ${_target} SEEDS ${_libinfo_seed_files})
if(NOT SUITE_FUZZ)
  add_executable(libinfo_fuzz ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz/libinfo_fuzz.cpp
                              ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/fuzz_driver.cpp)
  target_link_libraries(libinfo_fuzz PRIVATE ${_target})
  add_test(NAME libinfo_fuzz COMMAND libinfo_fuzz ${_libinfo_seeds} 20)
  set_target_properties(libinfo_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_libstore_test_dir})
  set_tests_properties(libinfo_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()

# The flat-database test driver (not installed) that the end-to-end tests run as real
# foreground and background processes.
add_executable(flatdb ${CMAKE_SOURCE_DIR}/tests/libstore/flatdb/flatdb.cpp)
target_link_libraries(flatdb PRIVATE ${_target})
set_target_properties(flatdb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libstore)

# Fuzz target of the deferred command line parser: a driver that mutates well-formed lines
# itself, run for a bounded time as a test, and in the fuzz build a libFuzzer program that
# the driver seeds.
set(_flatcmd_dir ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz)
add_executable(flatcmd_fuzz ${_flatcmd_dir}/flatcmd_fuzz.cpp ${_flatcmd_dir}/flatcmd_fuzz_driver.cpp)
target_link_libraries(flatcmd_fuzz PRIVATE ${_target})
set_target_properties(flatcmd_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libstore)
add_test(NAME flatcmd_fuzz COMMAND flatcmd_fuzz 10)
set_tests_properties(flatcmd_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
suite_fuzz_target(flatcmd_libfuzz SOURCES ${_flatcmd_dir}/flatcmd_fuzz.cpp LIBS ${_target}
                  SEED_TOOL flatcmd_fuzz OPTIONS -max_len=4096)

# The library-utilities test driver (not installed) that the end-to-end tests run.
add_executable(libmaint ${CMAKE_SOURCE_DIR}/tests/libstore/libmaint/libmaint.cpp)
target_link_libraries(libmaint PRIVATE ${_target})
set_target_properties(libmaint PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libstore)
cmake_language(DEFER CALL add_dependencies test_libstore libmaint flatdb)

# Fuzz targets of the argument files and of the ini file with its chained files (fuzz
# build only).
set(_libstore_fuzz ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz)
file(GLOB _argfile_seed_files ${_libstore_fuzz}/seeds/argfile_*)
suite_fuzz_target(argfile_fuzz SOURCES ${_libstore_fuzz}/argfile_fuzz.cpp LIBS ${_target}
                  SEEDS ${_argfile_seed_files} OPTIONS -max_len=8192)
file(GLOB _ini_seed_files ${_libstore_fuzz}/seeds/ini_* ${CMAKE_SOURCE_DIR}/src/base/tessarin.ini)
suite_fuzz_target(ini_fuzz SOURCES ${_libstore_fuzz}/ini_fuzz.cpp LIBS ${_target}
                  SEEDS ${_ini_seed_files} OPTIONS -max_len=8192)
