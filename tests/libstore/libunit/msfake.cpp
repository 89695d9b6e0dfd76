// A stand-in for the optional mixed-signal design-unit library, loaded by the tests: its
// four entries answer as the tests expect, and a switch in the environment-free global
// lets the availability answer change.
#include <cstdint>

extern "C" {

int msfake_available = 1;
intptr_t msfake_last_status = -1;

int dunsellib_PurgeUnit(intptr_t a, intptr_t b, intptr_t c) { return a + b + c == 6 ? 0 : 1; }

int dunsellib_PreprocessQuillet(void* arg, intptr_t* word)
{
    if (!arg)
        return 1;
    *word = 42;
    return 0;
}

int dunsellib_PostprocessQuillet(intptr_t status)
{
    msfake_last_status = status;
    return status == 0 ? 0 : 1;
}

const char* dunsellib_DunselVersionString() { return "msfake 1.0"; }

}  // extern "C"
