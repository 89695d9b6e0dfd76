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
  set_tests_properties(coverage_covtool_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  # Merges of generated one-test databases checked against the inputs' dumps.
  add_test(NAME coverage_merge_e2e
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/merge_check.sh
                   $<TARGET_FILE:covtool> ${Python3_EXECUTABLE})
  set_tests_properties(coverage_merge_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  add_test(NAME coverage_covtool_coverstore_checks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_cstore_check.py
                   $<TARGET_FILE:covtool>)
  set_tests_properties(coverage_covtool_coverstore_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  add_test(NAME coverage_covtool_tag_checks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_tag_check.py
                   $<TARGET_FILE:covtool>)
  set_tests_properties(coverage_covtool_tag_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()

# The segment-2 reader fuzz target: a libFuzzer program in the fuzz build, seeded by the
# driver, which elsewhere mutates its own seeds for a bounded time as a test.
set(_covfuzz ${CMAKE_SOURCE_DIR}/tests/coverage/fuzz)
add_executable(covrex_tree_seeds ${_covfuzz}/covrex_tree_fuzz.cpp ${_covfuzz}/covrex_tree_fuzz_driver.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/coverage/covrex_dump_support.cpp)
target_include_directories(covrex_tree_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/coverage)
target_link_libraries(covrex_tree_seeds PRIVATE ${_target})
suite_fuzz_target(covrex_tree_fuzz SOURCES ${_covfuzz}/covrex_tree_fuzz.cpp LIBS ${_target}
                  SEED_TOOL covrex_tree_seeds)
if(NOT SUITE_FUZZ)
  add_test(NAME coverage_tree_fuzz COMMAND covrex_tree_seeds 20)
  set_tests_properties(coverage_tree_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()

# Fuzz target of the database file readers, whole files of either form (fuzz build only);
# its seeds are the sample database saved in both forms.
if(SUITE_FUZZ)
  add_executable(covrex_file_seeds ${_covfuzz}/covrex_file_seeds.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/coverage/covrex_dump_support.cpp)
  target_include_directories(covrex_file_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/coverage)
  target_link_libraries(covrex_file_seeds PRIVATE ${_target})
  suite_fuzz_target(covrex_file_fuzz SOURCES ${_covfuzz}/covrex_file_fuzz.cpp LIBS ${_target}
                    SEED_TOOL covrex_file_seeds)
endif()
