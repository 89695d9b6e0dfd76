// The logger's trees of regions and objects, and the region and object records they
// become when the table of contents is flushed.
#include "zvx/writer/zvx_logger.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/dstr.h"
#include "types/hdl_names.h"
#include "types/td_services.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_idtext.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger_out.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_wsignals.h"

static_assert(offsetof(ZvxWrtFile, serialTable) == offsetof(ZvxSerialFileHead, serialTable),
              "the serial-number calls find the table in the third word of a file record");

namespace {

// Object items and child links are singly linked cells taken from the tree's arenas, so
// registering never regrows a per-region array (large reallocations are what make the
// allocator slow once millions of small symbol records exist).
struct Item {
    // The channel passed at registration. For a region entry writeEntry makes it the current
    // channel before the item is written, and objectItem puts its number in the record.
    ZvxWrtChannel* channel;
    // Not owned. The object is read only when the tree is written, so it must stay alive until the
    // flush or until the tree is dropped.
    ZvxObj* object;
    Item* next;
};

struct Entry;
struct ChildLink {
    Entry* entry;
    ChildLink* next;
};

// One region or process of the tree. The cells of both lists live in the Tree's arenas, so an
// entry frees nothing. In each list the first and last pointers are either both null or both set.
struct Entry {
    // Fixed by whichever call creates the entry: 0 from lookup, 1 from zvxLoggerAddProcessObject.
    // It selects processRecord or regionRecord in writeEntry.
    int marker = 0;  // 1: a process entry
    ZvxObj* region = nullptr;
    Item* firstObject = nullptr;  // in registration order
    Item* lastObject = nullptr;
    // This list alone decides what is written and in which order. childMap serves only to find
    // entries, is ordered by address, and also holds the hidden regions that the list leaves out.
    ChildLink* firstChild = nullptr;  // in first-reached order
    ChildLink* lastChild = nullptr;
    // Children by region address; addresses are ordered with std::less (a difference of
    // two 64-bit addresses does not fit an int).
    std::map<const ZvxObj*, Entry*, std::less<const ZvxObj*>> childMap;
};

// All that was registered for one file since its last flush. Entries, items and links point at
// each other with raw pointers. That holds because emplace_back on a deque never moves existing
// elements, so a vector could not replace these containers.
struct Tree {
    std::deque<Entry> entries;  // stable addresses; dropped whole after a flush
    std::deque<Item> items;
    std::deque<ChildLink> links;
    // Null until lookup first reaches a region of kind 1000. Later regions of that kind share this
    // entry, and the first one reached supplies the record.
    Entry* root = nullptr;
    Entry* last = nullptr;  // one-entry cache: objects arrive region by region
};

constexpr const char* kLogSource = "src/zvx/writer/zvx_logger";

// With the writer's memory trace on, each of the logger's allocations is one trace line.
void traceAlloc(size_t size, int line)
{
    if (zvxiTraceLevel() && zvxiTraceStream())
        std::fprintf(zvxiTraceStream(), "logalloc %8zd %35s %6d\n", static_cast<ssize_t>(size), kLogSource,
                     line);
}

// Appends at the tail in constant time, so the objects are later written in the order they were
// registered. The same object may be appended more than once; addObject does the duplicate check
// when asked to.
void appendItem(Tree& t, Entry* e, ZvxWrtChannel* ch, ZvxObj* obj)
{
    traceAlloc(sizeof(Item), __LINE__);
    Item* it = &t.items.emplace_back(Item{ch, obj, nullptr});
    if (e->lastObject)
        e->lastObject->next = it;
    else
        e->firstObject = it;
    e->lastObject = it;
}

void appendChild(Tree& t, Entry* parent, Entry* child)
{
    traceAlloc(sizeof(ChildLink), __LINE__);
    ChildLink* l = &t.links.emplace_back(ChildLink{child, nullptr});
    if (parent->lastChild)
        parent->lastChild->next = l;
    else
        parent->firstChild = l;
    parent->lastChild = l;
}

// The channel of the latest registration or, during a flush, of the item last written. It is
// shared by all files and owns nothing, so the release and reset functions must clear it before
// its channel goes away.
ZvxWrtChannel* g_current = nullptr;

// With make false the result is null when nothing has been registered since the last drop. With
// make true a missing tree is created, and only a null file gives null.
Tree* treeOf(ZvxWrtFile* fp, bool make)
{
    if (!fp)
        return nullptr;
    if (!fp->logger && make) {
        traceAlloc(sizeof(Tree), __LINE__);
        fp->logger = std::make_unique<Tree>().release();  // owned by the file until dropTree
    }
    return static_cast<Tree*>(fp->logger);
}

// Takes the pointer back as a Tree so that the right destructor runs. Every Entry, Item and
// ChildLink pointer of the file is dead afterwards, while the objects and channels they referred
// to are untouched. A second call does nothing.
void dropTree(ZvxWrtFile* fp)
{
    if (!fp || !fp->logger)
        return;
    std::unique_ptr<Tree> owned(static_cast<Tree*>(fp->logger));
    fp->logger = nullptr;
}

// The new entry is in neither childMap nor a child list; the caller must link it, or it will not
// be found or written.
Entry* newEntry(Tree& t, ZvxObj* region, int marker)
{
    traceAlloc(sizeof(Entry), __LINE__);
    Entry& e = t.entries.emplace_back();
    e.region = region;
    e.marker = marker;
    return &e;
}

// Finds the entry of a region, creating missing ones from the root down. The recursion goes up
// through the parents first, so for a region C in B in the root, serials are assigned to the root,
// then B, then C. A chain that never reaches kind 1000 returns null at its top and creates no
// entries on the way back.
Entry* lookup(ZvxWrtFile* fp, Tree& t, ZvxObj* region, int depth)
{
    // The depth limit also ends a circular parent chain. The null passes back through all the
    // callers, so the object is not registered.
    if (!region || depth > 4096)
        return nullptr;
    // A hit skips the whole walk up the parents and compares only the region's address.
    if (t.last && t.last->region == region)
        return t.last;
    Entry* found = nullptr;
    if (region->kind == 1000) {
        if (!t.root) {
            zvxSerialAssign(fp, region);
            t.root = newEntry(t, region, 0);
        }
        found = t.root;
    } else {
        Entry* parent = lookup(fp, t, region->parent, depth + 1);
        if (!parent)
            return nullptr;
        auto it = parent->childMap.find(region);
        if (it == parent->childMap.end()) {
            zvxSerialAssign(fp, region);
            Entry* e = newEntry(t, region, 0);
            parent->childMap.emplace(region, e);
            // A hidden region's entry never holds anything; it is kept out of the child
            // list so that it does not make its parent look non-empty.
            if (region->kind != 72)
                appendChild(t, parent, e);
            found = e;
        } else {
            found = it->second;
        }
        // Hidden regions get an entry, but nothing is ever logged inside them.
        if (region->kind == 72)
            return nullptr;
    }
    // Hidden regions have returned before this point, so they never enter the cache. Were one
    // cached, the next lookup would return its entry and objects would be logged inside it. The
    // recursion sets this for each parent as well, and the innermost region wins.
    t.last = found;
    return found;
}

// Registers an object under its parent region; nothing is written until the flush. A missing file
// or parent, a channel that is not a data channel, or a region that lookup refuses drops the
// object silently.
void addObject(ZvxWrtChannel* ch, ZvxObj* obj, bool once)
{
    if (!ch || ch->kind != ZVX_DATA_CHANNEL || !obj || !obj->parent || !ch->file)
        return;
    g_current = ch;
    ZvxWrtFile* fp = ch->file;
    Tree* t = treeOf(fp, true);
    Entry* e = t ? lookup(fp, *t, obj->parent, 0) : nullptr;
    if (!e)
        return;
    // The scan is linear in the region's objects, which is why it is done only on request. It
    // compares the object alone, so an object already registered through another channel counts as
    // present.
    if (once)
        for (const Item* it = e->firstObject; it; it = it->next)
            if (it->object == obj)
                return;
    appendItem(*t, e, ch, obj);
    zvxSerialAssign(fp, obj);
    // The registered object is still only in the tree and has put no byte in the table of
    // contents, so the channel has to be marked as changed by hand.
    if (fp->toc)
        fp->toc->flags |= ZVXC_DIRTY;
}

// ---------------------------------------------------------------------------------------
// Record helpers
// ---------------------------------------------------------------------------------------
std::string recordName(const char* name)
{
    // A null name becomes visible text, so the record still carries a name field.
    if (!name)
        return "<NULL>";
    // The length test keeps a name that is a single backslash from counting as both the opening
    // and the closing one.
    const size_t n = std::strlen(name);
    if (n >= 2 && name[0] == '\\' && name[n - 1] == '\\') {
        dstr s;
        dstrInit(&s);
        // The result is held in a std::string before the scratch string is freed, so the text
        // outlives it.
        std::string plain = escaped_name_plain(name, &s, 2);
        dstrFree(&s);
        return plain;
    }
    return name;
}

// Packs the object's state into one byte. Kind 504 with flags 0x20040 gives 1 | 2 = 3, and kind
// 271 with flag 0x40 gives 0x11. Bit 0x20000 counts only for kinds 504 and 506.
uint8_t flagsByte(const ZvxObj* obj)
{
    uint8_t b = (obj->flags & 0x40) ? 1 : 0;
    if ((obj->kind == 504 || obj->kind == 506) && (obj->flags & 0x20000))
        b |= 2;
    if (obj->kind == 271)
        b |= 0x10;
    return b;
}

void fileInfo(zvxlog::Out& out, const ZvxObj* obj)
{
    out.u32(static_cast<uint32_t>(obj->fileIndex));
    out.u32(static_cast<uint32_t>(obj->line));
}

// Selects the fields that follow the type byte of a region record. Texts3 is Texts2 with one more
// text before the unit files, and Class and ForGenerate both start with a zero word and end with
// the file information.
enum class Tail { None, Texts2, Texts3, Files, FileInfo, Class, ForGenerate };

struct RegionForm {
    int type;  // -1: no record
    Tail tail;
};

// Maps a region kind to its record type and tail. Several kinds can share a type: 508, 560 and 565
// all give 10. A kind missing here gets -1, and writeEntry then leaves out that region with
// everything below it, so a new region kind needs a case.
RegionForm regionForm(int kind)
{
    switch (kind) {
    case 20:
    case 1608:
    case 3061: return {6, Tail::Texts2};
    case 22: return {26, Tail::Files};
    case 56: return {17, Tail::Texts2};
    case 57: return {32, Tail::FileInfo};
    case 66: return {28, Tail::Class};
    case 76: return {30, Tail::FileInfo};
    case 82: return {27, Tail::FileInfo};
    case 504: return {7, Tail::FileInfo};
    case 506: return {8, Tail::FileInfo};
    case 508:
    case 560:
    case 565: return {10, Tail::FileInfo};
    case 564: return {9, Tail::FileInfo};
    case 716: return {15, Tail::FileInfo};
    case 717: return {19, Tail::FileInfo};
    case 718: return {18, Tail::Texts2};
    case 720: return {24, Tail::Texts2};
    case 723: return {25, Tail::None};
    case 730:
    case 731: return {34, Tail::None};
    case 1000: return {11, Tail::None};
    case 1010:
    case 1181: return {1, Tail::Texts3};
    case 1020: return {4, Tail::FileInfo};
    case 1030: return {3, Tail::FileInfo};
    case 1039: return {31, Tail::ForGenerate};
    case 1040:
    case 1184: return {2, Tail::Texts2};
    case 1090: return {5, Tail::Files};
    case 3000: return {16, Tail::Texts2};
    default: return {-1, Tail::None};
    }
}

// Null both for an object that is not a region and for a region without information; the callers
// treat the two alike.
ZvxRegionInfo* regionInfoOf(ZvxObj* region)
{
    ZvxRegionObj* r = ObjAsRegion(region);
    return r ? r->regionInfo : nullptr;
}

// Unit files: the count, the ids, and for a non-zero count the four unit values and two
// zeros. A region without design-unit information says "no files", so the reader can
// still parse the record.
void unitFiles(zvxlog::Out& out, const ZvxRegionInfo* info)
{
    // A null array or a negative count is written as zero, which ends the list at one word. With
    // two files the list is nine words: the count, two ids, four values and two zeros.
    const int32_t count = info && info->files && info->fileCount > 0 ? info->fileCount : 0;
    out.u32(static_cast<uint32_t>(count));
    if (count == 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        out.u32(static_cast<uint32_t>(zvxlog::sourceFileEnter(info->files[i])));
    out.u32(info->duValue1);
    out.u32(info->duValue2);
    out.u32(info->duValue3);
    out.u32(info->duValue4);
    out.u32(0);
    out.u32(0);
}

// Token 8 with its tail; false when the kind has no record (nothing written for it).
bool regionRecord(zvxlog::Out& out, ZvxWrtFile* fp, ZvxObj* region)
{
    ZvxRegionInfo* info = regionInfoOf(region);
    // The source file records go out before token 8, because nothing may come between the fields
    // of the region record. This happens even when the kind turns out to have no record.
    if (info && info->files)
        for (int32_t i = 0; i < info->fileCount; ++i)
            zvxlog::sourceFileRecord(out, info->files[i]);
    const RegionForm form = regionForm(region->kind);
    // False means that no region was opened, so the caller must not write an end token for it.
    if (form.type < 0)
        return false;
    out.u8(8);
    out.text(recordName(ObjGetName(region)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, region)));
    out.u8(flagsByte(region));
    out.u8(static_cast<uint8_t>(form.type));
    switch (form.tail) {
    case Tail::None: break;
    case Tail::Texts2:
    case Tail::Texts3:
        out.text(info ? info->library : nullptr);
        out.text(info ? info->primary : nullptr);
        if (form.tail == Tail::Texts3)
            out.text(info ? info->secondary : nullptr);
        unitFiles(out, info);
        break;
    case Tail::Files: unitFiles(out, info); break;
    case Tail::FileInfo: fileInfo(out, region); break;
    case Tail::Class: {
        out.u32(0);
        // The object is read as a ZvxClassObj only when its class says it is one. Other regions of
        // kind 66 write a zero and a null text in the same places, which keeps the field order.
        const bool svClass = region->cls == ZVX_CLASS_SV_CLASS;
        const auto* cls = static_cast<const ZvxClassObj*>(region);
        out.u32(svClass ? static_cast<uint32_t>(cls->typeId) : 0);
        out.text(svClass ? cls->typeText : nullptr);
        fileInfo(out, region);
        break;
    }
    case Tail::ForGenerate:
        out.u32(0);
        fileInfo(out, region);
        break;
    }
    // The region is now open. The caller writes its contents and must then call zvxLoggerEndRegion
    // exactly once.
    return true;
}

// Opens a region of type 12, which has no tail. The name is written as it stands, without
// recordName's treatment of backslashes, and writeEntry closes the region.
void processRecord(zvxlog::Out& out, ZvxWrtFile* fp, ZvxObj* region)
{
    out.u8(8);
    out.text(region->name ? region->name : "no name");
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, region)));
    out.u8(flagsByte(region));
    out.u8(12);
}

// What the record functions need from an object's value descriptor. The array of archive numbers
// stays the descriptor's. An an0 of 0 can mean either no numbers or a first number of 0; only a
// test of an tells them apart.
struct ValueView {
    ZvxValueDesc* vd = nullptr;
    const type_desc* type = nullptr;
    const uint32_t* an = nullptr;
    int32_t slots = 0;
    uint32_t an0 = 0;
};

ValueView valueOf(ZvxObj* obj)
{
    ValueView v;
    v.vd = ObjGetValueDesc(obj);
    if (!v.vd)
        return v;
    v.type = v.vd->td;
    // An array with no slots is treated as having no numbers, so an stays null although the
    // descriptor's pointer is set. variableRecord relies on this.
    if (v.vd->an && v.vd->slots > 0) {
        v.an = v.vd->an;
        v.slots = v.vd->slots;
        v.an0 = v.an[0];
    }
    return v;
}

// Callers count by the type's leaves or bits, which may exceed the slots present. With 4 slots,
// index 4 gives 0 instead of reading past the array.
uint32_t anAt(const ValueView& v, int64_t i) { return i >= 0 && i < v.slots ? v.an[i] : 0; }

uint8_t portDir(const ZvxObj* obj) { return static_cast<uint8_t>(ObjPortDirCode(ObjGetPortMode(obj))); }

uint32_t leafCount(const type_desc* type) { return type ? static_cast<uint32_t>(td_leaf_count(type)) : 0; }

// Tokens 24 and 51: channel, AN0, name, serial, type id, direction, flags, file info.
void objectRecord(zvxlog::Out& out, ZvxWrtFile* fp, int token, uint32_t channel, ZvxObj* obj,
                  const ValueView& v)
{
    // The type id is fetched before the record's first byte, so that anything zvxiLogType might
    // write lands ahead of the record and not inside it. The other record functions that write a
    // type id keep the same order.
    const int32_t typeId = zvxiLogType(v.type);
    out.u8(static_cast<uint8_t>(token));
    out.u32(channel);
    out.u32(v.an0);
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(static_cast<uint32_t>(typeId));
    out.u8(portDir(obj));
    out.u8(flagsByte(obj));
    fileInfo(out, obj);
}

void signalRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj, const ValueView& v)
{
    const int32_t typeId = zvxiLogType(v.type);
    out.u8(10);
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(channel);
    out.u32(static_cast<uint32_t>(typeId));
    out.u8(portDir(obj));
    out.u8(flagsByte(obj));
    fileInfo(out, obj);
    const int64_t n = leafCount(v.type);
    if (n == 0) {
        out.u32(0);
    } else {
        // Numbers 5, 6, 7 are written as 3, 5, and numbers 5, 7, 8 as -3, 5, 7, 8. The sign of the
        // count tells the forms apart. A single leaf skips the loop and takes the short form;
        // slots missing from a longer run read as 0 and so normally lead to the full list.
        bool consecutive = true;
        for (int64_t i = 1; i < n && consecutive; ++i)
            consecutive = anAt(v, i) == anAt(v, i - 1) + 1;
        if (consecutive) {
            out.u32(static_cast<uint32_t>(n));
            out.u32(v.an0);
        } else {
            out.u32(static_cast<uint32_t>(-n));
            for (int64_t i = 0; i < n; ++i)
                out.u32(anAt(v, i));
        }
    }
    out.u32(0);
}

// Name, serial, direction and flags come from the alias itself, while the type and the first
// archive number come from the object it stands for. Without an alias source its own value is
// used.
void aliasRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj, const ValueView& v)
{
    ZvxValueObj* own = ObjAsValue(obj);
    auto* aliased = own ? reinterpret_cast<ZvxObj*>(own->aliasSource) : nullptr;
    const ValueView target = aliased ? valueOf(aliased) : v;
    const int32_t typeId = zvxiLogType(target.type);
    out.u8(16);
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(channel);
    out.u32(static_cast<uint32_t>(typeId));
    out.u8(portDir(obj));
    out.u8(flagsByte(obj));
    fileInfo(out, obj);
    out.u32(target.an0);
    out.u32(0);
}

void netRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj, const ValueView& v)
{
    const int32_t typeId = zvxiLogType(v.type);
    const uint32_t w = v.type ? td_bit_width(v.type) : 0;
    out.u8(23);
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(static_cast<uint32_t>(typeId));
    out.u8(portDir(obj));
    out.u8(flagsByte(obj));
    fileInfo(out, obj);
    out.u32(w);
    out.u32(channel);
    // Arrays and records list their numbers in slot order, other types from the last slot to the
    // first. For width 4 and slots 10, 11, 12, 13 a plain vector writes 13, 12, 11, 10. The signed
    // 64-bit index keeps the subtraction from wrapping.
    const bool inOrder = v.type && (v.type->kind == TD_ARRAY || v.type->kind == TD_RECORD);
    for (int64_t i = 0; i < w; ++i)
        out.u32(anAt(v, inOrder ? i : int64_t{w} - 1 - i));
    out.u32(0);
}

void variableRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj, ValueView v)
{
    if (v.vd && !v.an) {
        // A variable without archive numbers gets the "none" number, as the reader expects.
        if (!v.vd->an)
            v.vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t)));
        // This changes the object's descriptor and outlives the flush. The slot count stays as it
        // was, so valueOf goes on reporting no numbers, and a later pass reuses the array instead
        // of allocating another.
        if (v.vd->an)
            v.vd->an[0] = 0xFFFFFF01u;
    }
    // 0xFFFFFF01 is -255 as a signed word, the value of ZVX_AN_NONE. It is written even when there
    // is no descriptor or the allocation failed.
    const uint32_t an0 = v.an ? v.an0 : 0xFFFFFF01u;
    const int32_t typeId = zvxiLogType(v.type);
    out.u8(26);
    out.u32(channel);
    out.u32(an0);
    out.text(obj->name);
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(leafCount(v.type));
    out.u32(static_cast<uint32_t>(typeId));
    // Several kinds share token 26, so the kind itself is part of the record.
    out.u32(static_cast<uint32_t>(static_cast<int32_t>(obj->kind)));
    out.u8(0);
    fileInfo(out, obj);
}

void assertionRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj, const ValueView& v)
{
    const int32_t typeId = zvxiLogType(v.type);
    out.u8(62);
    out.u32(channel);
    out.u32(v.an0);
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(leafCount(v.type));
    out.u32(static_cast<uint32_t>(typeId));
    fileInfo(out, obj);
    // The reader takes the flags byte and the text straight after the file information.
    out.u8(flagsByte(obj));
    // Either level may be null: no text slot, or a slot without text. Both are written as "0".
    char** text = ObjAssertText(obj);
    out.text(text && *text ? *text : "0");
}

void systemCRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj, const ValueView& v)
{
    const int32_t typeId = zvxiLogType(v.type);
    const uint32_t n = leafCount(v.type);
    out.u8(64);
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(channel);
    out.u32(static_cast<uint32_t>(typeId));
    // Here the direction comes from the type and not from the object's port mode, as it does in
    // the other records that carry one.
    out.u8(v.type ? static_cast<uint8_t>(v.type->dir) : 0);
    out.u8(flagsByte(obj));
    fileInfo(out, obj);
    out.u32(n);
    // The reader takes the first archive number only for a positive count.
    if (n > 0)
        out.u32(v.an0);
    out.u32(0);
}

// Filled in through the pointer that zvxLoggerStreamHooks returns. Without the type hook
// streamRecord writes nothing; each of the other hooks may be null, and its field is then written
// as zero or a null text.
ZvxLoggerStreamHooks g_streamHooks{};

// Tokens 46 and 56: flags, name, serial, two zeros, interest, original kind, kind text,
// type id, channel, the stream's archive numbers.
void streamRecord(zvxlog::Out& out, ZvxWrtFile* fp, uint32_t channel, ZvxObj* obj)
{
    const ZvxLoggerStreamHooks& h = g_streamHooks;
    if (!h.type)
        return;
    const type_desc* type = h.type(obj);
    const int32_t typeId = zvxiLogType(type);
    const int32_t count = h.numANs ? h.numANs(obj) : 0;
    const uint32_t* ans = h.ans ? h.ans(obj) : nullptr;
    out.u8(obj->kind == 1605 ? 46 : 56);
    out.u8(flagsByte(obj));
    out.text(recordName(ObjGetName(obj)).c_str());
    out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
    out.u32(0);
    out.u32(0);
    out.u32(static_cast<uint32_t>(h.interest ? h.interest(obj) : 0));
    out.u32(static_cast<uint32_t>(static_cast<int32_t>(obj->subKind)));
    out.text(h.kindText ? h.kindText(obj) : nullptr);
    out.u32(static_cast<uint32_t>(typeId));
    out.u32(channel);
    // The count must equal the number of words that follow. A missing array or a negative count
    // gives 0 here and also keeps the loop below from running.
    out.u32(static_cast<uint32_t>(count > 0 && ans ? count : 0));
    for (int32_t i = 0; ans && i < count; ++i)
        out.u32(ans[i]);
}

// Chooses the record by object kind. Kinds 56, 60, 1130 and 1170 never get one, and a kind without
// a case of its own gets token 24 only if its first archive number is not zero.
void objectItem(zvxlog::Out& out, ZvxWrtFile* fp, const Item& item)
{
    ZvxObj* obj = item.object;
    const uint32_t channel = item.channel ? item.channel->number : 0;
    const ValueView v = valueOf(obj);
    switch (obj->kind) {
    case 1100:
    case 1612:
        if (obj->flags & ZVX_OBJ_PENDING_ALIAS)
            aliasRecord(out, fp, channel, obj, v);
        else
            signalRecord(out, fp, channel, obj, v);
        return;
    case 25:
        // A register type is written as one object with its first number only; any other type of
        // this kind lists a number for each bit.
        if (v.type && v.type->kind == TD_REG)
            objectRecord(out, fp, 24, channel, obj, v);
        else
            netRecord(out, fp, channel, obj, v);
        return;
    case 62:
        if (v.an && v.an0 != 0)
            objectRecord(out, fp, 51, channel, obj, v);
        return;
    case 280:
        if (v.an0 != 0) {
            out.u8(25);
            out.u32(channel);
            out.u32(v.an0);
            out.text(recordName(ObjGetName(obj)).c_str());
            out.u32(static_cast<uint32_t>(zvxSerialOf(fp, obj)));
            out.u8(flagsByte(obj));
            fileInfo(out, obj);
        }
        return;
    case 504:
    case 506:
        // These kinds are regions, but here they were registered as objects and have no entry of
        // their own, so the region is closed as soon as it is opened.
        if (regionRecord(out, fp, obj))
            zvxLoggerEndRegion();
        return;
    case 1110:
    case 1120:
    case 1140:
    case 3002: variableRecord(out, fp, channel, obj, v); return;
    case 1600:
    case 1601:
    case 1602:
    case 1615:
    case 1625: assertionRecord(out, fp, channel, obj, v); return;
    case 1605:
    case 1616: streamRecord(out, fp, channel, obj); return;
    case 3001:
    case 3003:
    case 3007: systemCRecord(out, fp, channel, obj, v); return;
    case 56:
    case 60:
    case 1130:
    case 1170: return;
    default:
        if (v.an && v.an0 != 0)
            objectRecord(out, fp, 24, channel, obj, v);
        return;
    }
}

// The kinds whose region is recorded even with nothing inside; other empty regions are left out.
bool writtenEmpty(int kind) { return kind == 66 || kind == 717 || kind == 1039; }

// Writes a region, its own objects, then its children, then the end token. Region A with object x
// and a child B holding y gives A, x, B, y, end, end.
void writeEntry(zvxlog::Out& out, ZvxWrtFile* fp, Entry* e, int depth)
{
    if (depth > 4096)
        return;
    // Only the entry's own lists count. A region whose only child is empty is itself still
    // written, although the child may not be.
    if (!e->firstObject && !e->firstChild) {
        if (e->marker == 0 && writtenEmpty(e->region->kind) && regionRecord(out, fp, e->region))
            zvxLoggerEndRegion();
        return;
    }
    if (e->marker == 1) {
        processRecord(out, fp, e->region);
        // Whatever their kind, a process's objects become variable records, and they carry the
        // number of the current channel rather than the one kept in the item.
        for (const Item* it = e->firstObject; it; it = it->next)
            variableRecord(out, fp, g_current ? g_current->number : 0, it->object, valueOf(it->object));
    } else {
        // Without a region record the objects and children would appear to belong to the enclosing
        // region, so the whole subtree is left out.
        if (!regionRecord(out, fp, e->region)) {
            e->firstObject = e->lastObject = nullptr;
            e->firstChild = e->lastChild = nullptr;
            return;
        }
        for (const Item* it = e->firstObject; it; it = it->next) {
            // Process entries further down take their channel number from here, so the order of
            // writing matters.
            if (it->channel)
                g_current = it->channel;
            objectItem(out, fp, *it);
        }
    }
    for (const ChildLink* c = e->firstChild; c; c = c->next)
        writeEntry(out, fp, c->entry, depth + 1);
    zvxLoggerEndRegion();
}

// Prefers the channel stored in the object's descriptor, but only if it belongs to this file;
// otherwise the file's data channel is used. A null file gives null, which the registration calls
// then reject.
ZvxWrtChannel* channelOf(ZvxWrtFile* fp, ZvxObj* obj)
{
    ZvxValueDesc* vd = obj ? ObjGetValueDesc(obj) : nullptr;
    if (vd && vd->kind != ZVX_VD_PER_SLOT && vd->u.zvx_channel) {
        auto* ch = reinterpret_cast<ZvxWrtChannel*>(vd->u.zvx_channel);
        if (ch->file == fp)
            return ch;
    }
    return fp ? fp->data : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------
void zvxLoggerAddObject(ZvxWrtChannel* ch, ZvxObj* obj) { addObject(ch, obj, false); }

void zvxLoggerAddObjectOnce(ZvxWrtChannel* ch, ZvxObj* obj) { addObject(ch, obj, true); }

// Registers an object whose parent is a process. Only the region around the process goes through
// lookup; the process itself is searched for in childMap directly, because lookup would create its
// entry with marker 0 and it would be written as a plain region.
void zvxLoggerAddProcessObject(ZvxWrtChannel* ch, ZvxObj* obj)
{
    if (!ch || ch->kind != ZVX_DATA_CHANNEL || !obj || !obj->parent || !ch->file)
        return;
    g_current = ch;
    ZvxWrtFile* fp = ch->file;
    Tree* t = treeOf(fp, true);
    ZvxObj* process = obj->parent;
    Entry* outer = t ? lookup(fp, *t, process->parent, 0) : nullptr;
    if (!outer)
        return;
    Entry* e = nullptr;
    auto it = outer->childMap.find(process);
    if (it == outer->childMap.end()) {
        zvxSerialAssign(fp, process);
        e = newEntry(*t, process, 1);
        outer->childMap.emplace(process, e);
        appendChild(*t, outer, e);
    } else {
        e = it->second;
    }
    appendItem(*t, e, ch, obj);
    zvxSerialAssign(fp, obj);
    if (fp->toc)
        fp->toc->flags |= ZVXC_DIRTY;
}

// ---------------------------------------------------------------------------------------
// Flushing
// ---------------------------------------------------------------------------------------
void zvxLoggerFlush(ZvxWrtChannel* toc)
{
    // Writes the file's tree once and drops it even if nothing could be written. Objects
    // registered later start a new tree, so their enclosing regions are written again around them.
    ZvxWrtFile* fp = toc ? toc->file : nullptr;
    Tree* t = treeOf(fp, false);
    if (!t || !t->root) {
        dropTree(fp);
        return;
    }
    for (ZvxWrtChannel* ch = fp->chain; ch; ch = ch->next) {
        if (ch->kind != ZVX_DATA_CHANNEL)
            continue;
        g_current = ch;
        zvxlog::Out out;
        if (out.ok())
            writeEntry(out, fp, t->root, 0);
        // The tree belongs to the file and not to a channel, so one pass is enough. The first data
        // channel only supplies the starting current channel; without any data channel the tree is
        // dropped unwritten.
        break;
    }
    dropTree(fp);
}

void zvxLoggerReset(ZvxWrtChannel* data)
{
    if (!data)
        return;
    // Registrations not yet flushed are discarded, not written.
    dropTree(data->file);
    if (g_current && g_current->file == data->file)
        g_current = nullptr;
}

void zvxLoggerEndRegion()
{
    // Uses an Out of its own, so it needs no argument and may be called while another Out is
    // alive, as writeEntry does. Each call must match one region opened with token 8.
    zvxlog::Out out;
    if (out.ok())
        out.u8(9);
}

ZvxLoggerStreamHooks* zvxLoggerStreamHooks() { return &g_streamHooks; }

ZvxWrtChannel* zvxLoggerCurrentChannel() { return g_current; }

void zvxLoggerSetCurrentChannel(ZvxWrtChannel* ch) { g_current = ch; }

void zvxLoggerStateReset()
{
    // The trees are not touched, since they hang from their files, and the stream hooks stay set
    // as well.
    g_current = nullptr;
    zvxiLoggerTypesReset();
}

// ---------------------------------------------------------------------------------------
// The switch, and the calls the file layer and the writer calls make while it is on.
// ---------------------------------------------------------------------------------------
namespace {

// The functions here do not test this switch; callers are expected to ask zvxLoggerOn first.
bool g_loggerOn = false;

}  // namespace

bool zvxLoggerOn() { return g_loggerOn; }

void zvxLoggerFlushFile(ZvxWrtFile* sender)
{
    if (sender)
        zvxLoggerFlush(sender->toc);
}

void zvxLoggerReleaseChannel(ZvxWrtChannel* ch)
{
    // Must run before the channel is freed, because zvxLoggerReset and zvxLoggerReleaseFile read
    // g_current->file.
    if (g_current == ch)
        g_current = nullptr;
}

void zvxLoggerReleaseFile(ZvxWrtFile* sender)
{
    if (!sender)
        return;
    // Anything still in the tree is lost, so zvxLoggerFlushFile has to come first if it is wanted.
    // The serial table goes last, once no tree is left whose records would need serials from it.
    dropTree(sender);
    if (g_current && g_current->file == sender)
        g_current = nullptr;
    zvxLoggerForgetMaps();
    zvxSerialTableDestroy(sender);
}

void zvxLoggerAddFileObject(ZvxWrtFile* fp, ZvxObj* obj) { zvxLoggerAddObject(channelOf(fp, obj), obj); }

void zvxLoggerAddFileProcessObject(ZvxWrtFile* fp, ZvxObj* obj)
{
    zvxLoggerAddProcessObject(channelOf(fp, obj), obj);
}

void zvxLoggerClearCache(ZvxWrtFile* fp)
{
    // The entries stay. The next registration walks the parent chain again instead of accepting a
    // match on the region's address alone.
    if (Tree* t = treeOf(fp, false))
        t->last = nullptr;
}

void zvxLoggerInstall()
{
    g_loggerOn = true;
    // The type texts read only ids this writer issued. The writer's type table keeps its
    // structural order: the logger's order tells records apart by their member tables,
    // which would enter equal records of two files twice.
    td_log_services services = *td_get_log_services();
    // Only this member is replaced; the other services are copied from the current set and stay in
    // force.
    services.id_to_ptr = IdToPtr;
    td_set_log_services(&services);
}

// Turns off the switch alone. The id_to_ptr service set at installation and any tree not yet
// flushed remain.
void zvxLoggerUninstall() { g_loggerOn = false; }
