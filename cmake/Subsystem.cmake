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
  # What the test programs' state reset needs: the subsystems in build order, each one's
  # folder, and the subsystems it links (itself included).
  set_property(GLOBAL APPEND PROPERTY SUITE_SUBSYSTEMS ${NAME})
  set_property(GLOBAL PROPERTY SUITE_SUBSYSTEM_DIR_${NAME} ${ARG_DIR})
  set(_closure ${NAME})
  foreach(_dep IN LISTS ARG_DEPS)
    get_property(_below GLOBAL PROPERTY SUITE_SUBSYSTEM_CLOSURE_${_dep})
    list(APPEND _closure ${_below})
  endforeach()
  list(REMOVE_DUPLICATES _closure)
  set_property(GLOBAL PROPERTY SUITE_SUBSYSTEM_CLOSURE_${NAME} ${_closure})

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
    suite_test_state_reset(test_${NAME} ${NAME})
    target_compile_definitions(test_${NAME} PRIVATE
      SUITE_TEST_DATA_DIR="${_tdir}/data" SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Leak detection on, as for every program the tests run: a leak fails the test.
    gtest_discover_tests(test_${NAME} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
    # In the normal build (the sanitizer build runs every test in a process of its own).
    if(NOT SUITE_SANITIZE)
      suite_test_shuffled(test_${NAME} ${NAME}.shuffled)
    endif()
  endif()
endfunction()

# suite_test_shuffled(TARGET TEST_NAME [ENVIRONMENT...]): a CTest entry that runs the test
# program TARGET whole with its tests shuffled (the seed changes daily and is printed).
function(suite_test_shuffled TARGET TEST_NAME)
  add_test(NAME ${TEST_NAME}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${TARGET}>
                   -P ${CMAKE_SOURCE_DIR}/tests/support/run_shuffled.cmake)
  set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 900)
  if(ARGN)
    set_tests_properties(${TEST_NAME} PROPERTIES ENVIRONMENT "${ARGN}")
  endif()
endfunction()

# suite_test_state_reset(TARGET SUBSYSTEMS...): before each of its tests, the test program
# TARGET resets the process-wide state of the given subsystems and of all they link, by
# each one's reset entry <name>_reset_state() (declared in <dir>/<name>_reset.h), highest
# subsystem first: its state may hold what the lower ones own.
function(suite_test_state_reset TARGET)
  set(_closure)
  foreach(_lib IN LISTS ARGN)
    get_property(_below GLOBAL PROPERTY SUITE_SUBSYSTEM_CLOSURE_${_lib})
    list(APPEND _closure ${_below})
  endforeach()
  get_property(_order GLOBAL PROPERTY SUITE_SUBSYSTEMS)
  list(REVERSE _order)
  set(_includes "")
  set(_calls "")
  foreach(_lib IN LISTS _order)
    if(_lib IN_LIST _closure)
      get_property(_dir GLOBAL PROPERTY SUITE_SUBSYSTEM_DIR_${_lib})
      string(REGEX REPLACE "^src/" "" _rel ${_dir})
      string(APPEND _includes "#include \"${_rel}/${_lib}_reset.h\"\n")
      string(APPEND _calls "    ${_lib}_reset_state();\n")
    endif()
  endforeach()
  set(_file ${CMAKE_BINARY_DIR}/generated/test_reset/${TARGET}_reset.cpp)
  file(CONFIGURE OUTPUT ${_file} CONTENT
       "// Generated by suite_test_state_reset: the state resets of what ${TARGET} links.\n${_includes}\nvoid suite_test_reset_libraries()\n{\n${_calls}}\n")
  target_sources(${TARGET} PRIVATE ${_file} ${CMAKE_SOURCE_DIR}/tests/support/state_reset_listener.cpp)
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
