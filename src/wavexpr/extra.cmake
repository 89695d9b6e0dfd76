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
