// Sanitizer settings of the base test program.
//
// Under the address sanitizer an impossible allocation would abort inside the allocator;
// the tests of the out-of-memory report need the heap to refuse the block with NULL, as
// it does in a normal build.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
