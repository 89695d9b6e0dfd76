// Loading dynamic libraries and finding their entry points, with the store's standard
// messages when either fails.
#pragma once

/// The loaded library, or NULL after message 3193 ("Load of "<name>" failed: <reason>.").
void* dynLoadLibrary(const char* name);
/// The symbol's address, or NULL after message 98 (Warning) "Can't find "<symbol>" in
/// "<library>" - <reason>". libraryName only names the library in the message.
void* dynFindSymbol(void* handle, const char* libraryName, const char* symbol);
/// Unloads the library when the handle is set.
void dynFreeLibrary(void* handle);
