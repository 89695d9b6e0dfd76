# The test-only driver of the coverage database files (built by default, not installed)
# and its checks, which inflate the written segments independently with python's zlib.
add_executable(covtool ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool.cpp)
target_link_libraries(covtool PRIVATE ${_target})
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME coverage_covtool_checks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/coverage/covtool/covtool_check.py
                   $<TARGET_FILE:covtool>)
  set_tests_properties(coverage_covtool_checks PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
