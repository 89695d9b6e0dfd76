// Transaction types, counted maps, registries, colour schemes and subscripts in names.
#include "types/tr_types.h"

#include "base/nopool.h"
#include "types/tr_common.h"
#include "types/zvx_alloc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const kDefaults[7] = {"black", "white", "white", "#DDD", "#333", "#333", "#DDD"};

td_pair kStatePairs[] = {{"<Active>", 0}, {"<Undefined>", 1}, {"<Inactive>", 2}};

void* default_alloc(void* context, size_t size, tr_alloc_hook hook)
{
    return hook ? hook(context, size) : zvxAlloc(size);
}

void release(void* block, tr_free_hook hook)
{
    if (!block)
        return;
    if (hook)
        hook(block);
    else
        zvxFree(block);
}

void init_scheme(tr_color_scheme* s)
{
    for (int i = 0; i < 7; ++i) {
        dstrInit(&s->slot[i]);
        if (i > 0)
            dstrAppend(&s->slot[i], kDefaults[i]);
    }
}

}  // namespace

void* tr_mem_alloc(void* context, size_t size, const char*, int, tr_alloc_hook hook)
{
    return default_alloc(context, size, hook);
}

char* tr_mem_strdup(void* context, const char* text, const char*, int, tr_strdup_hook hook)
{
    return hook ? hook(context, text) : zvxStrdup(text);
}

void tr_mem_free(void* block, const char*, int, tr_free_hook hook) { release(block, hook); }

void td_init_tr_aggregate(type_desc* td, int kind, uint32_t count, td_member* members)
{
    std::memset(td, 0, sizeof *td);
    td->kind = static_cast<int16_t>(kind);
    int32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += members[i].type ? members[i].type->size : 0;
    td->size = sum;
    td->dir = 1;
    td->left.w[0] = td->left.w[1] = count;
    td->u.members = members;
    td->width = td_bit_width(td);
    td_layout_vhdl_record(td);
}

type_desc* td_new_tr_aggregate(int kind, uint32_t count, td_member* members, const char* file, int line,
                               tr_alloc_hook hook)
{
    auto* td = static_cast<type_desc*>(tr_mem_alloc(nullptr, sizeof(type_desc), file, line, hook));
    if (td)
        td_init_tr_aggregate(td, kind, count, members);
    return td;
}

void td_init_tr_enum(type_desc* td, td_pair* pairs, int32_t count)
{
    std::memset(td, 0, sizeof *td);
    td->kind = TD_TR_ENUM;
    td->size = 4;
    td->dir = 1;
    td->left.i = td->low.i = 0;
    td->right.i = td->high.i = count;
    td->u.p = pairs;
}

type_desc* td_builtin_tr_state()
{
    static type_desc t = [] {
        type_desc s{};
        s.kind = TD_TR_STATE;
        s.size = 1;
        s.dir = 1;
        s.right.i = s.high.i = 3;
        s.u.p = kStatePairs;
        return s;
    }();
    return &t;
}

const char* tr_state_name(int index)
{
    switch (index) {
    case 0: return "<Active>";
    case 1: return "<Undefined>";
    case 2: return "<Inactive>";
    default: return "<Corrupt>";
    }
}

type_desc* td_builtin_time64()
{
    static type_desc* t = nullptr;
    if (!t) {
        t = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
        if (t) {
            *t = *td_builtin_time();
            t->width = 64;
        }
    }
    return t;
}

type_desc* td_builtin_integer32()
{
    static type_desc* t = nullptr;
    if (!t) {
        t = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
        if (t) {
            *t = *td_builtin_integer();
            t->width = 32;
        }
    }
    return t;
}

type_desc* td_copy_tr_type(const type_desc* td, tr_alloc_hook alloc, tr_strdup_hook strdup_hook)
{
    if (!td)
        return nullptr;
    if (td->kind == TD_TR_STATE)
        return td_builtin_tr_state();
    bool aggregate = td->kind == TD_TR_ATTR || td->kind == TD_TR_ATTR_PRV || td->kind == TD_TR_FIBER ||
                     td->kind == TD_TR_STREAM || td->kind == TD_TR_STREAM_ARRAY;
    if (td->kind != TD_TR_ENUM && !aggregate)
        return const_cast<type_desc*>(td);
    auto* c = static_cast<type_desc*>(default_alloc(nullptr, sizeof(type_desc), alloc));
    if (!c)
        return nullptr;
    *c = *td;
    if (td->kind == TD_TR_ENUM) {
        int32_t n = td->right.i;
        auto* src = static_cast<const td_pair*>(td->u.p);
        td_pair* pairs = n > 0 ? static_cast<td_pair*>(
                                     default_alloc(nullptr, sizeof(td_pair) * static_cast<size_t>(n), alloc))
                               : nullptr;
        for (int32_t i = 0; i < n && pairs && src; ++i) {
            pairs[i].name = tr_mem_strdup(nullptr, src[i].name, __FILE__, __LINE__, strdup_hook);
            pairs[i].value = src[i].value;
        }
        c->u.p = pairs;
        return c;
    }
    uint32_t n = td_member_count(td);
    td_member* m =
        n ? static_cast<td_member*>(default_alloc(nullptr, sizeof(td_member) * n, alloc)) : nullptr;
    for (uint32_t i = 0; i < n && m; ++i) {
        const td_member& s = td->u.members[i];
        m[i].name = tr_mem_strdup(nullptr, s.name, __FILE__, __LINE__, strdup_hook);
        m[i].offset = s.offset;
        m[i].type = td_copy_tr_type(s.type, alloc, strdup_hook);
        m[i].flags = s.flags;
        m[i].aux = s.aux;
    }
    c->u.members = m;
    return c;
}

int tr_type_check_loggable(const type_desc* td, int* reason, const char** text)
{
    return tr_type_unloggable_reason(td, 0, reason, text);
}

// ---------------------------------------------------------------------------------------
// Counted maps
// ---------------------------------------------------------------------------------------
counted_map* counted_map_create(RBcompare_fn compare, tr_alloc_hook alloc, tr_free_hook release_hook)
{
    if (!compare)
        return nullptr;
    RBtree* tree = RBcreate(compare, nullptr, nullptr);
    if (!tree)
        return nullptr;
    auto* map = static_cast<counted_map*>(default_alloc(nullptr, sizeof(counted_map), alloc));
    if (!map) {
        RBdestroy(tree);
        return nullptr;
    }
    map->count = 0;
    map->tree = tree;
    map->release = release_hook;
    return map;
}

void counted_map_destroy(counted_map* map)
{
    if (!map)
        return;
    RBdestroy(map->tree);
    tr_free_hook hook = map->release;
    std::memset(map, 0, sizeof *map);
    release(map, hook);
}

void* counted_map_find(counted_map* map, const void* key) { return map ? RBfind(map->tree, key) : nullptr; }
void* counted_map_find_ge(counted_map* map, const void* key)
{
    return map ? RBfind_ge(map->tree, key) : nullptr;
}
void* counted_map_first(counted_map* map) { return map ? RBfirst(map->tree) : nullptr; }
void* counted_map_next(counted_map* map, const void* key)
{
    return map ? RBfind_next(map->tree, key) : nullptr;
}

void** counted_map_insert(counted_map* map, const void* key, void* item)
{
    void** slot = RBinsert(map->tree, key, item);
    if (!slot)
        ++map->count;
    return slot;
}

void* counted_map_remove(counted_map* map, const void* key)
{
    if (!map || !RBfind_node(map->tree, key) || RBfind_node(map->tree, key) == RBnil_node())
        return nullptr;
    void* item = RBdelete(map->tree, key);
    --map->count;
    return item;
}

void counted_map_foreach(counted_map* map, void (*visitor)(void* item, void* data), void* data)
{
    if (!map || !visitor)
        return;
    RBiter it;
    RBiter_init(&it, map->tree);
    while (void* item = RBiter_next(&it))
        visitor(item, data);
}

void counted_map_clear(counted_map* map, void (*visitor)(void* item, void* data), void* data)
{
    if (!map)
        return;
    if (visitor)
        RBclear_with(map->tree, visitor, data);
    else
        RBclear(map->tree);
    map->count = 0;
}

int32_t counted_map_count(const counted_map* map) { return map ? map->count : 0; }

// ---------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------
TrRegistry* tr_registry_create(tr_alloc_hook alloc, tr_strdup_hook copy, tr_free_hook free_hook,
                               void (*release_hook)(void*))
{
    auto* r = static_cast<TrRegistry*>(default_alloc(nullptr, sizeof(TrRegistry), alloc));
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof *r);
    r->next_id = 1;
    r->alloc = alloc;
    r->copy = copy;
    r->free = free_hook;
    r->release = release_hook;
    r->by_name = counted_map_create(tr_registry_compare_name, alloc, free_hook);
    r->by_id = r->by_name ? counted_map_create(tr_registry_compare_id, alloc, free_hook) : nullptr;
    if (!r->by_name || !r->by_id) {
        counted_map_destroy(r->by_name);
        std::memset(r, 0, sizeof *r);
        release(r, free_hook);
        return nullptr;
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Colour schemes
// ---------------------------------------------------------------------------------------
tr_color_scheme* tr_color_scheme_default()
{
    static tr_color_scheme* s = [] {
        static tr_color_scheme store;
        init_scheme(&store);
        return &store;
    }();
    return s;
}

tr_color_scheme* tr_color_scheme_new_default()
{
    auto* s = static_cast<tr_color_scheme*>(zvxAlloc(sizeof(tr_color_scheme)));
    if (s)
        init_scheme(s);
    return s;
}

tr_color_scheme* tr_color_scheme_new(const void* settings)
{
    tr_color_scheme* s = tr_color_scheme_new_default();
    if (s && settings)
        tr_color_scheme_copy_settings(settings, s);
    return s;
}

void tr_color_scheme_free(tr_color_scheme* scheme)
{
    if (!scheme || scheme == tr_color_scheme_default())
        return;
    for (int i = 0; i < 7; ++i)
        dstrFree(&scheme->slot[i]);
    std::memset(scheme, 0, sizeof *scheme);
    zvxFree(scheme);
}

const char* tr_color_scheme_get(tr_color_scheme* scheme, int slot)
{
    if (!scheme || slot < 0 || slot > 6)
        return nullptr;
    return dstrValue(&scheme->slot[slot]);
}

void tr_color_scheme_set(tr_color_scheme* scheme, int slot, const char* text)
{
    if (!scheme || slot < 0 || slot > 6 || scheme == tr_color_scheme_default())
        return;
    dstrClear(&scheme->slot[slot]);
    if (text)
        dstrAppend(&scheme->slot[slot], text);
}

int tr_color_is_default(int slot, const char* text)
{
    if (slot < 0 || slot > 6 || !text)
        return 0;
    return strcasecmp(text, kDefaults[slot]) == 0;
}

// ---------------------------------------------------------------------------------------
// Texts and subscripts
// ---------------------------------------------------------------------------------------
const char* int64_text(int64_t value)
{
    static char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    return buf;
}

char* name_base_before_index(const char* name)
{
    if (!name)
        return nullptr;
    const char* b = std::strchr(name, '[');
    if (!b || b == name)
        return nullptr;
    std::string base(name, static_cast<size_t>(b - name));
    return zvxStrdup(base.c_str());
}

int name_parse_indices(const char* name, int* count, int32_t** indices, const char** rest)
{
    if (count)
        *count = 0;
    if (indices)
        *indices = nullptr;
    if (rest)
        *rest = name;
    if (!name)
        return 0;
    const char* p = std::strchr(name, '[');
    if (!p)
        return 0;
    int32_t found[4];
    int n = 0;
    const char* after = p;
    while (n < 4) {
        const char* q = after;
        while (*q == ' ' || *q == '\t')
            ++q;
        if (*q != '[')
            break;
        int value = 0;
        char close = 0;
        int used = 0;
        if (std::sscanf(q, "[ %d %c%n", &value, &close, &used) != 2)
            break;
        if (value < 0 || close != ']')
            break;
        found[n++] = value;
        after = q + used;
    }
    if (n < 1)
        return 0;
    auto* out = static_cast<int32_t*>(zvxAlloc(sizeof(int32_t) * static_cast<size_t>(n)));
    if (!out)
        return 0;
    std::memcpy(out, found, sizeof(int32_t) * static_cast<size_t>(n));
    if (count)
        *count = n;
    if (indices)
        *indices = out;
    else
        zvxFree(out);
    if (rest)
        *rest = after;
    return 1;
}

int name_parse_indices_exact(const char* name, int* count, int32_t** indices)
{
    int n = 0;
    int32_t* idx = nullptr;
    const char* rest = nullptr;
    if (!name_parse_indices(name, &n, &idx, &rest)) {
        if (count)
            *count = 0;
        if (indices)
            *indices = nullptr;
        return 0;
    }
    if (rest && *rest) {
        zvxFree(idx);
        if (count)
            *count = 0;
        if (indices)
            *indices = nullptr;
        return 0;
    }
    if (count)
        *count = n;
    if (indices)
        *indices = idx;
    else
        zvxFree(idx);
    return 1;
}

const char* tr_stream_array_name(const char* name, const type_desc* td)
{
    static std::string text;
    text = name ? name : "";
    while (td && td->kind == TD_TR_STREAM_ARRAY) {
        text += "[" + std::to_string(td_member_count(td)) + "]";
        td = td_member_count(td) && td->u.members ? td->u.members[0].type : nullptr;
    }
    return text.c_str();
}
