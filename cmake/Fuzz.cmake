# The fuzz build (-DSUITE_FUZZ=ON, clang only; scripts/fuzz.sh makes it in build-fuzz/):
# every library is compiled with coverage instrumentation for libFuzzer and with ASan and
# UBSan, each fuzz program links libFuzzer's main. Only the target suite_fuzzers is meant
# to be built there: it makes the fuzz programs, the libraries they link and their seeds.
#
# suite_fuzz_target(NAME SOURCES files... [LIBS targets...] [INCLUDES dirs...]
#                   [SEEDS files...] [SEED_TOOL target] [REAL_DUMPS] [OPTIONS flags...])
#   Does nothing outside the fuzz build. The program goes to <build>/fuzz/NAME; its seeds,
#   made when it is built, to <build>/fuzz/seeds/NAME: copies of the SEEDS files, what
#   `SEED_TOOL --seeds DIR` writes, and with REAL_DUMPS the VCD files that iverilog, ghdl
#   and verilator write for the test designs. OPTIONS are libFuzzer flags of the target's
#   own (a -max_len, a -dict). scripts/fuzz.sh runs what <build>/fuzz/targets.txt lists.
option(SUITE_FUZZ "Build the libFuzzer programs, every library instrumented (clang only)" OFF)

if(SUITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SUITE_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(SUITE_BENCH OFF)
  # A UB report stops the run like a crash, so that the fuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(suite_fuzzers)
  set(SUITE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
  file(MAKE_DIRECTORY ${SUITE_FUZZ_DIR})
  set_property(GLOBAL PROPERTY SUITE_FUZZ_TARGETS "")

  # The simulators' own dumps of the reader's test designs, made once for every target
  # that asks for them.
  set(_dumps ${SUITE_FUZZ_DIR}/real_dumps)
  set(_dump_script ${CMAKE_SOURCE_DIR}/tests/vcd/fuzz/real_dumps.sh)
  add_custom_command(OUTPUT ${_dumps}/stamp
    COMMAND bash ${_dump_script} ${CMAKE_SOURCE_DIR}/tests/vcd/data ${_dumps}
    DEPENDS ${_dump_script} ${CMAKE_SOURCE_DIR}/tests/vcd/data/iv_top.v
            ${CMAKE_SOURCE_DIR}/tests/vcd/data/gh_top.vhd
            ${CMAKE_SOURCE_DIR}/tests/vcd/data/vl_top.sv
            ${CMAKE_SOURCE_DIR}/tests/vcd/data/vl_main.cpp
    COMMENT "Dumps of the test designs from iverilog, ghdl and verilator" VERBATIM)
  add_custom_target(suite_fuzz_real_dumps DEPENDS ${_dumps}/stamp)
endif()

function(suite_fuzz_target NAME)
  if(NOT SUITE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "REAL_DUMPS" "SEED_TOOL"
                        "SOURCES;LIBS;INCLUDES;SEEDS;OPTIONS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_compile_options(${NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS})
  if(ARG_INCLUDES)
    target_include_directories(${NAME} PRIVATE ${ARG_INCLUDES})
  endif()
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SUITE_FUZZ_DIR})

  set(_dir ${SUITE_FUZZ_DIR}/seeds/${NAME})
  set(_commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${_dir}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir})
  set(_depends ${ARG_SEEDS})
  if(ARG_SEEDS)
    # A list does not survive as one command argument: the script splits it again.
    string(JOIN "|" _files ${ARG_SEEDS})
    list(APPEND _commands COMMAND ${CMAKE_COMMAND} -DDIR=${_dir} "-DFILES=${_files}"
         -P ${CMAKE_SOURCE_DIR}/cmake/fuzz_copy_seeds.cmake)
  endif()
  if(ARG_SEED_TOOL)
    list(APPEND _commands COMMAND $<TARGET_FILE:${ARG_SEED_TOOL}> --seeds ${_dir})
    list(APPEND _depends ${ARG_SEED_TOOL})
  endif()
  if(ARG_REAL_DUMPS)
    list(APPEND _commands COMMAND ${CMAKE_COMMAND} -DDIR=${_dir} -DGLOB=${SUITE_FUZZ_DIR}/real_dumps/*.vcd
         -P ${CMAKE_SOURCE_DIR}/cmake/fuzz_copy_seeds.cmake)
    list(APPEND _depends ${SUITE_FUZZ_DIR}/real_dumps/stamp)
  endif()
  add_custom_command(OUTPUT ${_dir}.stamp ${_commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${_dir}.stamp
    DEPENDS ${_depends} ${CMAKE_SOURCE_DIR}/cmake/fuzz_copy_seeds.cmake
    COMMENT "Seeds of ${NAME}" VERBATIM)
  add_custom_target(${NAME}_seeds DEPENDS ${_dir}.stamp)
  # The dumps are made by their own target first: a rule listed by several targets would
  # otherwise run once per target, all at once in one folder, and spoil each other's dumps.
  if(ARG_REAL_DUMPS)
    add_dependencies(${NAME}_seeds suite_fuzz_real_dumps)
  endif()
  add_dependencies(suite_fuzzers ${NAME} ${NAME}_seeds)

  # One line per target: name, then its own libFuzzer flags.
  string(JOIN " " _options ${ARG_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY SUITE_FUZZ_TARGETS "${NAME} ${_options}")
endfunction()

# Called once every subsystem has declared its targets.
function(suite_fuzz_write_list)
  if(SUITE_FUZZ)
    get_property(_lines GLOBAL PROPERTY SUITE_FUZZ_TARGETS)
    string(JOIN "\n" _text ${_lines})
    file(WRITE ${SUITE_FUZZ_DIR}/targets.txt.new "${_text}\n")
    file(COPY_FILE ${SUITE_FUZZ_DIR}/targets.txt.new ${SUITE_FUZZ_DIR}/targets.txt ONLY_IF_DIFFERENT)
    file(REMOVE ${SUITE_FUZZ_DIR}/targets.txt.new)
  endif()
endfunction()
