// The demangler cache and its program.
#include "launch/cpp_demangle.h"

#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/env_access.h"
#include "base/pool.h"
#include "base/rbtree.h"
#include "launch/cif_env.h"
#include "launch/probe_util.h"
#include "launch/tool_probe.h"

namespace {

// Both strings are the record's own copies. One record can sit in both trees, which use these
// strings as their keys, so neither may change while it is cached.
struct DemangleRecord {
    char* mangled;
    char* demangled;
};

struct Cache {
    RBtree* byDemangled = nullptr;  // records whose two names differ
    RBtree* byMangled = nullptr;    // every record
    bool havePath = false;          // the process-wide program was looked for
    // Set together with havePath. From then on it stops every cppDemangle call, including one that
    // names its own program.
    bool disabled = false;
    std::string program;
};

Cache& cache()
{
    static Cache c;
    return c;
}

int32_t compareDemangled(const void* key, const void* item)
{
    return strcmp(static_cast<const char*>(key), static_cast<const DemangleRecord*>(item)->demangled);
}

int32_t compareMangled(const void* key, const void* item)
{
    return strcmp(static_cast<const char*>(key), static_cast<const DemangleRecord*>(item)->mangled);
}

// Passed for byMangled alone, because that tree holds every record; freeing through byDemangled as
// well would free shared records twice.
void freeRecord(void* item, void*)
{
    auto* record = static_cast<DemangleRecord*>(item);
    common_free(record->mangled);
    common_free(record->demangled);
    common_free(record);
}

// Looks once and keeps the outcome, even a negative one, so a later change of environment has no
// effect until cppDemangleResetForTests.
void ensureProgram()
{
    Cache& c = cache();
    if (c.havePath)
        return;
    probe::Text path;
    int disabled = 0;
    cppDemanglerPath(&path.d, &disabled);
    c.program = path.str();
    c.disabled = disabled != 0;
    c.havePath = true;
}

}  // namespace

void cppDemanglerPath(dstr* out, int* disabled)
{
    if (cifEnv() == nullptr)
        cifEnvInit(0, 0);
    std::string dir = cifGccDir();
    bool off = dir.empty();
    // The path is written even when the answer is "disabled". An empty directory gives
    // "/bin/c++filt", and off is already set then, so a program that happens to exist there is not
    // used.
    dstrPrintf(out, "%s/bin/c++filt", dir.c_str());
    if (!probe::exists(dstrValue(out)))
        off = true;
    if (env_get("QZT_DISABLE_CPP_DEMANGLE") != nullptr)
        off = true;
    if (disabled != nullptr)
        *disabled = off ? 1 : 0;
}

int cppDemangle(const char* mangled, dstr* out, dstr* program)
{
    Cache& c = cache();
    if (c.disabled || mangled == nullptr)
        return 0;
    if (c.byMangled == nullptr) {
        c.byDemangled = RBcreate(compareDemangled, nullptr, nullptr);
        c.byMangled = RBcreate(compareMangled, nullptr, nullptr);
    }
    // The key is the mangled name alone, so an answer cached through one program also serves calls
    // that name another.
    if (auto* hit = static_cast<DemangleRecord*>(RBfind(c.byMangled, mangled))) {
        dstrClear(out);
        dstrAppend(out, hit->demangled);
        return strcmp(hit->mangled, hit->demangled) != 0;
    }

    const char* demangler;
    if (program != nullptr) {
        demangler = dstrValue(program);
    } else {
        ensureProgram();
        if (c.disabled)
            return 0;
        demangler = c.program.c_str();
    }
    // The name goes to the demangler as it is: names of this platform carry no extra
    // leading underscore, and adding one would make every answer the input unchanged.
    if (sysRunReadLine(demangler, mangled, out, nullptr) != 0 || strcmp(dstrValue(out), mangled) == 0) {
        // A failed run is treated like an unchanged name: out gets the input back, and the record
        // made below keeps the demangler from being run again for it.
        dstrClear(out);
        dstrAppend(out, mangled);
    }

    auto* record = static_cast<DemangleRecord*>(common_malloc(sizeof(DemangleRecord)));
    record->mangled = common_strdup(mangled);
    record->demangled = common_strdup(dstrValue(out));
    bool differs = strcmp(record->mangled, record->demangled) != 0;
    // Two mangled names with one demangled form: the first keeps the way back.
    if (differs)
        RBinsert(c.byDemangled, record->demangled, record);
    // Inserted even when the names are equal; this tree answers repeats and owns the records.
    RBinsert(c.byMangled, record->mangled, record);
    return differs ? 1 : 0;
}

const char* cppMangledName(const char* demangled)
{
    Cache& c = cache();
    // Before the first uncached cppDemangle call there is no tree, and the argument itself is
    // returned.
    if (c.byDemangled == nullptr || demangled == nullptr)
        return demangled;
    auto* hit = static_cast<DemangleRecord*>(RBfind(c.byDemangled, demangled));
    return hit != nullptr ? hit->mangled : demangled;
}

void cppDemangleCacheFree()
{
    Cache& c = cache();
    if (c.byMangled != nullptr)
        RBdestroy_with(c.byMangled, freeRecord, nullptr);
    if (c.byDemangled != nullptr)
        RBdestroy(c.byDemangled);
    // Clearing the pointers lets the next cppDemangle build new trees.
    c.byMangled = nullptr;
    c.byDemangled = nullptr;
}

void cppDemangleResetForTests()
{
    cppDemangleCacheFree();
    cache() = Cache{};
}
