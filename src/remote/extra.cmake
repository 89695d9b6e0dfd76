# The remote call library goes into a loadable Tcl extension: it reaches Tcl only through
# the stub table, which tclrpc_init_stubs fills from the host interpreter.
target_compile_definitions(${_target} PRIVATE USE_TCL_STUBS)
target_link_libraries(${_target} PUBLIC suite_types)
