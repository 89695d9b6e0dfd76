// Library-store services kept in the base services, and the table of the store's own.
#include "base/store_services.h"

#include <cstring>

#include "base/nopool.h"

namespace {

StoreServices g_services{};

}  // namespace

char* db_strdup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(nopool_malloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

void store_services_install(const StoreServices* services)
{
    g_services = services != nullptr ? *services : StoreServices{};
}

const StoreServices& store_services() { return g_services; }
