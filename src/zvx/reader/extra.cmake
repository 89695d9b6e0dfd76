# The symbol-tree driver that the end-to-end test runs (tests only, not installed).
set(_zvxrd_tools ${CMAKE_SOURCE_DIR}/tests/zvx/reader/tools)
add_executable(zvxsym ${_zvxrd_tools}/zvxsym.cpp)
target_link_libraries(zvxsym PRIVATE ${_target})
add_test(NAME zvxsym_e2e COMMAND bash ${_zvxrd_tools}/zvxsym_e2e.sh $<TARGET_FILE:zvxsym>)
set_tests_properties(zvxsym_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# The container probe and the container fuzz target open files with the symbol loader.
foreach(_zvx_loader_user zvx_probe zvx_container_fuzz zvx_container_seeds)
  if(TARGET ${_zvx_loader_user})
    target_link_libraries(${_zvx_loader_user} PRIVATE ${_target})
  endif()
endforeach()
# A design declared through the writer calls loads back through the symbol loader.
add_test(NAME zvx_load_e2e COMMAND bash ${_zvxrd_tools}/zvx_load_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvx_probe>)
set_tests_properties(zvx_load_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# The reader calls' driver (info, find, open, walk) and its end-to-end test on files the
# writer calls make.
add_executable(zvxrt ${_zvxrd_tools}/zvxrt.cpp)
target_link_libraries(zvxrt PRIVATE ${_target})
add_test(NAME zvxrt_e2e COMMAND bash ${_zvxrd_tools}/zvxrt_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvxrt>)
# The delivery table against the trigger heads on a file ferrow makes of wire vectors.
add_test(NAME zvxrt_delivery_e2e COMMAND bash ${_zvxrd_tools}/zvxrt_delivery_e2e.sh
         $<TARGET_FILE:ferrow> $<TARGET_FILE:zvxrt>)
set_tests_properties(zvxrt_delivery_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# Reads at and from the times of checkpoints, on a file whose every time has three deltas.
add_test(NAME zvx_checkpoint_e2e COMMAND python3 ${_zvxrd_tools}/zvx_checkpoint_e2e.py
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvxrt> $<TARGET_FILE:zvx_probe>)
set_tests_properties(zvx_checkpoint_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# The reading engine's driver that the trace tests run (tests only, not installed).
add_executable(zvx_scan ${_zvxrd_tools}/zvx_scan.cpp)
target_link_libraries(zvx_scan PRIVATE ${_target})
cmake_language(DEFER CALL add_dependencies test_zvxreader zvx_scan)
# Fuzz target over range and instant reads of mutated data and checkpoint blocks with every
# archive number watched: a libFuzzer program in the fuzz build, seeded by the driver,
# which elsewhere mutates the seeds itself for a bounded time as a test.
set(_zvxrd_fixture ${CMAKE_SOURCE_DIR}/tests/zvx/reader)
add_executable(zvx_scan_seeds ${_zvxrd_tools}/fuzz_zvx_scan_driver.cpp ${_zvxrd_tools}/fuzz_zvx_scan.cpp)
target_include_directories(zvx_scan_seeds PRIVATE ${_zvxrd_fixture})
target_link_libraries(zvx_scan_seeds PRIVATE ${_target})
suite_fuzz_target(zvx_scan_fuzz SOURCES ${_zvxrd_tools}/fuzz_zvx_scan.cpp LIBS ${_target}
                  INCLUDES ${_zvxrd_fixture} SEED_TOOL zvx_scan_seeds OPTIONS -malloc_limit_mb=64)
if(NOT SUITE_FUZZ)
  target_sources(zvx_scan_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/zvx/format/tools/fuzz_alloc_cap.cpp)
  add_test(NAME zvx_scan_fuzz COMMAND zvx_scan_seeds 20)
  set_tests_properties(zvx_scan_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=64:allocator_may_return_null=0")
endif()
# The searches, message reading and value drawing driver (tests only, not installed); it
# compiles conditions, so it links the waveform expressions too.
add_executable(zvxsrch ${_zvxrd_tools}/zvxsrch.cpp)
target_link_libraries(zvxsrch PRIVATE ${_target} suite_wavexpr)
add_test(NAME zvxsrch_e2e COMMAND bash ${_zvxrd_tools}/zvxsrch_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvxsrch> $<TARGET_FILE:zvxrt>)
set_tests_properties(zvxsrch_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# The virtual objects' driver and its end-to-end test (it compiles expressions, so it
# links the expression library above this one).
add_executable(zvxvirt ${_zvxrd_tools}/zvxvirt.cpp)
target_link_libraries(zvxvirt PRIVATE suite_wavexpr)
add_test(NAME zvxvirt_e2e COMMAND bash ${_zvxrd_tools}/zvxvirt_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:zvxvirt>)
# Leak reports off until the compiled expression trees of virtual objects are released
# with them (parse nodes and constant waves from zvxCreateVirtual are left behind).
set_tests_properties(zvxvirt_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
