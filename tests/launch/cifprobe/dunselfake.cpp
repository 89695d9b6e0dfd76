// A stand-in for the mixed-signal design-unit library with its four entry points (the
// version entry left out when DUNSELFAKE_NO_VERSION is defined).
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int dunsellib_PurgeUnit(intptr_t, intptr_t, intptr_t) { return 0; }

// Sets the word only for a NULL argument (the tests' probe): a real caller reads the word
// as the name of an argument file.
__attribute__((visibility("default"))) int dunsellib_PreprocessQuillet(void* arg, intptr_t* word)
{
    if (word != nullptr && arg == nullptr)
        *word = 42;
    return 0;
}

__attribute__((visibility("default"))) int dunsellib_PostprocessQuillet(intptr_t status)
{
    return status == 0 ? 0 : 1;
}

#ifndef DUNSELFAKE_NO_VERSION
__attribute__((visibility("default"))) const char* dunsellib_DunselVersionString()
{
    return "dunselfake 1.0";
}
#endif
}
