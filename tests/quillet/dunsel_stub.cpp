// Test stand-in for the optional analog design-unit library: each hook call of the
// makefile generator is appended to the file named by DUNSEL_STUB_LOG. DUNSEL_STUB_ARGS,
// when set, is handed back as an argument file; DUNSEL_STUB_FAIL makes pre-processing fail.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void record(const char* word, const char* text)
{
    const char* path = std::getenv("DUNSEL_STUB_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s\n", word, text);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int dunsellib_PurgeUnit(intptr_t, intptr_t, intptr_t) { return 0; }

extern "C" int dunsellib_PreprocessQuillet(void* arg, intptr_t* word)
{
    record("pre", static_cast<const char*>(arg));
    if (const char* args = std::getenv("DUNSEL_STUB_ARGS"))
        *word = reinterpret_cast<intptr_t>(args);
    return std::getenv("DUNSEL_STUB_FAIL") ? 1 : 0;
}

extern "C" int dunsellib_PostprocessQuillet(intptr_t status)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(status));
    record("post", text);
    return 0;
}

extern "C" const char* dunsellib_DunselVersionString() { return "stub"; }
