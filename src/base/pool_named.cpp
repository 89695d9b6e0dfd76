// The shared named pools: one global handle each, created on first use.
#include "base/pool_named.h"

#include "base/pool_impl.h"

namespace {

Pool g_gbe = nullptr;

// Get, for a pool that the implementation makes itself.
Pool impl_get(Pool* handle, const char* name, int flags, int kind)
{
    if (*handle == nullptr) {
        Pool p = PoolCurrentImpl()->create(name, flags, kind);
        PoolListLink(p);
        if (PoolIsReal(p) && PoolIsReal(p->spare))
            PoolListLink(p->spare);
        *handle = p;
    }
    return *handle;
}

void impl_release(Pool* handle)
{
    if (*handle == nullptr)
        return;
    PoolUnlinkWithSpare(*handle);
    PoolCurrentImpl()->destroy(handle);
}

}  // namespace

Pool GbePoolGet()
{
    return impl_get(&g_gbe, "gbe pool", kPoolFlagSpare, 32);
}

uint64_t GbePoolBytesHeld()
{
    return PoolCurrentImpl()->query(GbePoolGet(), nullptr, 0);
}

void GbePoolRelease()
{
    impl_release(&g_gbe);
}

void PoolIdlSelectEntry(bool) {}

void PoolNamedForget()
{
    g_gbe = nullptr;
}
