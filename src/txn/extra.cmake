# The read side hands its install call to the reader as the process starts
# (tr_read_side.cpp): every program linking the library keeps that unit.
target_link_options(${_target} INTERFACE "LINKER:--undefined=trReadSideRegister")

# The transaction recorder driver (tests only, not installed): writes fixtures for the
# read side's tests and drives the end-to-end test with the reader calls' zvxrt.
set(_txn_tools ${CMAKE_SOURCE_DIR}/tests/txn/tools)
add_executable(txnrec ${_txn_tools}/txnrec.cpp)
target_link_libraries(txnrec PRIVATE ${_target})
add_test(NAME txnrec_e2e COMMAND bash ${_txn_tools}/txnrec_e2e.sh $<TARGET_FILE:txnrec> $<TARGET_FILE:zvxrt>)
set_tests_properties(txnrec_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")

# The read-side driver (tests only): answers questions about a file's recorded streams.
add_executable(txnrd ${_txn_tools}/txnrd.cpp)
target_link_libraries(txnrd PRIVATE ${_target})
add_test(NAME txnrd_e2e COMMAND bash ${_txn_tools}/txnrd_e2e.sh $<TARGET_FILE:txnrec> $<TARGET_FILE:txnrd>)
set_tests_properties(txnrd_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")

# The registry's Tcl commands through a test extension loaded by tclsh.
add_library(rdbtest MODULE ${_txn_tools}/rdbtest.cpp)
target_link_libraries(rdbtest PRIVATE ${_target})
set_target_properties(rdbtest PROPERTIES PREFIX lib)
find_program(TCLSH_FOR_RDBTEST NAMES tclsh8.6 tclsh REQUIRED)
set(_rdbtest_env "RDBTEST_LIB=$<TARGET_FILE:rdbtest>" "TXNREC=$<TARGET_FILE:txnrec>")
suite_stock_shell_env(_rdbtest_env)
add_test(NAME rdbtest_e2e COMMAND ${TCLSH_FOR_RDBTEST} ${_txn_tools}/rdbtest_e2e.tcl)
set_tests_properties(rdbtest_e2e PROPERTIES ENVIRONMENT "${_rdbtest_env}" TIMEOUT 120)
