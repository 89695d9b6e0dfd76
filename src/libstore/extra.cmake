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
