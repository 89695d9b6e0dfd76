// Segment 2 of a text-form database file: the reader loop.
//
// The reader builds the same scope and item templates as the token reader and hands
// them to the callback with the same reasons, so that a whole read and a streaming read
// see one database whatever the form of its file. Files of older versions are read by
// the rules of their version.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/locmap.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_item_fields.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_kind_fields.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_projstream.h"
#include "coverage/covrex_read_hint.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_text_tree.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_token_state.h"

namespace {

using namespace covrex_text_tree;

constexpr size_t TEMPLATE_SIZE =
    std::max({sizeof(covrexToggleScope), sizeof(covrexGroupScope), sizeof(covrexInstanceScope),
              sizeof(covrexDuScope), sizeof(covrexGenericScope), sizeof(covrexExprScope),
              sizeof(covrexExprTableScope), sizeof(covrexCovergroupScope), sizeof(covrexCoverinstanceScope),
              sizeof(covrexFsmScope), sizeof(covrexCoverpointScope), sizeof(covrexCrossScope),
              sizeof(covrexTransitionScope), sizeof(covrexBinGroupScope), sizeof(covrexCoverScope),
              sizeof(covrexAssertScope), sizeof(covrexBranchScope), sizeof(covrexContainerScope)});

covrexFileStream* streamOf(covrexT db) { return covrexi_db_stream(db); }

bool damaged(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    return !s || covrexi_file_damaged(s);
}

int fail(covrexT db)
{
    if (covrexFileStream* s = streamOf(db))
        covrexi_file_set_damaged(s);
    return -1;
}

// --- the older line forms: rules by the version of the file being read ---

int32_t fileVersion(covrexT db) { return db->dbVersion > 0 ? db->dbVersion : COVREX_FILE_VERSION; }

int fileMinor(covrexT db) { return fileVersion(db) % 10000; }

/// Versions whose flags words use the old layout of scope and cover flags.
bool oldFlagLayout(covrexT db) { return fileVersion(db) < 10020046; }

/// The announcement of an old assertion scope waits for its first bin (marker in the
/// level's firstFlags).
constexpr uint32_t DEFERRED_ASSERT = 0xA55E7;

/// Versions whose records hold no per-test vector lines.
bool withoutVectorLines(covrexT db)
{
    int32_t v = fileVersion(db);
    return v < 6040000 || (v >= 6040000 && v <= 6040025) || (v >= 6050000 && v <= 6050023);
}

struct Reader {
    covrexT db;
    covrexTokenState* st;
    covrexCBFuncT cb;
    void* ud;
    dstr line;
    std::string notes;                      ///< pending tag lines
    covrexAttrListHeader* attrs = nullptr;  ///< pending attributes of the next object
    struct Block {
        int32_t index;
        covrexAttrListHeader* attrs;
        std::string tags;
    };
    std::vector<Block> blocks;  ///< pending per-cover blocks
    int32_t testsRead = 0;      ///< test records of the tree (old files)
    uint8_t projecting = 0;     ///< the covergroup projection layer stands in front of cb
};

void deliver(Reader& r, int reason, covrexObjT obj, int index)
{
    if (r.st->skipDepth == 0)
        covrexi_projection_reader_check(r.db, reason, obj, &r.cb, &r.ud, &r.projecting);
    covrexi_read_deliver(r.st, r.cb, r.ud, r.db, reason, obj, index);
}

bool readLine(Reader& r) { return covrexi_read_text_line(r.db, &r.line) != 0; }

bool ints(Reader& r, int64_t* out, int n)
{
    if (!readLine(r))
        return false;
    const char* p = dstrValue(&r.line);
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        long long v = std::strtoll(p, &end, 10);
        if (end == p)
            return false;
        out[i] = v;
        p = end;
    }
    return true;
}

bool u64(Reader& r, uint64_t* out)
{
    if (!readLine(r))
        return false;
    char* end = nullptr;
    const char* p = dstrValue(&r.line);
    *out = std::strtoull(p, &end, 10);
    return end != p;
}

/// A text line as a pool copy; NULL for the empty line unless keepEmpty.
const char* textLine(Reader& r, bool* ok, bool keepEmpty = false)
{
    if (!readLine(r)) {
        *ok = false;
        return nullptr;
    }
    if (!keepEmpty && dstrLength(&r.line) == 0)
        return nullptr;
    return covrexi_strdup(r.db, dstrValue(&r.line));
}

covrexAttrValueT* readValue(Reader& r)
{
    CovrexTextSource src = covrexi_db_text_source(r.db);
    auto* value = static_cast<covrexAttrValueT*>(covrexi_alloc(r.db, sizeof(covrexAttrValueT)));
    if (covrexi_read_attr_value_text(r.db, &src, value) != 0)
        return nullptr;
    return value;
}

void append(covrexT db, covrexAttrListHeader** list, const char* key, covrexAttrValueT* value)
{
    if (!*list)
        *list = static_cast<covrexAttrListHeader*>(covrexi_alloc(db, sizeof(covrexAttrListHeader)));
    auto* e = static_cast<covrexAttrEntry*>(covrexi_alloc(db, sizeof(covrexAttrEntry)));
    e->key = covrexi_strdup(db, key);
    e->value = value;
    covrexAttrEntry** tail = &(*list)->first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
}

/// Keys of files before minor 15 (and 15..17 for one key) under their present names.
const char* renamedKey(covrexT db, const char* key)
{
    int minor = db->dbVersion > 0 ? db->dbVersion % 10000 : 52;
    if (minor < 15) {
        static const char* const table[][2] = {{"T", "#"},
                                               {"SAMPLES", "#SAMPLES#"},
                                               {"SECTION", "#SECTION#"},
                                               {"FECSTR", "#FECSTR#"},
                                               {"COV", "#COV#"}};
        for (const auto& row : table)
            if (std::strcmp(key, row[0]) == 0)
                return row[1];
    } else if (minor <= 17 && std::strcmp(key, "#MERGELEVEL#") == 0) {
        return "MERGELEVEL";
    }
    return key;
}

int readAttribute(Reader& r, bool database)
{
    covrexAttrValueT* value = readValue(r);
    bool ok = true;
    const char* key = value ? textLine(r, &ok, true) : nullptr;
    if (!value || !ok || !key)
        return fail(r.db);
    key = renamedKey(r.db, key);
    if (std::strcmp(key, TAINT_KEY) == 0)
        return 0;
    if (r.db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_note_attr_key(r.db, key);
    if (database) {
        auto* list = static_cast<covrexAttrListHeader*>(r.db->attrList);
        append(r.db, &list, key, value);
        r.db->attrList = list;
    } else {
        append(r.db, &r.attrs, key, value);
    }
    return 0;
}

std::string takeTagLines(Reader& r);

int readCoverBlock(Reader& r)
{
    int64_t v[2];
    if (!ints(r, v, 2) || v[1] < 0)
        return fail(r.db);
    Reader::Block b{static_cast<int32_t>(v[0]), nullptr, takeTagLines(r)};
    // The attributes are read as they come: a false count runs into the end of the data.
    for (int64_t i = 0; i < v[1]; ++i) {
        covrexAttrValueT* value = readValue(r);
        bool ok = true;
        const char* key = value ? textLine(r, &ok, true) : nullptr;
        if (!value || !ok || !key)
            return fail(r.db);
        key = renamedKey(r.db, key);
        if (r.db->mode == COVREX_MODE_IN_MEMORY)
            covrexi_note_attr_key(r.db, key);
        append(r.db, &b.attrs, key, value);
    }
    r.blocks.push_back(std::move(b));
    return 0;
}

/// The lines of one file-table entry: the name (expanded from minor 5 on), the directory
/// (from minor 12, expanded), the third text (from release 607 with minor 42).
bool readEntryLines(Reader& r, dstr* name, dstr* dir, std::string* third)
{
    covrexT db = r.db;
    if (!covrexi_read_text_line(db, name))
        return false;
    if (fileMinor(db) > 4)
        locmap_expand_dstr(name);
    if (fileMinor(db) >= 12) {
        if (!covrexi_read_text_line(db, dir))
            return false;
        locmap_expand_dstr(dir);
    }
    third->clear();
    if (fileVersion(db) / 10000 >= 607 && fileMinor(db) >= 42) {
        if (!covrexi_read_text_line(db, &r.line))
            return false;
        *third = dstrValue(&r.line);
    }
    return true;
}

/// One entry read and appended to table: false when its lines are missing.
bool readEntryInto(Reader& r, covrexFileTable* table)
{
    dstr name, dir;
    dstrInit(&name);
    dstrInit(&dir);
    std::string third;
    bool ok = readEntryLines(r, &name, &dir, &third);
    if (ok) {
        auto* e = static_cast<covrexFileEntry*>(covrexi_alloc(r.db, sizeof(covrexFileEntry)));
        covrexi_init_file_entry(r.db, e, dstrValue(&name), dstrLength(&dir) ? dstrValue(&dir) : nullptr,
                                third.empty() ? "0" : third.c_str(), nullptr, table->count);
        if (table->last)
            table->last->next = e;
        else
            table->first = e;
        table->last = e;
        ++table->count;
    }
    dstrFree(&name);
    dstrFree(&dir);
    return ok;
}

int readFileTable(Reader& r, bool forDatabase, covrexFileTable** out)
{
    covrexT db = r.db;
    int64_t v[2];
    if (out)
        *out = nullptr;
    if (!ints(r, v, 2))
        return fail(db);
    if (v[0] <= 0)
        return 0;  // nothing is added
    int32_t number = static_cast<int32_t>(v[1]);
    covrexFileTable* table = nullptr;
    if (forDatabase) {
        table = static_cast<covrexFileTable*>(db->fileTable);
        if (!table) {
            table = covrexi_new_file_table(db, covrexi_file_table_lookup(db, number) ? -1 : number);
            db->fileTable = table;
        }
    } else {
        table = covrexi_new_file_table(db, covrexi_file_table_lookup(db, number) ? -1 : number);
    }
    locmap_load();
    for (int64_t i = 0; i < v[0]; ++i)
        if (!readEntryInto(r, table))
            return fail(db);
    if (out)
        *out = table;
    return 0;
}

covrexReadLevel* pushLevel(Reader& r, covrexScope* tmpl)
{
    return covrexi_read_push_level(r.db, r.st, tmpl, TEMPLATE_SIZE);
}

/// The pending tag lines in the order of the object's list: this form writes them oldest
/// first (so that an older reader adding them one by one keeps the order), the token form
/// and every reader of a tag text keep the list's order, newest first.
std::string takeTagLines(Reader& r)
{
    std::string text;
    for (const std::string& tag : covrexi_tags_in_adding_order(r.notes.c_str()))
        text += tag + '\n';
    r.notes.clear();
    return text;
}

char* takeNotes(Reader& r)
{
    if (r.notes.empty())
        return nullptr;
    return covrexi_strdup(r.db, takeTagLines(r).c_str());
}

int readCompactScope(Reader& r, uint64_t type);

/// Reads over an expression tree in prefix order: 0 unary (operator, operand), 1 binary
/// (operator, two operands), 2 integer, 3 one text, 4 two texts, 5 a count and that many
/// trees; a kind above 5 stands alone. 0, or -1 at a line that does not fit.
int skipExpression(Reader& r)
{
    int64_t pending = 1;
    while (pending > 0) {
        --pending;
        int64_t kind = 0, value = 0;
        if (!ints(r, &kind, 1))
            return fail(r.db);
        switch (kind) {
        case 0:  // unary: operator, operand
        case 1:  // binary: operator, left, right
            if (!ints(r, &value, 1))
                return fail(r.db);
            pending += kind == 0 ? 1 : 2;
            break;
        case 2:  // integer
            if (!ints(r, &value, 1))
                return fail(r.db);
            break;
        case 3:  // name
        case 4:  // pair of names
            for (int64_t i = 0; i <= kind - 3; ++i)
                if (!readLine(r))
                    return fail(r.db);
            break;
        case 5:  // list: count, then the trees
            if (!ints(r, &value, 1) || value < 0 || value > INT32_MAX)
                return fail(r.db);
            pending += value;
            break;
        default:
            if (kind < 0)
                return fail(r.db);
            break;  // a kind above 5 stands alone
        }
    }
    return 0;
}

/// Instance, program, package and interface scopes: the types that name a design unit.
constexpr uint64_t INSTANCE_LIKE_WITH_DU = 0x2C0010;
/// The design-unit flag an instance does not take over from its unit in older files.
constexpr uint32_t COVREX_DU_ONLY_FLAG = 0x100;

/// Crosses of files before minor 7 keep their print-missing setting as the attribute
/// "COVREXKEY_CVC_NUMPRINTMISSING"; it becomes the cross's "PRINTMISSING" setting.
void takeOldPrintMissing(covrexT db, covrexAttrListHeader* list)
{
    static const char* const oldKey = "COVREXKEY_CVC_NUMPRINTMISSING";
    static const char* const newKey = "PRINTMISSING";
    covrexAttrEntry* found = nullptr;
    for (covrexAttrEntry* e = list ? list->first : nullptr; e; e = e->next)
        if (e->key && std::strcmp(e->key, oldKey) == 0)
            found = e;
    if (!found)
        return;
    // A setting under the present key gives way to the old one.
    for (covrexAttrEntry** at = &list->first; *at;) {
        covrexAttrEntry* e = *at;
        if (e != found && e->key && std::strcmp(e->key, newKey) == 0) {
            *at = e->next;
            if (list->cursor == e)
                list->cursor = nullptr;
            continue;
        }
        at = &e->next;
    }
    found->key = covrexi_strdup(db, newKey);
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_note_attr_key(db, newKey);
}

/// The fields of the kind after the head (covrex_kind_fields.h), by the rules of the
/// file's version: the number line, the texts, the name lists, the specials.
int readTail(Reader& r, covrexScope* t, const CovrexKindLayout& layout)
{
    covrexT db = r.db;
    const int32_t version = fileVersion(db);
    const int minor = fileMinor(db);
    for (const CovrexKindField& f : layout.fields)
        if (covrexi_field_is_number(f) && f.tokenOnly)
            covrexi_field_set_number(t, f, f.dflt);
    const std::vector<const CovrexKindField*> numbers = covrexi_field_text_line(layout);
    bool lineHeld = false;
    for (const CovrexKindField* f : numbers)
        lineHeld =
            lineHeld || covrexi_field_in_file(*f, version, minor) || f->since == CovrexSince::VersionShort;
    if (lineHeld && !readLine(r))
        return fail(db);
    const char* p = dstrValue(&r.line);
    std::vector<std::pair<const CovrexKindField*, int64_t>> counts;
    for (const CovrexKindField* f : numbers) {
        int64_t v = f->oldValue;
        const bool held = covrexi_field_in_file(*f, version, minor);
        if (held || f->since == CovrexSince::VersionShort) {
            char* end = nullptr;
            long long x = std::strtoll(p, &end, 10);
            if (end != p) {
                v = x;
                p = end;
            } else if (held) {
                return fail(db);
            }
        }
        if (f->type == CovrexFieldType::Names) {
            if (v < 0)
                return fail(db);
            counts.emplace_back(f, v);
        } else {
            covrexi_field_set_number(t, *f, v);
        }
    }
    bool ok = true;
    for (const CovrexKindField& f : layout.fields) {
        if (f.type != CovrexFieldType::Text || !covrexi_field_in_file(f, version, minor))
            continue;
        const char* text = textLine(r, &ok);
        if (text && *f.nullText && std::strcmp(text, f.nullText) == 0)
            text = nullptr;
        *covrexi_field_text(t, f) = const_cast<char*>(text);
    }
    for (const auto& [f, n] : counts) {
        // Collected as they arrive: a false count runs into the end of the data.
        std::vector<char*> names;
        for (int64_t i = 0; i < n && ok; ++i)
            names.push_back(const_cast<char*>(textLine(r, &ok, true)));
        if (!ok)
            return fail(db);
        covrexi_field_set_names(db, t, *f, names);
    }
    int64_t v[1];
    for (const CovrexKindField& f : layout.fields) {
        switch (f.special) {
        case CovrexSpecial::DuName: static_cast<covrexInstanceScope*>(t)->duName = textLine(r, &ok); break;
        case CovrexSpecial::AltDuName:
            if (t->flags & COVREX_SCOPE_ALT_DU)
                (void)textLine(r, &ok);
            break;
        case CovrexSpecial::FsmTable:
            if (!ints(r, v, 1) || v[0] < 0)
                return fail(db);
            if (v[0] > 0) {
                // The packed state table: its length line, then the bytes (the core keeps none).
                if (!ints(r, v, 1) || v[0] < 0 || !covrexi_get_raw_block(db, v[0]))
                    return fail(db);
            }
            break;
        case CovrexSpecial::CrossExpr:
            if (version >= 6050031) {
                if (!ints(r, v, 1))
                    return fail(db);
                // The cross's expression: read over (the database keeps none).
                if (v[0] != 0 && skipExpression(r) != 0)
                    return -1;
            }
            break;
        case CovrexSpecial::None: break;
        }
    }
    return ok ? 0 : fail(db);
}

int readScope(Reader& r, bool du)
{
    covrexT db = r.db;
    uint64_t type = 0;
    if (!u64(r, &type))
        return fail(db);
    if (db->dbVersion > 0 && db->dbVersion < 10020046) {
        if (type == 0x80000000u)
            type = COVREX_GROUP;
        else if (type == COVREX_BINGROUP_1)
            type = COVREX_TRANSITION;
    }
    if (!hasTextRecord(type) || (du != (covrexi_is_du_type(type) != 0)))
        return fail(db);
    if (type == COVREX_TOGGLE || type == COVREX_GROUP)
        return readCompactScope(r, type);
    auto* t = static_cast<covrexScope*>(covrexi_alloc(db, TEMPLATE_SIZE));
    t->type = type;
    auto* s = static_cast<covrexFullScope*>(t);
    int64_t v[7];
    bool ok = true;
    if (!ints(r, v, 7))
        return fail(db);
    s->fileTableId = static_cast<int32_t>(v[0]);
    s->fileIndex = static_cast<int32_t>(v[1]);
    s->lineWord = static_cast<uint32_t>(v[2]);
    s->token = static_cast<uint16_t>(v[3]);
    t->flags = static_cast<uint32_t>(v[4]);
    s->weight = static_cast<int32_t>(v[5]);
    s->language = static_cast<int32_t>(v[6]);
    int minor = fileMinor(db);
    if (minor < 9 && (s->weight < 0 || (type == COVREX_ASSERT && s->weight < 1)))
        s->weight = 1;
    if (oldFlagLayout(db))
        t->flags = covrexi_map_old_scope_flags(type, t->flags);
    if (db->dbVersion <= 0 || db->dbVersion > 6060031) {
        if (!ints(r, v, 1))
            return fail(db);
        s->reserved2 = static_cast<uint16_t>(v[0]);
    }
    t->name = const_cast<char*>(textLine(r, &ok, true));
    covrexFileTable* own = nullptr;
    if (!ok || readFileTable(r, false, &own) != 0)
        return fail(db);
    s->ownFileTable = own;
    t->attrs = r.attrs;
    r.attrs = nullptr;
    t->tags = takeNotes(r);
    // Files before 6040020 keep the table fields with every expression and condition scope.
    const bool exprTable = covrexi_is_expr_table(t) || fileVersion(db) < 6040020;
    if (readTail(r, t, covrexi_scope_layout(type, exprTable)) != 0)
        return -1;
    if (type == COVREX_CROSS && minor < 7)
        takeOldPrintMissing(db, static_cast<covrexAttrListHeader*>(t->attrs));
    if (!du && minor < 22 && (type & INSTANCE_LIKE_WITH_DU)) {
        // Older files keep some instance settings on the design unit only.
        const char* duName = static_cast<covrexInstanceScope*>(t)->duName;
        if (const covrexScope* d = duName ? covrexi_lookup_du(db, duName) : nullptr)
            t->flags |= d->flags & ~COVREX_DU_ONLY_FLAG;
    }
    covrexReadLevel* level = pushLevel(r, t);
    if (type == COVREX_ASSERT && oldFlagLayout(db)) {
        // Announced with its first bin, whose flags may mark the assertion.
        level->firstFlags = DEFERRED_ASSERT;
        return 0;
    }
    covrexScope* before = db->currentScope;
    deliver(r, du ? COVREX_REASON_DU : COVREX_REASON_SCOPE, t, -1);
    covrexScope* built = db->currentScope;
    if (db->mode == COVREX_MODE_IN_MEMORY && built && built != before && built->type == type &&
        (type == COVREX_INSTANCE || type == COVREX_PROGRAM || type == COVREX_PACKAGE ||
         type == COVREX_INTERFACE)) {
        auto* inst = static_cast<covrexInstanceScope*>(built);
        const char* duName = static_cast<covrexInstanceScope*>(t)->duName;
        inst->duName = nullptr;
        if (!inst->du && duName) {
            covrexScope* d = covrexi_lookup_du(db, duName);
            covrexi_bind_instance(db, built, d ? d : covrexi_dummy_du(db));
        }
    }
    return 0;
}

int readDu(Reader& r)
{
    int rc = readScope(r, true);
    return rc;
}

int readVector(Reader& r, covrexItemTemplate& it)
{
    int64_t n = 0;
    if (!ints(r, &n, 1) || n < 0 || n > INT32_MAX)
        return fail(r.db);
    if (covrexi_token_lossless(r.db)) {
        uint64_t key = 0;
        if (!u64(r, &key))
            return fail(r.db);
        std::memcpy(&it.testData, &key, sizeof key);
        return 0;
    }
    if (n == 0)
        return 0;
    // The bytes are collected as they arrive: a false length runs into the end of the data.
    uint8_t* bytes = covrexi_get_raw_block(r.db, n);
    if (!bytes)
        return fail(r.db);
    auto* block = static_cast<uint8_t*>(covrexi_alloc(r.db, sizeof(int32_t) + static_cast<size_t>(n)));
    int32_t length = static_cast<int32_t>(n);
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + sizeof length, bytes, static_cast<size_t>(n));
    it.testData = block;
    return 0;
}

/// Files without vector lines keep an item's per-test vector as its attribute "#" (a
/// memory block): it is taken out of the attributes and becomes the vector.
void takeVectorAttribute(covrexT db, covrexAttrListHeader* list, covrexItemTemplate& it)
{
    covrexAttrEntry** at = list ? &list->first : nullptr;
    for (; at && *at; at = &(*at)->next) {
        covrexAttrEntry* e = *at;
        if (!e->key || std::strcmp(e->key, "#") != 0 || !e->value)
            continue;
        if (e->value->type == COVREX_ATTR_MEMBLK && e->value->u.mvalue.size >= 0) {
            int32_t n = e->value->u.mvalue.size;
            auto* block = static_cast<uint8_t*>(covrexi_alloc(db, sizeof(int32_t) + static_cast<size_t>(n)));
            std::memcpy(block, &n, sizeof n);
            if (n > 0 && e->value->u.mvalue.value)
                std::memcpy(block + sizeof n, e->value->u.mvalue.value, static_cast<size_t>(n));
            it.testData = block;
        }
        // A value of another kind gives no vector; either way it is not an attribute.
        *at = e->next;
        if (list->cursor == e)
            list->cursor = nullptr;
        return;
    }
}

/// A user item's count, or its vector: the bit length, then the bytes.
int readUserCount(Reader& r, covrexItemTemplate& it)
{
    int64_t v = 0;
    if (!(it.data.flags & COVREX_FLAG_IS_VECTOR)) {
        if (!ints(r, &v, 1))
            return fail(r.db);
        it.data.data.int64 = static_cast<uint64_t>(v);
        return 0;
    }
    if (!ints(r, &v, 1) || v < 0 || v > INT32_MAX - 8)
        return fail(r.db);
    it.data.bitlen = static_cast<int32_t>(v);
    it.data.data.bytevector = covrexi_get_raw_block(r.db, v / 8 + 1);
    return it.data.data.bytevector ? 0 : fail(r.db);
}

/// The fields of an item of a described kind (after its vector), by the rules of the
/// file's version.
int readFields(Reader& r, uint64_t type, covrexItemTemplate& it, bool* ok)
{
    covrexT db = r.db;
    const CovrexItemLayout* layout = covrexi_item_layout(type);
    if (!layout || !layout->written)
        return fail(db);
    int32_t version = fileVersion(db);
    int64_t values[COVREX_ITEM_MAX_FIELDS] = {};
    const char* texts[COVREX_ITEM_MAX_FIELDS] = {};
    uint32_t held = 0;
    bool special = false;
    for (int n = 0, lines = covrexi_item_text_lines(*layout); n < lines; ++n) {
        const CovrexItemField* rows[COVREX_ITEM_MAX_FIELDS];
        int count = covrexi_item_text_line(*layout, n, rows, COVREX_ITEM_MAX_FIELDS);
        if (count == 0 || version < rows[0]->sinceVersion)
            continue;
        if (rows[0]->type == CovrexItemFieldType::Special) {
            special = true;
            continue;
        }
        int64_t v[COVREX_ITEM_MAX_FIELDS];
        if (rows[0]->type != CovrexItemFieldType::Text && !ints(r, v, count))
            return fail(db);
        for (int i = 0; i < count; ++i) {
            size_t row = static_cast<size_t>(rows[i] - layout->fields.data());
            held |= 1u << row;
            if (rows[i]->type == CovrexItemFieldType::Text)
                texts[row] = textLine(r, ok, true);
            else if (rows[i]->textUnsigned)
                values[row] = static_cast<uint32_t>(v[i]);
            else
                values[row] = v[i];
            if (rows[i]->oldFlags != CovrexOldFlags::None && fileMinor(db) < 8)
                values[row] = covrexi_item_old_flags(*rows[i], type, static_cast<uint32_t>(values[row]));
        }
    }
    covrexi_item_store(*layout, values, texts, held, it);
    return special ? readUserCount(r, it) : 0;
}

void takeBlock(Reader& r, int32_t index);

int readCover(Reader& r)
{
    covrexT db = r.db;
    covrexReadLevel* level = r.st->top;
    if (!level || !level->tmpl)
        return fail(db);
    covrexScope* scope = level->tmpl;
    covrexItemTemplate& it = r.st->item;
    it = covrexItemTemplate{};
    it.data.goal = 1;
    it.data.weight = 1;
    it.data.limit = -1;
    it.src = covrexSourceInfoT{{0, -1}, 0, 0};
    bool ok = true;
    int64_t v[8];
    uint64_t type = 0;
    uint64_t family = scope->type;
    bool cvgScope = family == COVREX_COVERGROUP || family == COVREX_COVERINSTANCE ||
                    family == COVREX_COVERPOINT || family == COVREX_CROSS ||
                    (covrexi_type_high(family) & 0x27) != 0;
    int minor = fileMinor(db);
    int32_t version = fileVersion(db);
    if (!u64(r, &type))
        return fail(db);
    bool cvg = false;
    if (cvgScope && minor >= 40) {
        if (type > 15)
            return fail(db);
        type = covrexi_map_old_cover_flags(static_cast<uint32_t>(type));
        cvg = true;
    } else if (type & (COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN)) {
        cvg = true;
    }
    // Some old versions keep no vector lines (their vector, when any, is an attribute).
    if (!withoutVectorLines(db) && readVector(r, it) != 0)
        return -1;
    if (cvg) {
        it.name = textLine(r, &ok, true);
        const char* value = textLine(r, &ok, true);
        it.text = value;
        if (version >= 6060036) {
            if (!ints(r, v, 6))
                return fail(db);
            it.data.flags = static_cast<uint32_t>(v[0]);
            it.src.filehandle.tableid = static_cast<int32_t>(v[1]);
            it.src.filehandle.fileindex = static_cast<int32_t>(v[2]);
            it.src.line = static_cast<int32_t>(v[3]);
            it.data.data.int64 = static_cast<uint64_t>(v[4]);
            it.data.goal = static_cast<int32_t>(v[5]);
        } else {
            // Older: no goal; before minor 7 no flag word either.
            int n = minor < 7 ? 4 : 5;
            if (!ints(r, v, n))
                return fail(db);
            const int64_t* w = v;
            if (n == 5) {
                it.data.flags = static_cast<uint32_t>(v[0]);
                ++w;
            }
            it.src.filehandle.tableid = static_cast<int32_t>(w[0]);
            it.src.filehandle.fileindex = static_cast<int32_t>(w[1]);
            it.src.line = static_cast<int32_t>(w[2]);
            it.data.data.int64 = static_cast<uint64_t>(w[3]);
        }
        if (version > 6040026 && version < 6050031) {
            if (!ints(r, v, 3))
                return fail(db);
        } else if (minor >= 13) {
            if (!ints(r, v, 2))
                return fail(db);
        } else {
            v[0] = v[1] = 0;
        }
        it.fileValues[0] = static_cast<int32_t>(v[0]);
        it.fileValues[1] = static_cast<int32_t>(v[1] & 0xffffffff);
        it.fileValues[2] = static_cast<int32_t>(v[1] >> 32);
        if (minor < 8)
            it.data.flags |= 2;
    } else if (readFields(r, type, it, &ok) != 0) {
        return -1;
    }
    if (!ok)
        return fail(db);
    if (level->firstFlags == DEFERRED_ASSERT && !level->haveFirst) {
        if (it.data.flags & 0x800)
            scope->flags |= 0x10000000;
        level->haveFirst = 1;
        deliver(r, COVREX_REASON_SCOPE, scope, -1);
    }
    if (oldFlagLayout(db))
        covrexi_convert_old_cover_flags(&it.data.flags, static_cast<uint32_t>(type),
                                        static_cast<uint32_t>(type >> 32));
    it.data.type = type;
    // The pending per-cover block of this index becomes the item's attributes and tags.
    takeBlock(r, level->itemCount);
    if (withoutVectorLines(db))
        takeVectorAttribute(db, r.st->pendingSide.attrs, it);
    r.st->slot = covrexCurrentItem{type, &it, level->itemCount, scope};
    db->currentItem = &r.st->slot;
    deliver(r, COVREX_REASON_CVBIN, scope, level->itemCount);
    db->currentItem = nullptr;
    r.st->pendingValid = 0;
    ++level->itemCount;
    return 0;
}

int readScopeEnd(Reader& r);
void deliverItem(Reader& r, covrexReadLevel* level, uint64_t type);

// --- groups of bit toggles that leave out bits (scope flag 0x4000000) ---

constexpr uint32_t COMPACTED_GROUP = 0x4000000;
/// More missing bits than this in one gap is damage, not a vector.
constexpr int64_t MAX_FILLED_BITS = int64_t{1} << 20;

covrexReadLevel* compactedGroup(Reader& r)
{
    covrexReadLevel* l = r.st->top;
    return l && l->tmpl && l->tmpl->type == COVREX_GROUP && (l->tmpl->flags & COMPACTED_GROUP) && l->hasRange
               ? l
               : nullptr;
}

/// The toggle of a left-out bit: its scope, its bins (all counts 0), its end.
void fillBit(Reader& r, int64_t bit, uint8_t kind)
{
    covrexT db = r.db;
    auto* t = static_cast<covrexToggleScope*>(covrexi_alloc(db, TEMPLATE_SIZE));
    t->type = COVREX_TOGGLE;
    t->name = covrexi_strdup(db, std::to_string(bit).c_str());
    t->toggleKind = kind;
    t->countWidth = 1;
    if (kind == COVREX_TOGGLE_SCALAR || kind == COVREX_TOGGLE_SCALAR_EXT) {
        // Its canonical name is its own path.
        t->flags |= TOGGLE_DERIVED;
        t->canonName = covrexi_read_canonical_name(db, r.st, t->name, "-", 0, true);
    }
    // A produced bit holds nothing: under the merge hint it is left out like a written one.
    const int32_t zero[6] = {0, 0, 0, 0, 0, 0};
    if (covrexi_hint_drops_fixed_toggle(db, covrexFixedToggleRead{t, zero, 0, false})) {
        covrexi_free_sized(db, t, TEMPLATE_SIZE);
        return;
    }
    covrexReadLevel* level = pushLevel(r, t);
    level->haveFirst = 1;
    deliver(r, COVREX_REASON_SCOPE, t, -1);
    for (int i = 0; i < covrexi_toggle_fixed_bins(kind); ++i) {
        covrexItemTemplate& it = r.st->item;
        it = covrexItemTemplate{};
        it.data.flags = 1;
        it.data.goal = 1;
        it.data.weight = 1;
        it.name = covrexi_toggle_bin_name(kind, i);
        it.intValue = i;
        it.src = covrexSourceInfoT{{-1, -1}, 0, -1};
        r.st->pendingSide = covrexSideRecord{};
        r.st->pendingValid = 1;
        deliverItem(r, level, COVREX_TOGGLEBIN);
    }
    readScopeEnd(r);
}

/// Produces the bits strictly between from and to (to included when inclusive), in the
/// group's direction: 0, or -1 for a gap no vector has.
int fillBits(Reader& r, covrexReadLevel* g, int64_t from, int64_t to, bool inclusive)
{
    int64_t step = g->ascending ? 1 : -1;
    int64_t count = (to - from) * step - (inclusive ? 0 : 1);
    if (count <= 0)
        return 0;
    if (count > MAX_FILLED_BITS)
        return fail(r.db);
    for (int64_t b = from + step, n = 0; n < count; b += step, ++n)
        fillBit(r, b, g->firstKind);
    return 0;
}

/// Toggle and group scopes: "%d %d" (source given, flags), the source, the name, then the
/// toggle row (kind, flags, canonical name) or the group row (group flags, flags, ranges).
int readCompactScope(Reader& r, uint64_t type)
{
    covrexT db = r.db;
    auto* t = static_cast<covrexScope*>(covrexi_alloc(db, TEMPLATE_SIZE));
    t->type = type;
    int64_t v[4];
    bool ok = true;
    // Files of 6060032 and before hold no line here; a lone first number keeps the flags.
    int64_t head[2] = {0, 0};
    if (fileVersion(db) > 6060032) {
        if (!ints(r, v, 1))
            return fail(db);
        head[0] = v[0];
        const char* p = dstrValue(&r.line);
        char* end = nullptr;
        std::strtoll(p, &end, 10);
        if (end && *end)
            head[1] = std::strtoll(end, nullptr, 10);
    }
    t->flags = static_cast<uint32_t>(head[1]);
    if (oldFlagLayout(db))
        t->flags = covrexi_map_old_scope_flags(type, t->flags);
    covrexSourceInfoT* src = nullptr;
    if (head[0]) {
        if (!ints(r, v, 4))
            return fail(db);
        src = static_cast<covrexSourceInfoT*>(covrexi_alloc(db, sizeof(covrexSourceInfoT)));
        src->filehandle.tableid = static_cast<int32_t>(v[0]);
        src->filehandle.fileindex = static_cast<int32_t>(v[1]);
        src->line = static_cast<int32_t>(v[2]);
        src->token = static_cast<int32_t>(v[3] & 0xffff);
    }
    t->name = const_cast<char*>(textLine(r, &ok, true));
    if (!ok)
        return fail(db);
    t->attrs = r.attrs;
    r.attrs = nullptr;
    t->tags = takeNotes(r);
    if (type == COVREX_GROUP) {
        auto* g = static_cast<covrexGroupScope*>(t);
        g->src = src;
        if (!ints(r, v, 2))
            return fail(db);
        g->groupFlags = static_cast<uint16_t>(v[0]);
        g->flags = static_cast<uint32_t>(v[1]);
        std::vector<int32_t> ranges;
        if (g->groupFlags & COVREX_GROUP_ORDERED) {
            if (!ints(r, v, 1) || v[0] < 0)
                return fail(db);
            // Ranges are collected as they arrive: a false count runs into the end.
            int64_t n = v[0];
            for (int64_t i = 0; i < n; ++i) {
                if (!ints(r, v, 2))
                    return fail(db);
                ranges.push_back(static_cast<int32_t>(v[0]));
                ranges.push_back(static_cast<int32_t>(v[1]));
            }
        }
        g->rangeCount = static_cast<int32_t>(ranges.size() / 2);
        if (!ranges.empty()) {
            g->ranges = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * ranges.size()));
            std::copy(ranges.begin(), ranges.end(), g->ranges);
        }
        covrexReadLevel* level = pushLevel(r, g);
        level->groupKind = g->groupFlags;
        if (ranges.size() >= 2) {
            // Ascending when the second bound is not below the first.
            level->hasRange = 1;
            level->rangeFrom = ranges[0];
            level->rangeTo = ranges[1];
            level->ascending = ranges[1] >= ranges[0] ? 1 : 0;
        }
        deliver(r, COVREX_REASON_SCOPE, g, -1);
        return 0;
    }
    auto* tg = static_cast<covrexToggleScope*>(t);
    tg->src = src;
    if (!ints(r, v, 2) || !(v[0] <= 1 || (v[0] >= 4 && v[0] <= 8)) || v[0] < 0)
        return fail(db);
    tg->toggleKind = static_cast<uint8_t>(v[0]);
    tg->flags = static_cast<uint32_t>(v[1]);
    tg->countWidth = 1;
    const char* canon = textLine(r, &ok, true);
    if (!ok)
        return fail(db);
    bool derived = (tg->flags & TOGGLE_DERIVED) != 0;
    int64_t levels = -1;
    if (!derived && canon && *canon) {
        if (!ints(r, &levels, 1) || levels < 0)
            return fail(db);
    }
    if (derived || levels >= 0)
        tg->canonName = covrexi_read_canonical_name(db, r.st, tg->name, levels >= 0 ? canon : "-",
                                                    levels < 0 ? 0 : static_cast<int>(levels), derived);
    if (covrexReadLevel* g = compactedGroup(r)) {
        // A bit toggle after a gap: the left-out bits come first.
        char* end = nullptr;
        long long bit = tg->name ? std::strtoll(tg->name, &end, 10) : 0;
        if (tg->name && end != tg->name && *end == '\0') {
            if (g->lastIndex != INT32_MIN && fillBits(r, g, g->lastIndex, bit, false) != 0)
                return -1;
            g->lastIndex = static_cast<int32_t>(bit);
            g->firstKind = tg->toggleKind;
        }
    }
    covrexReadLevel* level = pushLevel(r, tg);
    // A fixed toggle is announced with its bins (their record gives the count width).
    if (covrexi_toggle_fixed_bins(tg->toggleKind) == 0) {
        level->haveFirst = 1;
        deliver(r, COVREX_REASON_SCOPE, tg, -1);
    }
    return 0;
}

/// Reads the pending side record of item index (its "-5" block) into pendingSide.
void takeBlock(Reader& r, int32_t index)
{
    covrexSideRecord side{};
    std::string tags;
    for (auto b = r.blocks.begin(); b != r.blocks.end(); ++b) {
        if (b->index == index) {
            side.attrs = b->attrs;
            tags = b->tags;
            r.blocks.erase(b);
            break;
        }
    }
    if (!tags.empty())
        side.tagText = covrexi_strdup(r.db, tags.c_str());
    r.st->pendingSide = side;
    r.st->pendingValid = 1;
}

void deliverItem(Reader& r, covrexReadLevel* level, uint64_t type)
{
    covrexItemTemplate& it = r.st->item;
    it.data.type = type;
    r.st->slot = covrexCurrentItem{type, &it, level->itemCount, level->tmpl};
    r.db->currentItem = &r.st->slot;
    deliver(r, COVREX_REASON_CVBIN, level->tmpl, level->itemCount);
    r.db->currentItem = nullptr;
    r.st->pendingValid = 0;
    ++level->itemCount;
}

/// 1 when a per-cover block (attributes, notes) waits for one of the first bins.
bool binBlocksPending(const Reader& r, int bins)
{
    for (const Reader::Block& b : r.blocks)
        if (b.index < bins)
            return true;
    return false;
}

/// A toggle-bin record; width is the number its first line held.
int readToggleBins(Reader& r, int64_t width)
{
    covrexT db = r.db;
    covrexReadLevel* level = r.st->top;
    auto* t = static_cast<covrexToggleScope*>(level->tmpl);
    int bins = covrexi_toggle_fixed_bins(t->toggleKind);
    int64_t v[5];
    bool ok = true;
    if (width < 0 || width > 255)
        return fail(db);
    t->countWidth = static_cast<uint8_t>(width);
    // Older files hold no vector lines: a bin's vector is its attribute "#".
    const bool oldForm = withoutVectorLines(db);
    if (bins > 0) {
        int64_t n = 0;
        if (!oldForm && (!ints(r, &n, 1) || (n != 0 && n != bins)))
            return fail(db);
        // One vector (or key into the lossless merge data) per bin, kept by the bin.
        const void* binVectors[6] = {};
        for (int64_t i = 0; i < n; ++i) {
            covrexItemTemplate scratch{};
            if (readVector(r, scratch) != 0)
                return -1;
            binVectors[i] = scratch.testData;
        }
        int32_t counts[6] = {0, 0, 0, 0, 0, 0};
        if (bins == 2) {
            if (!ints(r, v, 1))
                return fail(db);
            counts[0] = static_cast<int32_t>(v[0]);
            if (!ints(r, v, 1))
                return fail(db);
            counts[1] = static_cast<int32_t>(v[0]);
        } else {
            if (!ints(r, v, 1))
                return fail(db);
            counts[0] = static_cast<int32_t>(v[0]);
            if (!ints(r, v, 5))
                return fail(db);
            for (int i = 0; i < 5; ++i)
                counts[i + 1] = static_cast<int32_t>(v[i]);
        }
        // The packed flag word: five flag bits per bin, bin 0 lowest.
        if (!ints(r, v, 1))
            return fail(db);
        const uint32_t packed = static_cast<uint32_t>(v[0]);
        if (level->haveFirst)
            return fail(db);  // one bin record per fixed toggle
        level->haveFirst = 1;
        // Vectors, keys and per-bin blocks (an old file's "#" attribute is one) all count.
        const covrexFixedToggleRead seen{t, counts, packed, n > 0 || binBlocksPending(r, bins)};
        if (covrexi_hint_drops_fixed_toggle(db, seen)) {
            // Nothing of it is delivered: not the scope, its bins or its end.
            level->skipping = COVREX_LEVEL_DROPPED;
            return 0;
        }
        deliver(r, COVREX_REASON_SCOPE, t, -1);
        for (int i = 0; i < bins; ++i) {
            covrexItemTemplate& it = r.st->item;
            it = covrexItemTemplate{};
            it.data.flags = static_cast<uint32_t>(width ? width : 1) |
                            covrexi_toggle_code_flags((packed >> (5 * i)) & 0x1f);
            it.data.data.int64 = static_cast<uint64_t>(counts[i] < 0 ? 0 : counts[i]);
            it.data.goal = 1;
            it.data.weight = 1;
            it.name = covrexi_toggle_bin_name(t->toggleKind, i);
            it.intValue = i;
            it.src = covrexSourceInfoT{{-1, -1}, 0, -1};
            it.testData = binVectors[i];
            takeBlock(r, level->itemCount);
            if (oldForm)
                takeVectorAttribute(db, r.st->pendingSide.attrs, it);
            deliverItem(r, level, COVREX_TOGGLEBIN);
        }
        return 0;
    }
    covrexItemTemplate& it = r.st->item;
    it = covrexItemTemplate{};
    it.data.goal = 1;
    it.data.weight = 1;
    it.data.limit = -1;
    it.src = covrexSourceInfoT{{0, -1}, 0, 0};
    if (!oldForm && readVector(r, it) != 0)
        return -1;
    switch (t->toggleKind) {
    case COVREX_TOGGLE_ENUM:
        if (!ints(r, v, 1))
            return fail(db);
        it.data.data.int64 = static_cast<uint64_t>(v[0]);
        if (!ints(r, v, 1))
            return fail(db);
        it.data.flags = static_cast<uint32_t>(v[0]);
        it.name = textLine(r, &ok, true);
        break;
    case COVREX_TOGGLE_INT:
        if (!ints(r, v, 1))
            return fail(db);
        it.intValue = static_cast<int32_t>(v[0]);
        if (!ints(r, v, 1))
            return fail(db);
        it.data.data.int64 = static_cast<uint64_t>(v[0]);
        if (!ints(r, v, 1))
            return fail(db);
        it.data.flags = static_cast<uint32_t>(v[0]);
        break;
    default:
        if (!readLine(r))
            return fail(db);
        it.realValue = std::strtod(dstrValue(&r.line), nullptr);
        if (!ints(r, v, 1))
            return fail(db);
        it.data.data.int64 = static_cast<uint64_t>(v[0]);
        if (!ints(r, v, 1))
            return fail(db);
        it.data.flags = static_cast<uint32_t>(v[0]);
        break;
    }
    if (!ok)
        return fail(db);
    takeBlock(r, level->itemCount);
    if (oldForm)
        takeVectorAttribute(db, r.st->pendingSide.attrs, it);
    deliverItem(r, level, COVREX_TOGGLEBIN);
    return 0;
}

int readScopeEnd(Reader& r)
{
    covrexReadLevel* level = r.st->top;
    if (!level)
        return fail(r.db);
    if (compactedGroup(r) == level && level->lastIndex != INT32_MIN) {
        // The bits still left out up to the far bound.
        if (fillBits(r, level, level->lastIndex, level->rangeTo, true) != 0)
            return -1;
        level = r.st->top;
    }
    if (level->skipping == COVREX_LEVEL_DROPPED) {
        r.st->top = level->below;
        --r.st->depth;
        covrexi_free_sized(r.db, level->tmpl, level->tmplSize);
        covrexi_free_sized(r.db, level, sizeof(covrexReadLevel));
        return 0;
    }
    // A toggle (or old assertion) whose announcement waited for a bin that never came.
    if (level->tmpl && !level->haveFirst &&
        (level->tmpl->type == COVREX_TOGGLE || level->firstFlags == DEFERRED_ASSERT)) {
        level->haveFirst = 1;
        deliver(r, COVREX_REASON_SCOPE, level->tmpl, -1);
    }
    if (r.st->skipDepth == r.st->depth)
        r.st->skipDepth = 0;
    deliver(r, COVREX_REASON_ENDSCOPE, level->tmpl, -1);
    r.st->top = level->below;
    --r.st->depth;
    if (level->tmpl)
        covrexi_free_sized(r.db, level->tmpl, level->tmplSize);
    covrexi_free_sized(r.db, level, sizeof(covrexReadLevel));
    return 0;
}

/// A test record of the scope tree (files before 6050000 only): reason 2 with the test.
int readTreeTest(Reader& r)
{
    covrexT db = r.db;
    if (fileVersion(db) >= 6050000)
        return fail(db);
    covrexObjT test =
        covrexi_text_read_tree_test(db, r.attrs, r.notes.empty() ? nullptr : r.notes.c_str(), r.testsRead);
    r.attrs = nullptr;
    r.notes.clear();
    if (!test)
        return fail(db);
    ++r.testsRead;
    deliver(r, COVREX_REASON_TEST, test, -1);
    return 0;
}

int readDatabase(Reader& r)
{
    covrexT db = r.db;
    if (!readLine(r) || dstrLength(&r.line) != 1)
        return fail(db);
    db->separator = dstrValue(&r.line)[0];
    int minor = db->dbVersion > 0 ? db->dbVersion % 10000 : 52;
    if (minor > 15) {
        int64_t v = 0;
        if (!ints(r, &v, 1))
            return fail(db);
        db->modifiedSinceSim = static_cast<int32_t>(v);
    }
    if (r.attrs) {
        db->attrList = r.attrs;
        r.attrs = nullptr;
    }
    if (readFileTable(r, true, nullptr) != 0)
        return -1;
    deliver(r, COVREX_REASON_DB_START, nullptr, -1);
    if (r.cb && r.st->cbResult == COVREX_SCAN_CONTINUE &&
        covrexi_stream_tests(db, r.cb, r.ud) == COVREX_SCAN_STOP)
        r.st->cbResult = COVREX_SCAN_STOP;
    return 0;
}

int readFileEntry(Reader& r)
{
    covrexT db = r.db;
    auto* t = static_cast<covrexFileTable*>(db->fileTable);
    if (!t) {
        t = covrexi_new_file_table(db, -1);
        db->fileTable = t;
    }
    return readEntryInto(r, t) ? 0 : fail(db);
}

}  // namespace

int covrexi_read_text_tree(covrexT db, covrexCBFuncT cb, void* userdata, int)
{
    Reader r{db, covrexi_token_state(db), cb, userdata, {}, {}, nullptr, {}};
    CovrexProjectionReadEnd projectionEnd{&r.cb, &r.ud};
    dstrInit(&r.line);
    r.st->cbResult = COVREX_SCAN_CONTINUE;
    r.st->top = nullptr;
    r.st->depth = 0;
    r.st->skipDepth = 0;
    int result = -1;
    for (;;) {
        if (damaged(db) || !readLine(r))
            break;
        char* end = nullptr;
        const char* p = dstrValue(&r.line);
        long code = std::strtol(p, &end, 10);
        if (end == p || *end != '\0')
            break;
        int rc = 0;
        covrexReadLevel* level = r.st->top;
        if (level && level->tmpl && level->tmpl->type == COVREX_TOGGLE && code != REC_DB_ATTR &&
            code != REC_FILE_ENTRY && code != REC_TREE_END && code != REC_SCOPE_END && code != REC_NOTE &&
            code != REC_COVER_ATTRS && code != REC_ATTR) {
            if (readToggleBins(r, code) != 0)
                break;
            if (r.st->cbResult == COVREX_SCAN_STOP) {
                result = 0;
                break;
            }
            continue;
        }
        switch (code) {
        case REC_DU: rc = readDu(r); break;
        case REC_SCOPE: rc = readScope(r, false); break;
        case REC_COVER: rc = readCover(r); break;
        case REC_ATTR: rc = readAttribute(r, false); break;
        case REC_DB_ATTR: rc = readAttribute(r, true); break;
        case REC_COVER_ATTRS: rc = readCoverBlock(r); break;
        case REC_NOTE:
            if (!readLine(r))
                rc = fail(db);
            else
                r.notes += std::string(dstrValue(&r.line)) + "\n";
            break;
        case REC_DATABASE: rc = readDatabase(r); break;
        case REC_SCOPE_END: rc = readScopeEnd(r); break;
        case REC_FILE_ENTRY: rc = readFileEntry(r); break;
        case REC_TEST: rc = readTreeTest(r); break;
        case REC_TREE_END:
            if (cb) {
                covrexCBDataT data{COVREX_REASON_DB_END, db, nullptr, -1};
                cb(userdata, &data);
            }
            result = 0;
            break;
        default: rc = fail(db); break;
        }
        if (result == 0 || rc != 0)
            break;
        if (r.st->cbResult == COVREX_SCAN_STOP) {
            result = 0;
            break;
        }
    }
    // Whatever stays open (a stopped or damaged read) goes back to the pool.
    while (covrexReadLevel* level = r.st->top) {
        r.st->top = level->below;
        if (level->tmpl)
            covrexi_free_sized(db, level->tmpl, level->tmplSize);
        covrexi_free_sized(db, level, sizeof(covrexReadLevel));
    }
    r.st->depth = 0;
    r.st->skipDepth = 0;
    dstrFree(&r.line);
    return result;
}
