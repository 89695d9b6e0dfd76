// A stand-in for the simulation kernel (see kernel_standin.h).
#include "kernel_standin.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

// Plays the kernel's side of the table exchange: loads tolbek, gets its name rows and slots from
// the accessor, and writes the addresses of local functions into the slots with matching names. A
// call through a tolbek entry then lands in one of these functions, which stores what it received
// in the shared record or returns a recognisable value. Loading happens once, in the constructor
// behind get(); a failure there is kept in error_, so callers check ok() before using the tables.
KernelRecord& rec() { return KernelStandin::get().record; }

// Text longer than 511 characters is cut to fit, and a formatting error gives an empty string. The
// caller keeps ownership of ap and ends it.
std::string formatList(const char* fmt, va_list ap)
{
    char buf[512];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    return n < 0 ? std::string()
                 : std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

extern "C" double kCreateProcessWithPriority(int a, double b, long c, const char* d, double e, long f, int g,
                                             double h, long i, long j, double k, long l)
{
    KernelRecord& r = rec();
    r.a = a;
    r.b = b;
    r.c = c;
    r.d = d ? d : "(null)";
    r.e = e;
    r.f = f;
    r.g = g;
    r.h = h;
    r.i = i;
    r.j = j;
    r.k = k;
    r.l = l;
    // The sum leaves out d and j, so those two can be checked only through the record.
    return a + b + static_cast<double>(c) + e + static_cast<double>(f) + g + h + static_cast<double>(i) + k +
           static_cast<double>(l);
}

extern "C" KernelBig kGetRegionKind(long seed, double scale)
{
    // Each word has its own value, so a lost or swapped one shows: seed 21 and scale 0.5 give 21,
    // 42, 50 and -1.
    return KernelBig{{seed, seed * 2, static_cast<long>(scale * 100), -1}};
}

extern "C" int kVpiPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rec().printed = formatList(fmt, ap);
    va_end(ap);
    return static_cast<int>(rec().printed.size());
}

extern "C" int kTfError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rec().printed = "tf_error:" + formatList(fmt, ap);
    va_end(ap);
    // The length includes the "tf_error:" prefix, and the added 1000 sets this result apart from
    // that of kVpiPrintf.
    return 1000 + static_cast<int>(rec().printed.size());
}

extern "C" int kVpiMcdVprintf(unsigned mcd, const char* fmt, va_list ap)
{
    rec().mcd = mcd;
    rec().printed = formatList(fmt, ap);
    return static_cast<int>(rec().printed.size());
}

extern "C" const char* kTclGetString(void* obj)
{
    rec().tclObj = obj;
    return "kernel string";
}

// Ignores the strings: a length of 3 gives 9003, which tells a forwarded call from a real
// comparison.
extern "C" int kStrncmp(const char*, const char*, std::size_t n) { return static_cast<int>(n) + 9000; }

extern "C" char* kGetenv(const char*)
{
    static char value[] = "from the kernel";
    return value;
}

}  // namespace

KernelStandin& KernelStandin::get()
{
    static KernelStandin kernel;
    return kernel;
}

const std::map<std::string, void*>& KernelStandin::implementations() const
{
    static const std::map<std::string, void*> impl = {
        {"qzt_CreateProcessWithPriority", reinterpret_cast<void*>(&kCreateProcessWithPriority)},
        {"qzt_GetRegionKind", reinterpret_cast<void*>(&kGetRegionKind)},
        {"vpi_printf", reinterpret_cast<void*>(&kVpiPrintf)},
        {"tf_error", reinterpret_cast<void*>(&kTfError)},
        {"vpi_mcd_vprintf", reinterpret_cast<void*>(&kVpiMcdVprintf)},
        {"Tcl_GetString", reinterpret_cast<void*>(&kTclGetString)},
        {"strncmp", reinterpret_cast<void*>(&kStrncmp)},
        {"getenv", reinterpret_cast<void*>(&kGetenv)},
    };
    return impl;
}

KernelStandin::KernelStandin()
{
    // Private loading: the entries must not enter the global scope, where they would
    // shadow libc and Tcl functions of the same names for later-loaded objects.
    library_ = dlopen(TOLBEK_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        error_ = std::string("cannot load tolbek: ") + dlerror();
        return;
    }
    auto accessor = reinterpret_cast<qztcifGetTablesFn>(dlsym(library_, "qztcif_get_ostrelfunc_tbls"));
    if (accessor == nullptr) {
        error_ = "tolbek has no accessor";
        return;
    }
    // On an earlier return tables_ stays zeroed, with null pointers and a count of 0.
    if (accessor(&tables_.names, &tables_.slots, &tables_.count) != 0)
        error_ = "the accessor refused to hand out the tables";
}

// Rows with no implementation are skipped and keep what their slot held. Calling it again writes
// the same addresses and returns the same count.
int KernelStandin::bindAll()
{
    if (!ok())
        return 0;
    int filled = 0;
    const auto& impl = implementations();
    for (int n = 0; n < tables_.count; ++n) {
        const auto it = impl.find(tables_.names[n].name);
        if (it == impl.end())
            continue;
        tables_.slots[n] = it->second;
        ++filled;
    }
    return filled;
}

// The null check matters: with glibc a null handle is RTLD_DEFAULT, and dlsym would search the
// global scope and could find libc's getenv instead.
void* KernelStandin::entry(const char* name) const { return library_ ? dlsym(library_, name) : nullptr; }

void* KernelStandin::userSymbol(const char* name)
{
    // Loaded on first use and then kept; after a failed load user_ is still null, so the next call
    // tries again.
    if (user_ == nullptr)
        user_ = dlopen(TOLBEK_USER_PATH, RTLD_NOW | RTLD_LOCAL);
    return user_ ? dlsym(user_, name) : nullptr;
}
