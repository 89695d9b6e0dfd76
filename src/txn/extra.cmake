# The transaction recorder driver (tests only, not installed): writes fixtures for the
# read side's tests and drives the end-to-end test with the reader calls' zvxrt.
set(_txn_tools ${CMAKE_SOURCE_DIR}/tests/txn/tools)
add_executable(txnrec ${_txn_tools}/txnrec.cpp)
target_link_libraries(txnrec PRIVATE ${_target})
add_test(NAME txnrec_e2e COMMAND bash ${_txn_tools}/txnrec_e2e.sh $<TARGET_FILE:txnrec> $<TARGET_FILE:zvxrt>)
set_tests_properties(txnrec_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The read-side driver (tests only): answers questions about a file's recorded streams.
add_executable(txnrd ${_txn_tools}/txnrd.cpp)
target_link_libraries(txnrd PRIVATE ${_target})
add_test(NAME txnrd_e2e COMMAND bash ${_txn_tools}/txnrd_e2e.sh $<TARGET_FILE:txnrec> $<TARGET_FILE:txnrd>)
set_tests_properties(txnrd_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
