# The remote call library goes into a loadable Tcl extension: it reaches Tcl only through
# the stub table, which tclrpc_init_stubs fills from the host interpreter.
target_compile_definitions(${_target} PRIVATE USE_TCL_STUBS)
target_link_libraries(${_target} PUBLIC suite_types)

# Fuzz target of the reader's framing of what arrives on a channel (fuzz build only).
file(GLOB _rpc_seed_files ${CMAKE_SOURCE_DIR}/tests/remote/fuzz/seeds/*)
suite_fuzz_target(rpc_frame_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tests/remote/fuzz/rpc_frame_fuzz.cpp
                  LIBS ${_target} PkgConfig::TCL SEEDS ${_rpc_seed_files})
