# One library target per subsystem, and one GoogleTest program per subsystem's tests.
#
# suite_subsystem(NAME DIR <src dir> [DEPS targets...])
#   - sources: every .cpp/.c directly in DIR (sub-folders that are subsystems of their own
#     are declared separately; other sub-folders may be listed with suite_subsystem_sources);
#   - the library is named suite_<NAME>; `src/` is its public include root, so code
#     includes "base/dstr.h", "zvx/format/parcel.h" and so on;
#   - tests: every .cpp in tests/<DIR without src/>/ builds test_<NAME>, linked with
#     GoogleTest's main, each test registered with CTest under its own name.
#     Test data files go in tests/<dir>/data/; the program gets SUITE_TEST_DATA_DIR
#     and SUITE_BINARY_DIR defined.
function(suite_subsystem NAME)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  set(_src ${CMAKE_SOURCE_DIR}/${ARG_DIR})
  file(GLOB _sources CONFIGURE_DEPENDS ${_src}/*.cpp ${_src}/*.c)
  set(_target suite_${NAME})
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    target_include_directories(${_target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    set(_scope PUBLIC)
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    set(_scope INTERFACE)
  endif()
  foreach(_dep IN LISTS ARG_DEPS)
    if(TARGET suite_${_dep})
      target_link_libraries(${_target} ${_scope} suite_${_dep})
    else()
      target_link_libraries(${_target} ${_scope} ${_dep})
    endif()
  endforeach()
  target_link_libraries(${_target} ${_scope} Threads::Threads ${CMAKE_DL_LIBS})
  add_library(suite::${NAME} ALIAS ${_target})

  # Optional per-subsystem extras (generated sources, extra flags): src/<dir>/extra.cmake
  if(EXISTS ${_src}/extra.cmake)
    include(${_src}/extra.cmake)
  endif()

  string(REGEX REPLACE "^src/" "" _rel ${ARG_DIR})
  set(_tdir ${CMAKE_SOURCE_DIR}/tests/${_rel})
  file(GLOB _tests CONFIGURE_DEPENDS ${_tdir}/*.cpp)
  if(_tests)
    add_executable(test_${NAME} ${_tests})
    target_link_libraries(test_${NAME} PRIVATE ${_target} GTest::gtest GTest::gmock GTest::gtest_main)
    suite_test_pch(test_${NAME})
    target_compile_definitions(test_${NAME} PRIVATE
      SUITE_TEST_DATA_DIR="${_tdir}/data" SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(test_${NAME} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()

# suite_test_pch(TARGET): GoogleTest's header parsed once per test program instead of once
# per test file (it costs more to compile than most test files do themselves). Configure
# with -DSUITE_TEST_PCH=OFF to compile every file on its own, which shows whether each one
# includes what it uses.
option(SUITE_TEST_PCH "Precompile GoogleTest's header for the test programs" ON)
function(suite_test_pch TARGET)
  if(SUITE_TEST_PCH)
    target_precompile_headers(${TARGET} PRIVATE <gtest/gtest.h>)
    # With the header precompiled, GCC 12 reports string copies inlined into the tests as
    # out of bounds (false reports of its bounds checks on std::string's small buffer; the
    # same files compile without a warning when the header is parsed in each file).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${TARGET} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                             -Wno-stringop-overread)
    endif()
  endif()
endfunction()

# suite_program(TARGET): a deliverable program. It is built into <build>/bin beside the
# Tcl package folder, so that the build tree is laid out like an install (KESTROW is
# <build>/bin, the Tcl tree <build>/tcl, the script archive <build>/tcl.fs, the message
# files <build>/messages) and the program runs from it as from an install.
function(suite_program TARGET)
  set_target_properties(${TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(TARGET suite_install_layout)
    add_dependencies(${TARGET} suite_install_layout)
  endif()
endfunction()

# suite_stock_shell_env(VAR): appends to the list VAR what a stock tclsh or wish needs in
# its environment to load one of our libraries. In the sanitizer build the library carries
# the sanitizer runtimes, which the shell must load first; the shell's own allocations
# are not ours to check for leaks.
function(suite_stock_shell_env VAR)
  if(SUITE_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${VAR} ${${VAR}} "LD_PRELOAD=${_asan}" "ASAN_OPTIONS=detect_leaks=0" PARENT_SCOPE)
  endif()
endfunction()

# suite_install_require_tests(PREFIX PACKAGE COMMAND [TK]): `package require PACKAGE` from
# the install tree (<build>/bin) in a stock tclsh and in wish, found once through
# `lappend auto_path` and once through TCLLIBPATH; COMMAND must exist afterwards. wish,
# and tclsh for a Tk package (TK), run under a virtual X server.
function(suite_install_require_tests PREFIX PACKAGE COMMAND)
  cmake_parse_arguments(ARG "TK" "" "" ${ARGN})
  find_program(TCLSH_PROGRAM NAMES tclsh8.6 tclsh REQUIRED)
  find_program(WISH_PROGRAM NAMES wish8.6 wish)
  find_program(XVFB_RUN_PROGRAM NAMES xvfb-run)
  set(_script ${CMAKE_SOURCE_DIR}/tests/support/require_from_install.tcl)
  set(_env "SUITE_INSTALL_BIN=${CMAKE_BINARY_DIR}/bin")
  suite_stock_shell_env(_env)
  set(_shells tclsh)
  if(WISH_PROGRAM AND XVFB_RUN_PROGRAM)
    list(APPEND _shells wish)
  elseif(ARG_TK)
    return()
  endif()
  foreach(_shell IN LISTS _shells)
    if(_shell STREQUAL "wish")
      set(_program ${WISH_PROGRAM})
    else()
      set(_program ${TCLSH_PROGRAM})
    endif()
    foreach(_how auto_path TCLLIBPATH)
      set(_run_env ${_env})
      if(_how STREQUAL "TCLLIBPATH")
        list(APPEND _run_env "TCLLIBPATH=${CMAKE_BINARY_DIR}/bin")
      endif()
      set(_command ${CMAKE_COMMAND} -E env ${_run_env} ${_program} ${_script} ${_how} ${PACKAGE}
          ${COMMAND})
      if(_shell STREQUAL "wish" OR ARG_TK)
        set(_command ${XVFB_RUN_PROGRAM} -a ${_command})
      endif()
      add_test(NAME ${PREFIX}.install_require_${_shell}_${_how} COMMAND ${_command})
      set_tests_properties(${PREFIX}.install_require_${_shell}_${_how} PROPERTIES TIMEOUT 60)
    endforeach()
  endforeach()
endfunction()
