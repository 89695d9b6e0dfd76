// Aux ids reserved for this process.
#include "base/aux_reservation.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/install_root.h"
#include "base/nopool.h"

namespace {

struct Entry {
    AuxReservation r{};
    // The entry owns both resources. A command file stored in it later through the pointer from
    // aux_reservation_find is closed here, when aux_reservation_clear drops the entry.
    ~Entry()
    {
        if (r.commandFile)
            std::fclose(r.commandFile);
        nopool_free(r.path);
    }
};

std::vector<std::unique_ptr<Entry>>& entries()
{
    // Each entry has its own heap block, so the pointers aux_reservation_find returns stay valid
    // while the vector grows; they end with aux_reservation_clear.
    static std::vector<std::unique_ptr<Entry>> list;
    return list;
}

}  // namespace

char* aux_reservation_key(const char* libraryPath)
{
    if (!libraryPath)
        return nopool_strdup("");
    char* full = library_full_path_fn(libraryPath, kLibPathQuiet | kLibPathNoInfo, nopool_strdup);
    if (!full)
        full = nopool_strdup(libraryPath);
    // The resolved path and the fallback copy both pass through here, because aux_reservation_find
    // compares keys byte by byte with strcmp.
    for (char* p = full; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return full;
}

void aux_reservation_add(const char* libraryPath, int auxid)
{
    auto e = std::make_unique<Entry>();
    e->r.path = aux_reservation_key(libraryPath);
    e->r.auxid = auxid;
    entries().push_back(std::move(e));
}

AuxReservation* aux_reservation_find(const char* libraryPath)
{
    if (entries().empty() || !libraryPath)
        return nullptr;
    char* key = aux_reservation_key(libraryPath);
    AuxReservation* found = nullptr;
    for (auto& e : entries()) {
        if (std::strcmp(e->r.path, key) == 0) {
            found = &e->r;
            break;
        }
    }
    nopool_free(key);
    return found;
}

int aux_reservation_active() { return entries().empty() ? 0 : 1; }

void aux_reservation_clear() { entries().clear(); }
