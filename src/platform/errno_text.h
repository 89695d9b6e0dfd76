// The system's text for an errno value.
#pragma once

#include <string>

/// The description of err ("No such file or directory"); "Unknown error N" when there is none.
std::string plat_errno_text(int err);
