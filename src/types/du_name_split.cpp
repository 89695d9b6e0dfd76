// Splitting a design-unit name into library, primary and secondary unit.
#include "types/du_name_split.h"

#include <cstring>
#include <string>

// Copies the name into a static buffer and cuts it there, writing terminators over the dot and the
// parentheses so that the outputs can point straight into it. For "work.top(rtl)" they become
// "work", "top" and "rtl".
void split_du_name(const char* name, char** library, char** primary, char** secondary)
{
    static std::string buffer;
    if (library)
        *library = nullptr;
    if (primary)
        *primary = nullptr;
    if (secondary)
        *secondary = nullptr;
    if (!name)
        return;
    buffer.assign(name);
    buffer.push_back('\0');
    char* text = buffer.data();
    char* rest = text;
    char* dot = std::strchr(text, '.');
    char* open = std::strchr(text, '(');
    // A dot inside the parentheses belongs to the secondary part: "top(a.b)" has no library.
    if (dot && (!open || dot < open)) {
        *dot = '\0';
        if (library)
            *library = text;
        rest = dot + 1;
    }
    open = std::strchr(rest, '(');
    if (open) {
        char* close = std::strchr(open + 1, ')');
        *open = '\0';
        // For "top(rtl)x" the primary is still cut to "top", but no secondary is given.
        if (close && close[1] == '\0') {
            *close = '\0';
            if (secondary)
                *secondary = open + 1;
        }
    }
    if (primary)
        *primary = rest;
}
