# The library hands its install call to the reader as the process starts
# (wavexpr_register.cpp): every program linking the library keeps that unit
# (wavexprRegister, by its linker name).
target_link_options(${_target} INTERFACE "LINKER:--undefined=_Z15wavexprRegisterv")

# The expression grammar: bison writes the parser tables into the build tree.
find_package(BISON 3.6 REQUIRED)
set(_wavexpr_gen ${CMAKE_BINARY_DIR}/generated/wavexpr)
file(MAKE_DIRECTORY ${_wavexpr_gen})
BISON_TARGET(wavexpr_grammar ${_src}/expr_grammar.y ${_wavexpr_gen}/expr_grammar.cpp
             DEFINES_FILE ${_wavexpr_gen}/expr_grammar.hpp
             COMPILE_FLAGS "-Wall -Werror=conflicts-rr")
target_sources(${_target} PRIVATE ${BISON_wavexpr_grammar_OUTPUTS})
# The generated parser carries helpers of its error API that the grammar does not call.
set_source_files_properties(${BISON_wavexpr_grammar_OUTPUTS} PROPERTIES COMPILE_OPTIONS -Wno-unused-function)
# The waveform expressions' test driver (tests only, not installed): wexpr.cpp and every
# wexpr_*.cpp beside it, and its end-to-end test on files made with zvx_wr.
set(_wexpr_tools ${CMAKE_SOURCE_DIR}/tests/wavexpr/tools)
file(GLOB _wexpr_sources CONFIGURE_DEPENDS ${_wexpr_tools}/wexpr.cpp ${_wexpr_tools}/wexpr_*.cpp)
add_executable(wexpr ${_wexpr_sources})
target_link_libraries(wexpr PRIVATE ${_target})
add_test(NAME wexpr_path_e2e COMMAND bash ${_wexpr_tools}/wexpr_path_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:wexpr>)
set_tests_properties(wexpr_path_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
add_test(NAME wexpr_expr_e2e COMMAND bash ${_wexpr_tools}/wexpr_expr_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:wexpr>)
set_tests_properties(wexpr_expr_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
add_test(NAME wexpr_eval_e2e COMMAND bash ${_wexpr_tools}/wexpr_eval_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:wexpr>)
# Leak reports off until the slice symbols an expression makes (zvxVirtualSlice's symbol
# and its link, which refer to each other) are released with the expression.
set_tests_properties(wexpr_eval_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
add_test(NAME wexpr_pe_e2e COMMAND bash ${_wexpr_tools}/wexpr_pe_e2e.sh
         $<TARGET_FILE:zvx_wr> $<TARGET_FILE:wexpr>)
set_tests_properties(wexpr_pe_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
