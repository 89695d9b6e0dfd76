# The block tool that end-to-end tests drive.
set(_zvxfmt_tools ${CMAKE_SOURCE_DIR}/tests/zvx/format/tools)
add_executable(zvxblk ${_zvxfmt_tools}/zvxblk.cpp)
target_link_libraries(zvxblk PRIVATE ${_target})
add_test(NAME zvxblk_e2e COMMAND bash ${_zvxfmt_tools}/zvxblk_e2e.sh $<TARGET_FILE:zvxblk>)
set_tests_properties(zvxblk_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")

# The block decoder's fuzz target (a libFuzzer program of the fuzz build only).
suite_fuzz_target(fuzz_zvx_block SOURCES ${_zvxfmt_tools}/fuzz_zvx_block.cpp LIBS ${_target}
                  OPTIONS -max_len=20000 -malloc_limit_mb=64)

# The container probe that tests and the writer's round trips drive (not installed).
add_executable(zvx_probe ${_zvxfmt_tools}/zvx_probe.cpp)
target_link_libraries(zvx_probe PRIVATE ${_target})

# Fuzz target over opening a file and reading every channel, seeded by the fixture builder:
# a libFuzzer program in the fuzz build; elsewhere the seed writer's own driver mutates
# the seeds for a bounded time as a test.
set(_zvxfmt_fixture ${CMAKE_SOURCE_DIR}/tests/zvx/format)
add_executable(zvx_container_seeds ${_zvxfmt_tools}/fuzz_zvx_container_driver.cpp
                                   ${_zvxfmt_tools}/fuzz_zvx_container.cpp)
target_include_directories(zvx_container_seeds PRIVATE ${_zvxfmt_fixture})
target_link_libraries(zvx_container_seeds PRIVATE ${_target})
set(_zvx_seed_tool zvx_container_seeds)
# Any single allocation above 64 MB fails the run: libFuzzer's limit, the driver's own cap
# (fuzz_alloc_cap.cpp), or the sanitizer allocator's.
suite_fuzz_target(zvx_container_fuzz SOURCES ${_zvxfmt_tools}/fuzz_zvx_container.cpp
                  LIBS ${_target} SEED_TOOL zvx_container_seeds OPTIONS -malloc_limit_mb=64)
if(NOT SUITE_FUZZ)
  target_sources(zvx_container_seeds PRIVATE ${_zvxfmt_tools}/fuzz_alloc_cap.cpp)
  add_test(NAME zvx_container_fuzz COMMAND zvx_container_seeds 20)
  set_tests_properties(zvx_container_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=64:allocator_may_return_null=0")
endif()
add_test(NAME zvx_probe_e2e COMMAND bash ${_zvxfmt_tools}/zvx_probe_e2e.sh
         $<TARGET_FILE:${_zvx_seed_tool}> $<TARGET_FILE:zvx_probe>)
set_tests_properties(zvx_probe_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
# The writer's probe writes, zvx_probe reads back (the writer's target is defined later in
# the configuration; generator expressions resolve it at generation time).
add_test(NAME zvx_roundtrip_e2e COMMAND bash ${_zvxfmt_tools}/zvx_roundtrip_e2e.sh
         $<TARGET_FILE:zvx_wprobe> $<TARGET_FILE:zvx_probe>)
set_tests_properties(zvx_roundtrip_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
