// The words with which a user asks a command-line program for its usage text.
//
// Every program of the suite answers the same three words, so that a user need not know
// which spelling a given tool grew up with.
#pragma once

#include <cstring>

/// True for "-h", "-help" and "--help" (compared exactly); false for NULL.
inline bool arg_asks_for_help(const char* arg)
{
    return arg &&
           (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-help") == 0 || std::strcmp(arg, "--help") == 0);
}
