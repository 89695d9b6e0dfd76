// The system directory for temporary files.
#pragma once

#include <string>

/// $TMPDIR when it is set and not empty, else "/tmp"; no trailing '/' (except for "/").
std::string plat_temp_dir();
