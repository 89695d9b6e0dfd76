// A stand-in VPI host for tests (see vpi_standin.h).
#include "vpi_standin.h"

#include <algorithm>
#include <cstdarg>

namespace {

// Answers VPI calls from one process-wide VpiStandin whose fields the test fills in. A test builds
// objects with make(), links them through their maps and through top, and the caller then walks
// them with vpi_iterate, vpi_scan, vpi_handle and vpi_get. A handle is simply the address of a
// StandinObj, so it is good until reset() empties the object store. The walking calls clear
// errorLevel on entry and raise it for an injected failure, so vpi_chk_error must be asked before
// the next such call.
VpiStandin& host() { return VpiStandin::get(); }

StandinObj* obj(vpiHandle h) { return reinterpret_cast<StandinObj*>(h); }
vpiHandle handle(StandinObj* o) { return reinterpret_cast<vpiHandle>(o); }

// The iterator is an ordinary object in the host's store with its own copy of the list and a
// position, so two walks over the same list do not disturb each other.
vpiHandle newIterator(const std::vector<StandinObj*>& items)
{
    if (items.empty())
        return nullptr;  // the standard's answer for "no objects"
    StandinObj* it = host().make(-1, "iterator");
    it->items = items;
    return handle(it);
}

const char* typeName(PLI_INT32 type)
{
    switch (type) {
    case vpiLongIntVar: return "vpiLongIntVar";
    case vpiShortIntVar: return "vpiShortIntVar";
    case vpiIntVar: return "vpiIntVar";
    case vpiByteVar: return "vpiByteVar";
    case vpiStringVar: return "vpiStringVar";
    case vpiBitVar: return "vpiBitVar";
    case vpiChandleVar: return "vpiChandleVar";
    case vpiRegArray: return "vpiRegArray";
    default: return "vpiUnknown";
    }
}

}  // namespace

VpiStandin& VpiStandin::get()
{
    static VpiStandin s;
    return s;
}

// The map holds raw FILE pointers, so the files are closed before it is cleared. Clearing objects
// ends the life of all handles given out so far, iterators included.
void VpiStandin::reset()
{
    for (auto& f : files)
        std::fclose(f.second);
    files.clear();
    objects.clear();
    top.clear();
    noTopIterator = failTopIterate = failRegister = failOpen = false;
    argv = {"standin"};
    printed.clear();
    callbacks.clear();
    released = 0;
    errorMessage = "injected error";
    errorLevel = 0;
    argvStore.clear();
}

// The deque keeps existing elements in place when it grows at the end, so pointers returned
// earlier stay good; a vector would move them.
StandinObj* VpiStandin::make(PLI_INT32 type, const std::string& name)
{
    StandinObj& o = objects.emplace_back();
    o.type = type;
    o.name = name;
    return &o;
}

void VpiStandin::fireEndOfCompile()
{
    // Walks a copy, because a callback may register another one and so reallocate callbacks. One
    // added during the run is not called in this round.
    const std::vector<s_cb_data> cbs = callbacks;
    for (s_cb_data cb : cbs)
        if (cb.reason == cbEndOfCompile && cb.cb_rtn != nullptr)
            cb.cb_rtn(&cb);
}

extern "C" {

vpiHandle vpi_register_cb(p_cb_data cb)
{
    host().errorLevel = 0;
    if (host().failRegister || cb == nullptr) {
        host().errorLevel = vpiError;
        return nullptr;
    }
    host().callbacks.push_back(*cb);
    return handle(host().make(-2, "callback"));
}

vpiHandle vpi_iterate(PLI_INT32 type, vpiHandle ref)
{
    VpiStandin& h = host();
    h.errorLevel = 0;
    if (ref == nullptr) {
        // Without a reference object only vpiInstance is answered. An injected failure returns
        // null with an error level, whereas noTopIterator returns null with none, so a caller can
        // be tested on telling the two apart.
        if (type != vpiInstance || h.failTopIterate) {
            h.errorLevel = vpiError;
            return nullptr;
        }
        return h.noTopIterator ? nullptr : newIterator(h.top);
    }
    StandinObj* o = obj(ref);
    if (o->failIterate.count(type)) {
        h.errorLevel = vpiError;
        return nullptr;
    }
    const auto it = o->lists.find(type);
    return it == o->lists.end() ? nullptr : newIterator(it->second);
}

vpiHandle vpi_scan(vpiHandle iterator)
{
    VpiStandin& h = host();
    h.errorLevel = 0;
    StandinObj* it = obj(iterator);
    // The end of the list is null with no error, and the iterator stays in the store; asking again
    // gives null again.
    if (it == nullptr || it->next >= it->items.size())
        return nullptr;
    StandinObj* o = it->items[it->next++];
    // The object is still returned along with the error, so a caller that looks only at the handle
    // would miss the failure.
    if (o->failWhenScanned)
        h.errorLevel = vpiError;
    return handle(o);
}

vpiHandle vpi_handle(PLI_INT32 type, vpiHandle ref)
{
    VpiStandin& h = host();
    h.errorLevel = 0;
    StandinObj* o = obj(ref);
    if (o == nullptr)
        return nullptr;
    if (o->failHandle.count(type)) {
        h.errorLevel = vpiError;
        return nullptr;
    }
    const auto it = o->relations.find(type);
    return it == o->relations.end() ? nullptr : handle(it->second);
}

PLI_INT32 vpi_get(PLI_INT32 property, vpiHandle object)
{
    host().errorLevel = 0;
    StandinObj* o = obj(object);
    if (o == nullptr)
        return 0;
    // The type comes from the object's own field, ahead of props; a property that was not set
    // reads as 0.
    if (property == vpiType)
        return o->type;
    const auto it = o->props.find(property);
    return it == o->props.end() ? 0 : it->second;
}

PLI_BYTE8* vpi_get_str(PLI_INT32 property, vpiHandle object)
{
    host().errorLevel = 0;
    StandinObj* o = obj(object);
    if (o == nullptr)
        return nullptr;
    if (property == vpiName)
        return o->name.data();
    // The names are string literals behind a non-const pointer, so the caller must not write to
    // the result.
    if (property == vpiType)
        return const_cast<PLI_BYTE8*>(typeName(o->type));
    return nullptr;
}

PLI_INT32 vpi_free_object(vpiHandle)
{
    ++host().released;
    return 1;
}

PLI_INT32 vpi_release_handle(vpiHandle)
{
    ++host().released;
    return 1;
}

PLI_INT32 vpi_chk_error(p_vpi_error_info info)
{
    VpiStandin& h = host();
    if (info != nullptr) {
        *info = s_vpi_error_info{};
        info->level = h.errorLevel;
        info->message = h.errorLevel ? h.errorMessage.data() : nullptr;
    }
    // Reading the error does not clear it: a second call gives the same answer.
    return h.errorLevel;
}

PLI_INT32 vpi_get_vlog_info(p_vpi_vlog_info info)
{
    VpiStandin& h = host();
    h.argvStore.clear();
    for (std::string& w : h.argv)
        h.argvStore.push_back(w.data());
    // The list ends in a null pointer that argc does not count: the default argv gives argc 1 and
    // two pointers. They point into argv itself, so changing argv makes them stale.
    h.argvStore.push_back(nullptr);
    info->argc = static_cast<PLI_INT32>(h.argv.size());
    info->argv = h.argvStore.data();
    static char product[] = "Standin";
    static char version[] = "1.0";
    info->product = product;
    info->version = version;
    return 1;
}

PLI_INT32 vpi_printf(const PLI_BYTE8* format, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the full length even when the text was cut, so the append is capped at the
    // 4095 characters that buf can hold.
    if (n > 0)
        host().printed.append(buf, std::min<std::size_t>(n, sizeof buf - 1));
    return n;
}

PLI_UINT32 vpi_mcd_open(const PLI_BYTE8* fileName)
{
    VpiStandin& h = host();
    if (h.failOpen)
        return 0;
    std::FILE* f = std::fopen(fileName, "w");
    if (f == nullptr)
        return 0;
    // Takes the lowest free single bit from 2 upwards: with 2 and 4 open the next file gets 8, and
    // once 2 is closed it is given out again.
    PLI_UINT32 bit = 2;
    while (h.files.count(bit))
        bit <<= 1;
    h.files[bit] = f;
    return bit;
}

PLI_UINT32 vpi_mcd_close(PLI_UINT32 mcd)
{
    VpiStandin& h = host();
    // The descriptor is looked up as a whole; an unknown one is handed back unchanged, and 0 means
    // closed.
    const auto it = h.files.find(mcd);
    if (it == h.files.end())
        return mcd;
    std::fclose(it->second);
    h.files.erase(it);
    return 0;
}

PLI_INT32 vpi_mcd_printf(PLI_UINT32 mcd, const PLI_BYTE8* format, ...)
{
    const auto it = host().files.find(mcd);
    if (it == host().files.end())
        return 0;
    va_list ap;
    va_start(ap, format);
    const int n = std::vfprintf(it->second, format, ap);
    va_end(ap);
    return n;
}

}  // extern "C"
