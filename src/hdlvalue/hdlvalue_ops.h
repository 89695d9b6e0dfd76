// Start-up registration of the value arithmetic's services with the type library.
//
// The type library (src/types) calls the value arithmetic only through the table of
// types/hdl_value_ops.h. Programs and tests that use value text or string values call
// hdlvalue_register_ops() once at start-up; calling it again reinstalls the same table.
#pragma once

#include <cstddef>

/// Fills the type library's table with every operation this library provides.
void hdlvalue_register_ops();

/// The tagged allocator of the value arithmetic (string handles and buffers use tag 203):
/// blocks of the sim pool; the tag is not kept.
void* mem_tagged_alloc(size_t size, int tag);
void mem_tagged_free(void* block, int tag);
