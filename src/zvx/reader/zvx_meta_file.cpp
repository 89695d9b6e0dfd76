// The meta-data database and its files: the database in a file record's meta-data word,
// the reader's first request that fills it from the meta channel, the table of writer
// symbols, symbol texts, and the registration of the database's services.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_meta_internal.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

using zvxmeta::fail;

/// The head that the reader's and the writer's file records share.
struct FileHead {
    // This is read before the real record type is known, so the kind must stay the first member of
    // both records.
    int32_t kind;
    void* metaData;
};
static_assert(offsetof(ZvxFile, metaData) == offsetof(FileHead, metaData),
              "the reader's file record keeps the meta-data word after the kind");

ZvxMetaSeams g_seams{};

// A local static is built on first use, so registration does not depend on the initialisation
// order of other source files. The table owns neither symbols nor files.
std::unordered_map<const ZvxObj*, void*>& writerSymbols()
{
    static std::unordered_map<const ZvxObj*, void*> table;
    return table;
}

std::string& symbolText()
{
    static std::string text;
    return text;
}

void* poolAlloc(size_t size) { return zvxiMalloc(size, kZvxMetaDataSource, __LINE__); }
char* poolCopy(const char* text) { return zvxiStrdup(text); }
void poolFree(void* block) { zvxiFree(block, kZvxMetaDataSource, __LINE__); }

void destroyHook(void* db) { zvxMetaDataDestroy(static_cast<ZvxMetaData*>(db)); }

// It only looks at the word and never creates a database or starts reading the channel. A null
// name asks for all records.
void* metaRecordsSeam(ZvxFile* file, const char* name)
{
    void** word = zvxmeta::metaWordOf(file);
    auto* db = word ? static_cast<ZvxMetaData*>(*word) : nullptr;
    if (!db)
        return nullptr;
    return name ? zvxMetaRecordsByName(db, name) : zvxMetaRecords(db);
}

}  // namespace

ZvxMetaSeams* zvxMetaSeams() { return &g_seams; }

// The address is returned rather than the value, so that zvxMetaDataGet can store a new database
// in it.
void** zvxmeta::metaWordOf(void* file)
{
    if (!file)
        return nullptr;
    auto* head = static_cast<FileHead*>(file);
    if (head->kind < 1 || head->kind > 3)
        return nullptr;
    return &head->metaData;
}

void zvxMetaRegisterWriterSymbol(void* writerFile, ZvxObj* sym)
{
    if (writerFile && sym)
        writerSymbols()[sym] = writerFile;
}

// The table is keyed by symbol, so finding a file's entries takes a full walk. erase returns the
// next iterator, hence no increment in that branch.
void zvxMetaForgetWriterFile(void* writerFile)
{
    auto& table = writerSymbols();
    for (auto it = table.begin(); it != table.end();) {
        if (it->second == writerFile)
            it = table.erase(it);
        else
            ++it;
    }
}

void* zvxMetaWriterSymbolFile(const ZvxObj* sym)
{
    auto& table = writerSymbols();
    auto it = table.find(sym);
    return it == table.end() ? nullptr : it->second;
}

// The reader's answer goes first; the writer table is consulted only when there is none.
void* zvxMetaFileOfSymbol(ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    if (ZvxFile* f = ObjReaderFile(sym))
        return f;
    return zvxMetaWriterSymbolFile(sym);
}

void zvxMetaRegisterServices()
{
    zvxiReaderHooks()->metaDataDestroy = destroyHook;
    zvxSymbolSeams()->metaRecords = metaRecordsSeam;
}

void zvxMetaStateReset()
{
    writerSymbols().clear();
    g_seams = ZvxMetaSeams{};
    zvxMetaErrorReset();
    symbolText().clear();
    symbolText().shrink_to_fit();
}

extern "C" {

// The first call creates the database and later ones return the same one. The meta channel is not
// read here.
ZvxMetaData* zvxMetaDataGet(void* file)
{
    void** word = zvxmeta::metaWordOf(file);
    if (!word) {
        fail(ZVX_META_NO_LOG_FILE, __LINE__);
        return nullptr;
    }
    if (*word)
        return static_cast<ZvxMetaData*>(*word);
    ZvxMetaData* db = zvxMetaDataCreate(file, poolAlloc, poolCopy, poolFree);
    if (!db)
        return nullptr;
    *word = db;
    return db;
}

// The word is filled before the channel is read, so a call made during that read returns the
// database instead of starting a second read.
ZvxMetaData* zvxFileGetMetaData(ZvxFile* file)
{
    if (!file)
        return nullptr;
    if (file->metaData)
        return static_cast<ZvxMetaData*>(file->metaData);
    ZvxMetaData* db = zvxMetaDataGet(file);
    if (db && file->tag == 3 && file->mode != 1)
        zvxiReadMetaChannel(file);
    // The channel's reader may have found the file unreadable; the database stays.
    return static_cast<ZvxMetaData*>(file->metaData);
}

int zvxMetaReadChannel(void* file)
{
    if (!file)
        return fail(ZVX_META_NO_LOG_FILE, __LINE__);
    // The kind is looked at before the cast because a writer record, kind 2, is not a ZvxFile.
    // Such a file counts as success with nothing read.
    int32_t kind = *static_cast<const int32_t*>(file);
    if (kind != 1 && kind != 3)
        return 0;
    if (zvxiReadMetaChannel(static_cast<ZvxFile*>(file)) != 0)
        return fail(ZVX_META_INTERNAL_ERROR, __LINE__);
    return 0;
}

// The result points into one shared buffer, so it lasts only until the next call or
// zvxMetaStateReset. Callers that keep it must copy it.
const char* zvxMetaSymbolText(void* /*file*/, ZvxObj* sym)
{
    std::string& text = symbolText();
    text.clear();
    if (!sym)
        return text.c_str();
    if (ObjReaderFile(sym)) {
        text = ObjGetPath(sym, 1);
        return text.c_str();
    }
    // A writer symbol: its name and its ancestors' below the root, outermost first.
    std::vector<const char*> names;
    // The walk stops at the symbol without a parent, leaving the root's name out. For clk in u1 in
    // top below the root it collects clk, u1, top, which the reversed loop joins to top/u1/clk.
    // The size limit ends a parent chain that loops.
    for (ZvxObj* s = sym; s && s->parent && names.size() < 100000; s = s->parent)
        names.push_back(s->name ? s->name : "");
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin())
            text += '/';
        text += *it;
    }
    return text.c_str();
}

}  // extern "C"
