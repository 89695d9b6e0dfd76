// Splitting a design-unit name "library.primary(secondary)" into its parts.
#pragma once

/// Splits name into library, primary and secondary unit. Each output (any may be NULL)
/// is cleared first and then points into one buffer that the routine owns and reuses
/// (valid until its next call). Without a dot (before any parenthesis) there is no
/// library; without parentheses no secondary; text after the closing parenthesis gives no
/// secondary either. A NULL name leaves every output NULL. One thread.
void split_du_name(const char* name, char** library, char** primary, char** secondary);
