// The environment primitives every program uses.
//
// env_get reads into one shared buffer; env_put hands a "NAME=value" text to the
// environment, which keeps the text itself (callers give a heap copy they never free),
// and also to a hook, so that an embedded Tcl interpreter sees the change.
#pragma once

#include <cstddef>

/// The value of name in a shared buffer valid until the next env_get; NULL when the
/// variable is unset or empty.
const char* env_get(const char* name);

/// Puts text ("NAME=value") into the environment, and passes it to the putenv hook when
/// one other than the runtime's is installed.
void env_put(char* text);

/// env_put of a copy of text that this module keeps: the copy is released when a later
/// env_put_copy of the same NAME replaces it, so setting a variable again and again does
/// not pile up texts the environment no longer refers to. A text without '=' unsets NAME.
void env_put_copy(const char* text);

/// Receives each env_put text (for example the Tcl interpreter's putenv).
using putenv_hook_fn = int (*)(const char* text);

/// Installs the hook; NULL installs the runtime's putenv (no second call).
void set_putenv_hook(putenv_hook_fn hook);

/// The size of the shared env_get buffer (1024 until a longer value grows it).
size_t env_buffer_size();

/// Releases the buffer and removes the hook, for tests.
void env_access_reset_for_tests();
