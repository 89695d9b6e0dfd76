# The test-only driver of the coverage database files (built by default, not installed)
# and its checks, which inflate the written segments independently with python's zlib.
add_executable(covtool ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool.cpp
                       ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_cstore.cpp
                       ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_tag.cpp
                       ${CMAKE_SOURCE_DIR}/tests/coverage/covrex_dump_support.cpp)
target_include_directories(covtool PRIVATE ${CMAKE_SOURCE_DIR}/tests/coverage)
target_link_libraries(covtool PRIVATE ${_target})
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME coverage_covtool_checks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_check.py
                   $<TARGET_FILE:covtool>)
  set_tests_properties(coverage_covtool_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  # Merges of generated one-test databases checked against the inputs' dumps.
  add_test(NAME coverage_merge_e2e
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/merge_check.sh
                   $<TARGET_FILE:covtool> ${Python3_EXECUTABLE})
  set_tests_properties(coverage_merge_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  add_test(NAME coverage_covtool_coverstore_checks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_cstore_check.py
                   $<TARGET_FILE:covtool>)
  set_tests_properties(coverage_covtool_coverstore_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  add_test(NAME coverage_covtool_tag_checks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_tag_check.py
                   $<TARGET_FILE:covtool>)
  set_tests_properties(coverage_covtool_tag_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

# The segment-2 reader fuzz target: a libFuzzer program with Clang, elsewhere a driver that
# mutates its own seeds; run for a bounded time as a test.
set(_covfuzz ${CMAKE_SOURCE_DIR}/tests/coverage/fuzz)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(covrex_tree_fuzz ${_covfuzz}/covrex_tree_fuzz.cpp)
  target_compile_options(covrex_tree_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(covrex_tree_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(covrex_tree_fuzz PRIVATE ${_target})
  add_test(NAME coverage_tree_fuzz COMMAND covrex_tree_fuzz -max_total_time=20 -timeout=10)
else()
  add_executable(covrex_tree_fuzz ${_covfuzz}/covrex_tree_fuzz.cpp ${_covfuzz}/covrex_tree_fuzz_driver.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/coverage/covrex_dump_support.cpp)
  target_include_directories(covrex_tree_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/coverage)
  target_link_libraries(covrex_tree_fuzz PRIVATE ${_target})
  add_test(NAME coverage_tree_fuzz COMMAND covrex_tree_fuzz 20)
endif()
set_tests_properties(coverage_tree_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
