// The command lines of the deferred SQL stream and the built-in statements of the main
// database's statement slots.
//
// A line is "<slot> <length> <sql> <count>", then per parameter " 0 <int>", " 1 <int64>"
// or " 2 <length> <text>". Command files lie in a shared directory, so a line is only
// accepted when its slot is one that a writer defers, its SQL is that slot's statement
// byte for byte and its parameters are the statement's in number and type. Pure text
// handling: no database, no state.
#pragma once

#include <cstddef>
#include <cstdint>

/// The built-in statement of a main-record slot (0 .. 29), or NULL for an unused slot.
const char* dbinfo_slot_sql(int slot);

/// A command line taken apart. Texts point into the line.
struct FlatCommand {
    int slot;
    int count;
    int types[8];
    int64_t ints[8];
    const char* texts[8];
    int lengths[8];
};
/// Why a command line is refused.
enum FlatCommandError {
    FLATCMD_OK = 0,
    FLATCMD_FORMAT = 1,        ///< slot, statement text or parameter count unreadable
    FLATCMD_STATEMENT = 2,     ///< the slot is not executable or its text is not the slot's
    FLATCMD_COUNT = 3,         ///< the parameter count is not the statement's
    FLATCMD_PARAM_FORMAT = 4,  ///< a parameter's type or value unreadable (errorAt)
    FLATCMD_UNKNOWN_TYPE = 5,  ///< a type that is not 0, 1 or 2 (badType)
    FLATCMD_TYPE = 6,          ///< a parameter type that is not the statement's
    FLATCMD_EXTRA = 7,         ///< characters after the last parameter (errorAt)
};
/// Parses a line (without its newline) and checks it against the executable statements
/// (slots 0, 1, 2, 3, 19, 20, 21, 22 and 25 with their parameter types): FLATCMD_OK or
/// the reason; errorAt gets the offset a parameter failed at, badType the unknown type.
int flat_parse_command(const char* line, size_t length, FlatCommand* out, size_t* errorAt,
                       long long* badType);
/// The name of the file that keeps refused command lines, in the library directory.
inline constexpr char FLAT_REJECTED_FILE[] = "_rejected.qdx";
