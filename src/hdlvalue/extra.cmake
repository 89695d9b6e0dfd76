# The test-only line calculator over the vector routines (built by default, not installed),
# its driver checks and the comparison with iverilog.
add_executable(vlcalc ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/vlcalc.cpp)
target_link_libraries(vlcalc PRIVATE ${_target})
target_sources(vlcalc PRIVATE ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/vlcalc_ns.cpp)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME hdlvalue_vlcalc_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/run_cases.py
                   $<TARGET_FILE:vlcalc> ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/cases.txt)
  add_test(NAME hdlvalue_vlcalc_ns_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/run_cases.py
                   $<TARGET_FILE:vlcalc> ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/ns_cases.txt)
  set_tests_properties(hdlvalue_vlcalc_ns_cases PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  find_program(SUITE_GHDL ghdl)
  if(SUITE_GHDL)
    add_test(NAME hdlvalue_vlcalc_ghdl
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/compare_ghdl.py
                     $<TARGET_FILE:vlcalc> ${SUITE_GHDL} 400)
  endif()
  find_program(SUITE_IVERILOG iverilog)
  find_program(SUITE_VVP vvp)
  if(SUITE_IVERILOG AND SUITE_VVP)
    add_test(NAME hdlvalue_vlcalc_iverilog
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/compare_iverilog.py
                     $<TARGET_FILE:vlcalc> ${SUITE_IVERILOG} ${SUITE_VVP})
    add_test(NAME hdlvalue_vlcalc_iverilog_text
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/hdlvalue/vlcalc/compare_iverilog_text.py
                     $<TARGET_FILE:vlcalc> ${SUITE_IVERILOG} ${SUITE_VVP})
  endif()
endif()

# The numeric-standard library lives in a folder of its own.
file(GLOB _numstd_sources CONFIGURE_DEPENDS ${_src}/numstd/*.cpp)
target_sources(${_target} PRIVATE ${_numstd_sources})
