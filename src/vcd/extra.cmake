# The reader's test driver: a program (not installed) that the tests run on VCD inputs.
add_executable(vcdrprobe ${CMAKE_SOURCE_DIR}/tests/vcd/probe/vcdrprobe.cpp)
target_link_libraries(vcdrprobe PRIVATE ${_target})
set_target_properties(vcdrprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)

# Fuzz target over vcdrFileRead, run for a bounded time as a test. With Clang it is a
# libFuzzer program whose reader sources carry the coverage instrumentation; elsewhere a
# small driver feeds it mutations of the seed files.
set(_vcdr_seeds ${CMAKE_SOURCE_DIR}/tests/vcd/data/seeds)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(vcdr_fuzz ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/vcdr_fuzz.cpp ${_sources})
  target_include_directories(vcdr_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(vcdr_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(vcdr_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(vcdr_fuzz PRIVATE suite_platform PkgConfig::ZLIB)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd/fuzz_corpus)
  add_test(NAME vcdr_fuzz COMMAND vcdr_fuzz -max_total_time=20 -timeout=10
           ${CMAKE_BINARY_DIR}/tests/vcd/fuzz_corpus ${_vcdr_seeds})
else()
  add_executable(vcdr_fuzz ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/vcdr_fuzz.cpp
                           ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/fuzz_driver.cpp)
  target_link_libraries(vcdr_fuzz PRIVATE ${_target})
  add_test(NAME vcdr_fuzz COMMAND vcdr_fuzz ${_vcdr_seeds} 20)
endif()
set_target_properties(vcdr_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)
set_tests_properties(vcdr_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The same over the converter: each input is read and converted into a temporary ZVX file.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(vcdconv_fuzz ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/vcdconv_fuzz.cpp)
  target_compile_options(vcdconv_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(vcdconv_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(vcdconv_fuzz PRIVATE ${_target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd/conv_corpus)
  add_test(NAME vcdconv_fuzz COMMAND vcdconv_fuzz -max_total_time=15 -timeout=10
           ${CMAKE_BINARY_DIR}/tests/vcd/conv_corpus ${_vcdr_seeds})
else()
  add_executable(vcdconv_fuzz ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/vcdconv_fuzz.cpp
                              ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/fuzz_driver.cpp)
  target_link_libraries(vcdconv_fuzz PRIVATE ${_target})
  add_test(NAME vcdconv_fuzz COMMAND vcdconv_fuzz ${_vcdr_seeds} 15)
endif()
set_target_properties(vcdconv_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)
set_tests_properties(vcdconv_fuzz PROPERTIES TIMEOUT 120
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VCDCONV_FUZZ_QUIET=1")
