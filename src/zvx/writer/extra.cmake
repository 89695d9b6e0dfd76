# The probe that end-to-end tests drive: makes a log file with one data channel, feeds
# it bytes from standard input, flushes and closes it.
set(_zvxw_tools ${CMAKE_SOURCE_DIR}/tests/zvx/writer/tools)
add_executable(zvx_wprobe ${_zvxw_tools}/zvx_wprobe.cpp)
target_link_libraries(zvx_wprobe PRIVATE ${_target})
add_test(NAME zvx_wprobe_e2e COMMAND bash ${_zvxw_tools}/zvx_wprobe_e2e.sh $<TARGET_FILE:zvx_wprobe>)
set_tests_properties(zvx_wprobe_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# The meta-data database's driver (tests only, not installed) and its end-to-end test.
add_executable(zvxmeta ${_zvxw_tools}/zvxmeta.cpp)
target_link_libraries(zvxmeta PRIVATE ${_target})
add_test(NAME zvxmeta_e2e COMMAND bash ${_zvxw_tools}/zvxmeta_e2e.sh $<TARGET_FILE:zvxmeta>)
# The joint acceptance of the two sides: what the writer writes, the read side reads back.
if(TARGET zvx_probe)
  add_test(NAME zvx_write_read_e2e COMMAND bash ${_zvxw_tools}/zvx_write_read_e2e.sh
           $<TARGET_FILE:zvx_wprobe> $<TARGET_FILE:zvx_probe>)
  set_tests_properties(zvx_write_read_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()
# The writer calls' test program and the decoder of data-channel records; VCDs that
# iverilog writes go through both and back through the container reader.
add_executable(zvx_wr ${_zvxw_tools}/zvx_wr.cpp)
target_link_libraries(zvx_wr PRIVATE ${_target})
add_executable(zvx_records ${_zvxw_tools}/zvx_records.cpp)
if(TARGET zvx_probe)
  find_program(SUITE_IVERILOG iverilog)
  if(SUITE_IVERILOG)
    add_test(NAME zvx_wr_vcd_e2e COMMAND python3 ${_zvxw_tools}/zvx_wr_e2e.py
             $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvx_probe> $<TARGET_FILE:zvx_records>)
    set_tests_properties(zvx_wr_vcd_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" TIMEOUT 300)
  endif()
endif()
# The table-of-contents reader of the logger's end-to-end test: designs made with zvx_wr
# (logger on) read back through the container reader's loader.
add_executable(zvx_tocread ${_zvxw_tools}/zvx_tocread.cpp)
target_link_libraries(zvx_tocread PRIVATE ${_target})
add_test(NAME zvx_logger_e2e COMMAND bash ${_zvxw_tools}/zvx_logger_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvx_tocread>)
set_tests_properties(zvx_logger_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
find_program(SUITE_IVERILOG iverilog)
if(SUITE_IVERILOG)
  add_test(NAME zvx_logger_vcd_e2e COMMAND python3 ${_zvxw_tools}/zvx_logger_vcd_e2e.py
           $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvx_tocread>)
  set_tests_properties(zvx_logger_vcd_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()
# Indexing end to end: checkpoint blocks and summary strobes of a file written at flags 7
# against the values its data channel carries.
if(TARGET zvx_probe)
  add_test(NAME zvx_index_e2e COMMAND python3 ${_zvxw_tools}/zvx_index_e2e.py
           $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvx_probe> $<TARGET_FILE:zvx_records>)
  set_tests_properties(zvx_index_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" TIMEOUT 600)
endif()
# A snapshot in the middle of a run: the file read back from the snapshot on equals the
# file written straight through.
if(TARGET zvx_probe AND TARGET zvxrt)
  add_test(NAME zvx_snapshot_e2e COMMAND python3 ${_zvxw_tools}/zvx_snapshot_e2e.py
           $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvxrt> $<TARGET_FILE:zvx_probe>)
  set_tests_properties(zvx_snapshot_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" TIMEOUT 600)
endif()
# Dynamic values (strings, queues, dynamic and associative arrays): the buffer, flat form
# and operation replay live in the reader library (src/zvx/reader/zvx_dyn*.cpp), below
# the writer's logging calls (src/zvx/writer/zvx_dynlog.cpp) that use them. The driver
# `zvxdyn` (tests only, not installed) runs their commands from standard input.
add_executable(zvxdyn ${_zvxw_tools}/zvxdyn.cpp)
target_include_directories(zvxdyn PRIVATE ${_zvxw_tools})
target_link_libraries(zvxdyn PRIVATE ${_target})
add_test(NAME zvxdyn_e2e COMMAND bash ${_zvxw_tools}/zvxdyn_e2e.sh $<TARGET_FILE:zvxdyn>)
# The whole-file operations' test program (optimize copy, command line, property list;
# not installed) and its end-to-end test: designs made with zvx_wr, copied, and compared
# change for change through the reader calls' driver.
add_executable(zvxcopy ${_zvxw_tools}/zvxcopy.cpp)
target_link_libraries(zvxcopy PRIVATE ${_target})
if(TARGET zvxrt)
  add_test(NAME zvxcopy_e2e COMMAND python3 ${_zvxw_tools}/zvxcopy_e2e.py
           $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvxcopy> $<TARGET_FILE:zvxrt>)
  set_tests_properties(zvxcopy_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" TIMEOUT 300)
endif()
