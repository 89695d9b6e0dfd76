// The system's text for an errno value.
#include "platform/errno_text.h"

#include <cstring>

std::string plat_errno_text(int err)
{
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(err);
}
