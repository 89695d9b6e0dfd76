// The current working directory.
#pragma once

#include <string>

/// The current directory, any length; false with errno set when it cannot be read.
bool plat_getcwd(std::string* out);

/// Changes into path; 0 or -1 with errno set.
int plat_chdir(const char* path);
