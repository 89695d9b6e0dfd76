# The loadable test package of the type layer's Tcl commands (tclsh end-to-end tests).
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/types/qzttypetest ${CMAKE_BINARY_DIR}/qzttypetest)

# The test-only driver of the transaction containers (built by default, not installed) and
# its command table.
add_executable(txnct ${CMAKE_SOURCE_DIR}/tests/types/txnct/txnct.cpp)
target_link_libraries(txnct PRIVATE ${_target})
add_test(NAME types_txnct_cases
         COMMAND sh -c "\"$1\" < \"$2\" | diff -u \"$3\" -" txnct $<TARGET_FILE:txnct>
                 ${CMAKE_SOURCE_DIR}/tests/types/txnct/cases.in ${CMAKE_SOURCE_DIR}/tests/types/txnct/cases.out)
