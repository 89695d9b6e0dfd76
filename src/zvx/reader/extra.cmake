# The symbol-tree driver that the end-to-end test runs (tests only, not installed).
set(_zvxrd_tools ${CMAKE_SOURCE_DIR}/tests/zvx/reader/tools)
add_executable(zvxsym ${_zvxrd_tools}/zvxsym.cpp)
target_link_libraries(zvxsym PRIVATE ${_target})
add_test(NAME zvxsym_e2e COMMAND bash ${_zvxrd_tools}/zvxsym_e2e.sh $<TARGET_FILE:zvxsym>)
set_tests_properties(zvxsym_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
