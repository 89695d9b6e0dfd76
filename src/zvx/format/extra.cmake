# The block tool that end-to-end tests drive, and (sanitizer build, with clang) the
# decoder's fuzzer run for a bounded time as a test.
set(_zvxfmt_tools ${CMAKE_SOURCE_DIR}/tests/zvx/format/tools)
add_executable(zvxblk ${_zvxfmt_tools}/zvxblk.cpp)
target_link_libraries(zvxblk PRIVATE ${_target})
add_test(NAME zvxblk_e2e COMMAND bash ${_zvxfmt_tools}/zvxblk_e2e.sh $<TARGET_FILE:zvxblk>)
set_tests_properties(zvxblk_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

if(SUITE_SANITIZE)
  find_program(SUITE_CLANGXX NAMES clang++ clang++-14)
  if(SUITE_CLANGXX)
    set(_fuzz_bin ${CMAKE_BINARY_DIR}/fuzz_zvx_block)
    set(_fuzz_src ${_zvxfmt_tools}/fuzz_zvx_block.cpp
        ${CMAKE_SOURCE_DIR}/src/zvx/format/zvx_block_coder.cpp
        ${CMAKE_SOURCE_DIR}/src/zvx/format/zvx_block_decoder.cpp
        ${CMAKE_SOURCE_DIR}/src/zvx/format/zvx_compress_buffers.cpp)
    add_custom_command(OUTPUT ${_fuzz_bin}
      COMMAND ${SUITE_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
              -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src ${_fuzz_src}
              -o ${_fuzz_bin}
      DEPENDS ${_fuzz_src} ${CMAKE_SOURCE_DIR}/src/zvx/format/zvx_compress.h
      COMMENT "Building the block decoder fuzzer with clang")
    add_custom_target(fuzz_zvx_block ALL DEPENDS ${_fuzz_bin})
    add_test(NAME zvx_block_fuzz
      COMMAND ${_fuzz_bin} -max_total_time=30 -seed=1 -max_len=20000 -rss_limit_mb=2048
              -malloc_limit_mb=64)
    set_tests_properties(zvx_block_fuzz PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()

# The container probe that tests and the writer's round trips drive (not installed).
add_executable(zvx_probe ${_zvxfmt_tools}/zvx_probe.cpp)
target_link_libraries(zvx_probe PRIVATE ${_target})

# Fuzz target over opening a file and reading every channel, seeded by the fixture builder
# and run for a bounded time as a test: a libFuzzer program with Clang, elsewhere a driver
# that mutates the seeds itself.
set(_zvxfmt_fixture ${CMAKE_SOURCE_DIR}/tests/zvx/format)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(zvx_container_fuzz ${_zvxfmt_tools}/fuzz_zvx_container.cpp)
  target_compile_options(zvx_container_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(zvx_container_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(zvx_container_fuzz PRIVATE ${_target})
  add_executable(zvx_container_seeds ${_zvxfmt_tools}/fuzz_zvx_container_driver.cpp
                                     ${_zvxfmt_tools}/fuzz_zvx_container.cpp)
  target_include_directories(zvx_container_seeds PRIVATE ${_zvxfmt_fixture})
  target_link_libraries(zvx_container_seeds PRIVATE ${_target})
  set(_zvx_corpus ${CMAKE_BINARY_DIR}/tests/zvx/container_corpus)
  set(_zvx_seed_tool zvx_container_seeds)
  add_test(NAME zvx_container_fuzz
           COMMAND bash -c "mkdir -p ${_zvx_corpus} && $<TARGET_FILE:zvx_container_seeds> --seeds ${_zvx_corpus} && $<TARGET_FILE:zvx_container_fuzz> -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 ${_zvx_corpus}")
else()
  add_executable(zvx_container_fuzz ${_zvxfmt_tools}/fuzz_zvx_container.cpp
                                    ${_zvxfmt_tools}/fuzz_zvx_container_driver.cpp
                                    ${_zvxfmt_tools}/fuzz_alloc_cap.cpp)
  target_include_directories(zvx_container_fuzz PRIVATE ${_zvxfmt_fixture})
  target_link_libraries(zvx_container_fuzz PRIVATE ${_target})
  add_test(NAME zvx_container_fuzz COMMAND zvx_container_fuzz 20)
  set(_zvx_seed_tool zvx_container_fuzz)
endif()
# Any single allocation above 64 MB fails the run: libFuzzer's limit, the driver's own cap
# (fuzz_alloc_cap.cpp), or the sanitizer allocator's.
set_tests_properties(zvx_container_fuzz PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=64:allocator_may_return_null=0")
add_test(NAME zvx_probe_e2e COMMAND bash ${_zvxfmt_tools}/zvx_probe_e2e.sh
         $<TARGET_FILE:${_zvx_seed_tool}> $<TARGET_FILE:zvx_probe>)
set_tests_properties(zvx_probe_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# The writer's probe writes, zvx_probe reads back (the writer's target is defined later in
# the configuration; generator expressions resolve it at generation time).
add_test(NAME zvx_roundtrip_e2e COMMAND bash ${_zvxfmt_tools}/zvx_roundtrip_e2e.sh
         $<TARGET_FILE:zvx_wprobe> $<TARGET_FILE:zvx_probe>)
set_tests_properties(zvx_roundtrip_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
