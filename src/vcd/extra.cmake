# The reader's test driver: a program (not installed) that the tests run on VCD inputs.
add_executable(vcdrprobe ${CMAKE_SOURCE_DIR}/tests/vcd/probe/vcdrprobe.cpp)
target_link_libraries(vcdrprobe PRIVATE ${_target})
set_target_properties(vcdrprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)

# Fuzz targets over vcdrFileRead and over the converter behind it (each input read and
# converted into a temporary ZVX file). In the fuzz build they are libFuzzer programs;
# elsewhere a small driver feeds them mutations of the seed files, as a test.
set(_vcdr_seeds ${CMAKE_SOURCE_DIR}/tests/vcd/data/seeds)
file(GLOB _vcdr_seed_files ${_vcdr_seeds}/*.vcd)
foreach(_vcd_fuzz vcdr_fuzz vcdconv_fuzz)
  suite_fuzz_target(${_vcd_fuzz} SOURCES ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/${_vcd_fuzz}.cpp
                    LIBS ${_target} SEEDS ${_vcdr_seed_files} REAL_DUMPS)
endforeach()
if(NOT SUITE_FUZZ)
  add_executable(vcdr_fuzz ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/vcdr_fuzz.cpp
                           ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/fuzz_driver.cpp)
  target_link_libraries(vcdr_fuzz PRIVATE ${_target})
  add_test(NAME vcdr_fuzz COMMAND vcdr_fuzz ${_vcdr_seeds} 20)
  set_target_properties(vcdr_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)
  set_tests_properties(vcdr_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")

  add_executable(vcdconv_fuzz ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/vcdconv_fuzz.cpp
                              ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/fuzz_driver.cpp)
  target_link_libraries(vcdconv_fuzz PRIVATE ${_target})
  add_test(NAME vcdconv_fuzz COMMAND vcdconv_fuzz ${_vcdr_seeds} 15)
  set_target_properties(vcdconv_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/vcd)
  set_tests_properties(vcdconv_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()
