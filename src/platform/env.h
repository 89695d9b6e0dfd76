// The process environment.
#pragma once

/// The value of name, or nullptr when it is not set. Valid until the environment changes.
const char* plat_env_get(const char* name);

/// Sets name to value (a copy is kept); 0 or -1.
int plat_env_set(const char* name, const char* value);

/// Removes name; 0 or -1.
int plat_env_unset(const char* name);

/// Puts a "NAME=value" text; the environment keeps the caller's text itself, so it must
/// live on. A text without '=' removes NAME. 0 or -1.
int plat_env_put(char* text);
