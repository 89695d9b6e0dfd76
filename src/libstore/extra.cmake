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
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(libinfo_fuzz ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz/libinfo_fuzz.cpp)
  target_compile_options(libinfo_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(libinfo_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(libinfo_fuzz PRIVATE ${_target})
  file(MAKE_DIRECTORY ${_libstore_test_dir}/fuzz_corpus)
  add_test(NAME libinfo_fuzz COMMAND libinfo_fuzz -max_total_time=20 -timeout=10
           ${_libstore_test_dir}/fuzz_corpus ${_libinfo_seeds})
else()
  add_executable(libinfo_fuzz ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz/libinfo_fuzz.cpp
                              ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/fuzz_driver.cpp)
  target_link_libraries(libinfo_fuzz PRIVATE ${_target})
  add_test(NAME libinfo_fuzz COMMAND libinfo_fuzz ${_libinfo_seeds} 20)
endif()
set_target_properties(libinfo_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_libstore_test_dir})
set_tests_properties(libinfo_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The flat-database test driver (not installed) that the end-to-end tests run as real
# foreground and background processes.
add_executable(flatdb ${CMAKE_SOURCE_DIR}/tests/libstore/flatdb/flatdb.cpp)
target_link_libraries(flatdb PRIVATE ${_target})
set_target_properties(flatdb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libstore)

# Fuzz target of the deferred command line parser, run for a bounded time as a test: a
# libFuzzer program where clang is at hand in the sanitizer build, elsewhere a driver
# that mutates well-formed lines itself.
set(_flatcmd_dir ${CMAKE_SOURCE_DIR}/tests/libstore/fuzz)
add_executable(flatcmd_fuzz ${_flatcmd_dir}/flatcmd_fuzz.cpp ${_flatcmd_dir}/flatcmd_fuzz_driver.cpp)
target_link_libraries(flatcmd_fuzz PRIVATE ${_target})
set_target_properties(flatcmd_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libstore)
add_test(NAME flatcmd_fuzz COMMAND flatcmd_fuzz 10)
set_tests_properties(flatcmd_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
if(SUITE_SANITIZE)
  find_program(SUITE_CLANGXX NAMES clang++ clang++-14)
  if(SUITE_CLANGXX)
    set(_flatcmd_bin ${CMAKE_BINARY_DIR}/flatcmd_libfuzzer)
    set(_flatcmd_src ${_flatcmd_dir}/flatcmd_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/libstore/flat_command.cpp)
    add_custom_command(OUTPUT ${_flatcmd_bin}
      COMMAND ${SUITE_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
              -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src ${_flatcmd_src}
              -o ${_flatcmd_bin}
      DEPENDS ${_flatcmd_src} ${CMAKE_SOURCE_DIR}/src/libstore/flat_command.h
      COMMENT "Building the command line fuzzer with clang")
    add_custom_target(flatcmd_libfuzzer ALL DEPENDS ${_flatcmd_bin})
    add_test(NAME flatcmd_libfuzz
      COMMAND ${_flatcmd_bin} -max_total_time=20 -seed=1 -max_len=4096 -rss_limit_mb=2048)
    set_tests_properties(flatcmd_libfuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()

# The library-utilities test driver (not installed) that the end-to-end tests run.
add_executable(libmaint ${CMAKE_SOURCE_DIR}/tests/libstore/libmaint/libmaint.cpp)
target_link_libraries(libmaint PRIVATE ${_target})
set_target_properties(libmaint PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libstore)
cmake_language(DEFER CALL add_dependencies test_libstore libmaint flatdb)
