// Fuzz target over the dependency-value parser and the session env reader: any bytes must
// give an answer, never a crash, a hang, a read past the value or an allocation sized
// by an unchecked length.
//
// The first byte chooses: bit 0 set reads the rest as a session env file; else bit 2 set
// classifies the rest as a literal text; else the rest is parsed as a LIB_DEPENDS value
// (bit 1 the VHDL flag).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/pool.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_session.h"
#include "libstore/libinfo_units.h"
#include "libstore/literal_class.h"

namespace {

struct EnvScratch {
    std::string dir;
    LibUnit* unit = nullptr;
    EnvScratch()
    {
        char tmpl[] = "/tmp/libinfo_fuzz.XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        ::mkdir((dir + "/__session_0").c_str(), 0777);
        LibInfo* lib = libinfoNewLibrary(dir.c_str(), 0);
        unit = libinfoCreateUnit("top", 'E');
        unit->library = lib;
        libinfoUnitPrependInt(unit, LIB_COMPILER_SESSION_CREATION_NUMBER, 0);
    }
    ~EnvScratch() { std::filesystem::remove_all(dir); }
};

EnvScratch& scratch()
{
    static EnvScratch s;
    return s;
}

size_t g_sink = 0;

void touch(const char* name, const char* value, void*)
{
    for (const char* p = name; *p; ++p)
        g_sink += static_cast<unsigned char>(*p);
    for (const char* p = value; *p; ++p)
        g_sink += static_cast<unsigned char>(*p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((mode & 5) == 4) {
        unsigned base = 0;
        int length = 0;
        int kind = 0;
        const char* digits = nullptr;
        char* copy = nullptr;
        classifyBasedLiteral(rest.c_str(), &base, &length, &kind, &digits, &copy);
        // The cursor points into the text or into the copy, never elsewhere.
        if (digits) {
            const char* text = rest.c_str();
            const bool inText = digits >= text && digits <= text + std::strlen(text);
            const bool inCopy = copy && digits >= copy && digits <= copy + std::strlen(copy);
            if (!inText && !inCopy)
                std::abort();
            g_sink += std::strlen(digits);
        }
        common_free(copy);
        return 0;
    }
    if ((mode & 1) == 0) {
        char* f[4] = {};
        if (libinfoParseDependencyValue(rest.c_str(), &f[0], &f[1], &f[2], &f[3], (mode >> 1) & 1)) {
            if (!f[0] || !f[1])
                std::abort();  // library and primary are always present on success
        }
        for (char* p : f)
            common_free(p);
        return 0;
    }
    EnvScratch& s = scratch();
    const std::string env = s.dir + "/__session_0/env";
    if (FILE* out = std::fopen(env.c_str(), "wb")) {
        std::fwrite(rest.data(), 1, rest.size(), out);
        std::fclose(out);
    }
    libinfoSessionReadEnv(s.unit, touch, nullptr);
    return 0;
}
