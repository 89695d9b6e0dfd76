// Trigger trees, registration, installation into the file tables, filter and passes.
#include "zvx/reader/zvx_trigger.h"

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_stream.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The registration message names this file and a line, as the log library's messages do.
constexpr const char* kSourcePath = "src/zvx/reader/zvx_trigger.cpp";

// Shared leaf of the trees. Both links point back to itself, so following a link from a leaf stays
// on the leaf instead of reaching NULL. The lookup, walk and colour helpers accept a NULL root as
// an empty tree as well.
ZvxTriggerHead g_sentinel{.first = nullptr,
                          .key = 0,
                          .flags = 0,
                          .scanKind = 0,
                          .left = &g_sentinel,
                          .right = &g_sentinel,
                          .last = nullptr,
                          .valueRef = nullptr,
                          .lastTime = -1,
                          .lastDelta = -1,
                          .stream = nullptr,
                          .wave = nullptr};

// Changes of the files' trigger tables and watch filters (clearing, installing, growing)
// are counted: a pack whose installation was the last change, and that has added no head
// since, finds the tables as it left them. Never reset: a pack must not meet its number
// again.
uint64_t g_tableChanges = 0;

// The source whose end-of-data pass runs, and its datum (zvxiSourceFireEnd).
ZvxSource* g_endSource = nullptr;
void* g_endDatum = nullptr;

bool isEmpty(const ZvxTriggerHead* h) { return h == nullptr || h == &g_sentinel; }
// An empty link counts as black whatever its flags hold, so the balancing tests below need no
// separate leaf check.
bool isRed(const ZvxTriggerHead* h) { return !isEmpty(h) && (h->flags & ZVX_HEAD_RED); }
void setRed(ZvxTriggerHead* h, bool red)
{
    if (red)
        h->flags |= ZVX_HEAD_RED;
    else
        h->flags &= static_cast<uint16_t>(~ZVX_HEAD_RED);
}

// Needs a real right child. x takes over h's colour and h turns red, so the number of black nodes
// on the paths below stays the same. The caller must store the returned node in place of h, or the
// subtree under x is lost.
ZvxTriggerHead* rotateLeft(ZvxTriggerHead* h)
{
    ZvxTriggerHead* x = h->right;
    h->right = x->left;
    x->left = h;
    setRed(x, isRed(h));
    setRed(h, true);
    return x;
}

// The mirror of rotateLeft, with the same duty to store the result; it needs a real left child.
ZvxTriggerHead* rotateRight(ZvxTriggerHead* h)
{
    ZvxTriggerHead* x = h->left;
    h->left = x->right;
    x->right = h;
    setRed(x, isRed(h));
    setRed(h, true);
    return x;
}

// Called when both children are red: they turn black and h turns red, which hands the red link up
// to the parent's own checks on the way out of the recursion.
void flipColours(ZvxTriggerHead* h)
{
    setRed(h, !isRed(h));
    setRed(h->left, !isRed(h->left));
    setRed(h->right, !isRed(h->right));
}

// Left-leaning insertion: no parent links are needed, and the depth stays logarithmic.
ZvxTriggerHead* insertAt(ZvxTriggerHead* h, ZvxTriggerHead* n)
{
    if (isEmpty(h)) {
        n->left = n->right = &g_sentinel;
        setRed(n, true);
        return n;
    }
    // An equal key does not replace the node but goes to the right. The registration functions
    // search first and create a head only when the key is not found.
    if (n->key < h->key)
        h->left = insertAt(h->left, n);
    else
        h->right = insertAt(h->right, n);
    // The three repairs must run in this order, as each may set up the next. Adding keys 1, 2, 3:
    // 2 arrives as a red right child of 1, and rotating left puts 2 on top with a red 1 on its
    // left; 3 then makes both children of 2 red, and the flip leaves 1 and 3 black under a red 2.
    if (isRed(h->right) && !isRed(h->left))
        h = rotateLeft(h);
    // The left child is tested first, so its own left link is read only when that child is a real
    // node.
    if (isRed(h->left) && isRed(h->left->left))
        h = rotateRight(h);
    if (isRed(h->left) && isRed(h->right))
        flipColours(h);
    return h;
}

bool isWaveEntry(const ZvxPackEntry* e) { return e->source && e->source->kind == ZVX_SOURCE_WAVE; }

// NULL as soon as one link of the chain is missing; installation and clearing then pass over the
// entry.
ZvxFile* sourceFile(const ZvxSource* s)
{
    return s && s->cursor && s->cursor->channel ? s->cursor->channel->file : nullptr;
}

// Makes a head for a key and puts it in the entry's tree. The list pointers are not set here
// although appendTrigger reads them next, so the memory from zvxiPackAlloc has to come zeroed.
ZvxTriggerHead* headCreate(ZvxSource* source, int32_t key)
{
    ZvxPackEntry* entry = source->entry ? source->entry : zvxiPackEntryGet(source);
    if (!entry)
        return nullptr;
    auto* h = static_cast<ZvxTriggerHead*>(zvxiPackAlloc(source->pack, sizeof(ZvxTriggerHead)));
    if (!h)
        return nullptr;
    h->key = key;
    h->lastTime = -1;
    h->lastDelta = -1;
    zvxiTriggerTreeInsert(&entry->root, h);
    // This count is what headOrder and zvxiPackInstallTriggers compare to notice new heads, so a
    // head added to the tree without it would be missed by both.
    entry->headCount++;
    return h;
}

// Right subtree, node, left subtree: with smaller keys on the left this gives descending keys, the
// same order as the recursive tree walks. Writing stops at room, so a short array is cut off
// rather than overrun.
void collectOrder(ZvxTriggerHead* node, ZvxTriggerHead** out, int32_t room, int32_t* count)
{
    if (isEmpty(node))
        return;
    collectOrder(node->right, out, room, count);
    if (*count < room)
        out[(*count)++] = node;
    collectOrder(node->left, out, room, count);
}

// The entry's heads in walk order, made again when heads were added since; NULL when
// memory runs out (the tree is walked then). An array a walk may still be going through
// is never reused for more heads: a bigger one takes its place, and the old one stays in
// the arena until the pack goes.
ZvxTriggerHead** headOrder(ZvxPackEntry* e)
{
    if (e->order && e->orderCount == e->headCount)
        return e->order;
    if (!e->source || !e->source->pack)
        return nullptr;
    // Room starts at 64 and doubles until the heads fit: 65 heads get 128 places, 200 heads get
    // 256. Close to the int32_t limit the exact head count is taken instead, as doubling would
    // overflow.
    if (e->headCount > e->orderRoom) {
        int32_t room = e->orderRoom > 0 ? e->orderRoom : 64;
        while (room < e->headCount)
            room = room > INT32_MAX / 2 ? e->headCount : room * 2;
        auto* order = static_cast<ZvxTriggerHead**>(
            zvxiPackAlloc(e->source->pack, sizeof(ZvxTriggerHead*) * static_cast<size_t>(room)));
        if (!order)
            return nullptr;
        e->order = order;
        e->orderRoom = room;
    }
    // An entry without heads may have no array yet. NULL is then returned as well, and the tree
    // walk the caller falls back to simply finds nothing.
    int32_t count = 0;
    collectOrder(e->root, e->order, e->orderRoom, &count);
    e->orderCount = count;
    return e->order;
}

// Heads and their first triggers lie apart in memory: ask for them some heads ahead.
inline void prefetchAhead(ZvxTriggerHead* const* order, int32_t i, int32_t n)
{
    // The head is requested eight places ahead and its first trigger four places ahead. By the
    // time order[i + 4] is read to find that trigger, the head itself was requested four steps
    // earlier.
    if (i + 8 < n)
        __builtin_prefetch(order[i + 8]);
    if (i + 4 < n)
        __builtin_prefetch(order[i + 4]->first);
}

// Calls fn on every head of the entry in descending key order.
void walkEntry(ZvxPackEntry* e, ZvxHeadFn fn)
{
    ZvxTriggerHead** order = headOrder(e);
    if (!order) {
        zvxiTriggerRootWalk(&e->root, fn);
        return;
    }
    // The count is taken once, so heads that fn adds during the walk are not visited by this walk.
    const int32_t n = e->orderCount;
    for (int32_t i = 0; i < n; ++i) {
        prefetchAhead(order, i, n);
        fn(order[i]);
    }
}

void walkEntryData(ZvxPackEntry* e, ZvxHeadDataFn fn, void* data)
{
    ZvxTriggerHead** order = headOrder(e);
    if (!order) {
        zvxiTriggerRootWalkData(&e->root, fn, data);
        return;
    }
    const int32_t n = e->orderCount;
    for (int32_t i = 0; i < n; ++i) {
        prefetchAhead(order, i, n);
        fn(order[i], data);
    }
}

// A trigger is identified by callback, client and value pointer. The counter, buffer, offset and
// flags are not compared: a repeat that differs only in those is taken for the same trigger, and
// the first registration stands.
ZvxTrigger* findDuplicate(ZvxTriggerHead* h, ZvxTriggerFn cb, void* client, void* value)
{
    for (ZvxTrigger* t = h->first; t; t = t->next)
        if (t->callback == cb && t->client == client && t->valptr == value)
            return t;
    return nullptr;
}

// Triggers stay in registration order, which is also the order the passes call them in. The head's
// valueRef, lastTime and lastDelta go back to their starting values, so nothing remembered from
// before the new trigger is carried over to it.
void appendTrigger(ZvxTriggerHead* h, ZvxTrigger* t)
{
    if (h->last)
        h->last->next = t;
    else
        h->first = t;
    h->last = t;
    ++zvxtrig::g_epoch;
    h->valueRef = nullptr;
    h->lastTime = -1;
    h->lastDelta = -1;
}

void call(ZvxTrigger* t, int reason)
{
    if (t->callback)
        t->callback(t->client, reason);
}

// The counter is optional. The start passes take one off and the end passes put one back, so it is
// balanced once every started trigger has been ended.
void addCounter(ZvxTrigger* t, int by)
{
    if (t->invalidPtr)
        *t->invalidPtr += by;
}

void clearMark(ZvxTrigger* t) { t->flags &= static_cast<uint16_t>(~ZVX_TRIG_ACTIVE); }

// Sets or clears the given flag bits on the triggers, not on the heads; other bits are left as
// they are.
void markWalk(ZvxTriggerHead* node, uint16_t bit, int set)
{
    if (isEmpty(node))
        return;
    markWalk(node->right, bit, set);
    for (ZvxTrigger* t = node->first; t; t = t->next) {
        if (set)
            t->flags |= bit;
        else
            t->flags &= static_cast<uint16_t>(~bit);
    }
    markWalk(node->left, bit, set);
}

// Table slot and filter bit are set together, so an installed head is never hidden by the filter.
// Keys outside 1 to triggerCapacity - 1 are skipped silently; the table must have been grown
// before.
void installSignal(ZvxTriggerHead* h, void* data)
{
    auto* f = static_cast<ZvxFile*>(data);
    if (h->key > 0 && h->key < f->triggerCapacity) {
        f->triggers[h->key] = h;
        wsfSet(&f->watchFilter, h->key);
    }
}

void installWave(ZvxTriggerHead* h, void* data)
{
    auto* s = static_cast<ZvxStream*>(data);
    if (h->key > 0 && h->key < s->tableSize)
        s->waveTable[h->key] = h;
}

void highestKey(ZvxTriggerHead* h, void* data)
{
    auto* k = static_cast<int32_t*>(data);
    if (h->key > *k)
        *k = h->key;
}

// Empties the whole table, including heads another pack installed there. That pack finds out
// through g_tableChanges and installs again at its next turn.
void clearTables(ZvxPackEntry* e)
{
    if (isWaveEntry(e)) {
        ZvxStream* s = e->source->stream;
        if (s && s->waveTable)
            std::memset(s->waveTable, 0, sizeof(ZvxTriggerHead*) * static_cast<size_t>(s->tableSize));
        return;
    }
    ZvxFile* f = sourceFile(e->source);
    if (!f)
        return;
    if (f->triggers && f->triggerCapacity > 0)
        std::memset(f->triggers, 0, sizeof(void*) * static_cast<size_t>(f->triggerCapacity));
    wsfReset(&f->watchFilter);
}

}  // namespace

// Goes up with each appended trigger, each announced table change and each full installation, so a
// holder of an older number can tell that triggers or tables may have changed.
uint64_t zvxtrig::g_epoch = 1;

ZvxTriggerHead* zvxiTriggerSentinel() { return &g_sentinel; }

// ---- trees ----

ZvxTriggerHead* zvxiTriggerHeadFind(ZvxTriggerHead** root, int32_t key)
{
    ZvxTriggerHead* h = root ? *root : nullptr;
    while (!isEmpty(h)) {
        if (key == h->key)
            return h;
        h = key < h->key ? h->left : h->right;
    }
    return nullptr;
}

void zvxiTriggerTreeInsert(ZvxTriggerHead** root, ZvxTriggerHead* head)
{
    *root = insertAt(*root, head);
    // A flip at the top can leave the root red. Painting it black keeps the tree valid: after keys
    // 1, 2, 3 the red 2 turns black here.
    setRed(*root, false);
}

// The left link is read after fn returns, so fn must not free the node or insert into the same
// tree, since a rotation would change the links under the walk.
void zvxiTriggerTreeWalk(ZvxTriggerHead* node, ZvxHeadFn fn)
{
    if (isEmpty(node))
        return;
    zvxiTriggerTreeWalk(node->right, fn);
    fn(node);
    zvxiTriggerTreeWalk(node->left, fn);
}

void zvxiTriggerTreeWalkData(ZvxTriggerHead* node, ZvxHeadDataFn fn, void* data)
{
    if (isEmpty(node))
        return;
    zvxiTriggerTreeWalkData(node->right, fn, data);
    fn(node, data);
    zvxiTriggerTreeWalkData(node->left, fn, data);
}

void zvxiTriggerRootWalk(ZvxTriggerHead** root, ZvxHeadFn fn)
{
    if (root)
        zvxiTriggerTreeWalk(*root, fn);
}

void zvxiTriggerRootWalkData(ZvxTriggerHead** root, ZvxHeadDataFn fn, void* data)
{
    if (root)
        zvxiTriggerTreeWalkData(*root, fn, data);
}

void zvxiTriggerTreeMark(ZvxTriggerHead* node, uint16_t bit, int set) { markWalk(node, bit, set); }

// ---- entries and heads ----

ZvxPackEntry* zvxiPackEntryGet(ZvxSource* source)
{
    ZVX_ASSERT(source && source->pack);
    if (source->entry)
        return source->entry;
    ZvxIPack* pack = source->pack;
    for (ZvxSource* s = pack->sources; s; s = s->next) {
        if (s == source || !s->entry || s->kind != source->kind)
            continue;
        if (source->kind == ZVX_SOURCE_WAVE ? s->stream == source->stream
                                            : sourceFile(s) == sourceFile(source)) {
            // Kept in the source, so the search over the pack's sources happens once per source.
            // The entry's own source stays the one it was made for.
            source->entry = s->entry;
            return s->entry;
        }
    }
    auto* e = static_cast<ZvxPackEntry*>(zvxiPackAlloc(pack, sizeof(ZvxPackEntry)));
    if (!e)
        return nullptr;
    // The new tree starts as the shared leaf, which insertAt replaces with the first head.
    e->root = &g_sentinel;
    e->source = source;
    e->next = pack->entries;
    pack->entries = e;
    source->entry = e;
    return e;
}

ZvxTriggerHead* zvxiSignalHeadCreate(ZvxSource* source, int32_t archiveNum)
{
    return headCreate(source, archiveNum);
}

ZvxTriggerHead* zvxiWaveHeadCreate(ZvxSource* source, ZvxStream* stream, int32_t waveNum)
{
    ZvxTriggerHead* h = headCreate(source, waveNum);
    // zvxiInstallWaveHead takes the stream from the head and stores nothing in a table without it.
    if (h)
        h->stream = stream;
    return h;
}

// ---- registration ----

int zvxiFileReallocTriggers(ZvxFile* f)
{
    ZVX_ASSERT(f);
    if (f->numSigs < 0)
        return 0;
    // Archive numbers are used as indexes and 0 is not registered, so one extra slot is needed: 10
    // signals give 11 slots, indexes 0 to 10.
    const int64_t want = static_cast<int64_t>(f->numSigs) + 1;
    if (want <= f->triggerCapacity)
        return 0;
    // Keeps the table's size in bytes within INT32_MAX, and with it the capacity within int32_t.
    if (want > INT32_MAX / static_cast<int64_t>(sizeof(void*)))
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiFileReallocTriggers: Couldn't allocate trigger table");
    auto* table = static_cast<void**>(zvxRealloc(f->triggers, sizeof(void*) * static_cast<size_t>(want)));
    if (!table)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiFileReallocTriggers: Couldn't allocate trigger table");
    const int32_t old = f->triggerCapacity < 0 ? 0 : f->triggerCapacity;
    // Only the added tail is cleared; heads already installed keep their slots.
    std::memset(table + old, 0, sizeof(void*) * static_cast<size_t>(want - old));
    f->triggers = table;
    f->triggerCapacity = static_cast<int32_t>(want);
    // A larger table can take heads that were out of range at the last installation, so packs must
    // not skip the next one.
    zvxiTriggerTablesChanged();
    return 0;
}

// Registers a callback for one archive number. Returns 0 also when nothing is added: for number 0,
// for a repeat, and for an existing head under skipExisting. Heads made here reach the file's
// table only through a later installation.
int zvxiAddSignalEventCallback(ZvxIPack* pack, ZvxChannel* channel, int32_t an, ZvxTriggerFn callback,
                               void* client, void* value, int32_t* counter, int64_t offset, int64_t* buffer,
                               void* data2, int fast, int32_t room)
{
    ZVX_ASSERT(pack && channel && channel->file);
    if (an == 0)
        return 0;
    if (an < 0)
        return zvxReportError(ZVX_ERR_ILLEGAL_ARG,
                              "%s:%d: zvxiAddSignalEventCallback: illegal archiveNum: %d", kSourcePath,
                              __LINE__, an);
    ZvxFile* f = channel->file;
    if (an >= f->triggerCapacity || f->numSigs < 0) {
        const int rc = zvxiFileReallocTriggers(f);
        if (rc)
            return rc;
    }
    if (an >= f->triggerCapacity)
        return zvxReportError(ZVX_ERR_ILLEGAL_ARG,
                              "%s:%d: zvxiAddSignalEventCallback: illegal archiveNum: %d", kSourcePath,
                              __LINE__, an);
    // The map may name another channel for this signal. The source is then taken from that
    // channel, while the head keeps the archive number as its key.
    const int32_t mapped = zvxArchiveMapLookup(&f->archiveMap, an);
    if (mapped > 0) {
        if (ZvxChannel* m = zvxiFileChannel(f, mapped))
            channel = m;
    }
    ZvxSource* src = zvxiPackGetChannelSource(pack, channel, offset);
    if (!src)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiAddSignalEventCallback: Couldn't allocate ZvxSource");
    ZvxPackEntry* entry = zvxiPackEntryGet(src);
    ZvxTriggerHead* h = entry ? zvxiTriggerHeadFind(&entry->root, an) : nullptr;
    if (!h) {
        h = entry ? zvxiSignalHeadCreate(src, an) : nullptr;
        if (!h)
            return zvxReportError(ZVX_ERR_ALLOC,
                                  "zvxiAddSignalEventCallback: Unable to allocate trigger head.");
    } else if (pack->skipExisting) {
        // With skipExisting set, a number that already has a head gets no further trigger, even
        // for a different callback or client.
        return 0;
    }
    // The duplicate search runs through all triggers of the head; appendNoCheck saves that cost,
    // and the caller then answers for repeats.
    if (!pack->appendNoCheck && findDuplicate(h, callback, client, value))
        return 0;
    auto* t = static_cast<ZvxTrigger*>(zvxiPackAlloc(pack, sizeof(ZvxTrigger)));
    if (!t)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiAddSignalEventCallbackCore: Couldn't allocate ZvxTrigger");
    // The head may be shared by several sources of the file, so the trigger records its own;
    // zvxiTriggerEndLog uses it to end one source's triggers only.
    t->source = src;
    t->callback = callback;
    t->client = client;
    t->valptr = value;
    t->invalidPtr = counter;
    t->buffer = buffer;
    t->data2 = data2;
    t->flags = fast ? ZVX_TRIG_FAST : 0;
    // Negative room is raised to 0, because -1 is the mark the wave registration uses for stores
    // without a limit given here.
    t->room = room < 0 ? 0 : room;
    appendTrigger(h, t);
    pack->triggerCount++;
    return 0;
}

int zvxiAddSignalEventCallbackMerged(ZvxIPack* pack, ZvxChannel* channel, int32_t an, ZvxTriggerFn callback,
                                     void* client, void* value, int32_t* counter, int64_t offset,
                                     int64_t* buffer, void* data2, int fast, int32_t room)
{
    const int rc = zvxiAddSignalEventCallback(pack, channel, an, callback, client, value, counter, offset,
                                              buffer, data2, fast, room);
    // A merged channel is registered itself first, then its members, leaving out memory channels.
    // Members whose sources share the file's entry meet the same head, so unless appendNoCheck is
    // set the trigger is a duplicate there and what the call brings is the member's source.
    if (rc || !(channel->flags & ZVX_CHANNEL_MERGED))
        return rc;
    ZvxFile* f = channel->file;
    for (int i = 0; i <= f->channelCount; ++i) {
        ZvxChannel* m = f->channels[i];
        if (!m || !(m->flags & ZVX_CHANNEL_MERGE_MEMBER) || (m->flags & ZVX_CHANNEL_MEMORY))
            continue;
        zvxiAddSignalEventCallback(pack, m, an, callback, client, value, counter, offset, buffer, data2, fast,
                                   room);
    }
    return 0;
}

int zvxiAddSignalEventCallbackSimple(ZvxIPack* pack, ZvxChannel* channel, int32_t an, ZvxTriggerFn callback,
                                     void* client, void* value, int32_t* counter, int64_t offset,
                                     int64_t* buffer, int32_t room)
{
    return zvxiAddSignalEventCallback(pack, channel, an, callback, client, value, counter, offset, buffer,
                                      nullptr, 1, room);
}

// The wave counterpart, keyed by the wave's number within its stream. The pack's skipExisting and
// appendNoCheck have no effect here: repeats are always searched for, and another callback on a
// known wave is added.
int zvxiAddWaveEventCallback(ZvxIPack* pack, ZvxWave* wave, ZvxTriggerFn callback, void* client, void* value,
                             int32_t* counter, int64_t offset, int64_t* buffer)
{
    ZVX_ASSERT(pack && wave);
    ZvxSource* src = zvxiPackGetWaveSource(pack, wave->stream, offset);
    if (!src)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiAddWaveEventCallback: Couldn't allocate ZvxSource");
    ZvxPackEntry* entry = zvxiPackEntryGet(src);
    ZvxTriggerHead* h = entry ? zvxiTriggerHeadFind(&entry->root, wave->number) : nullptr;
    if (!h) {
        h = entry ? zvxiWaveHeadCreate(src, wave->stream, wave->number) : nullptr;
        if (!h)
            return zvxReportError(ZVX_ERR_ALLOC,
                                  "zvxiAddWaveEventCallback: Unable to allocate trigger head.");
        h->wave = wave;
    }
    if (findDuplicate(h, callback, client, value))
        return 0;
    auto* t = static_cast<ZvxTrigger*>(zvxiPackAlloc(pack, sizeof(ZvxTrigger)));
    if (!t)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiAddWaveEventCallback: Couldn't allocate ZvxTrigger");
    t->source = src;
    t->callback = callback;
    t->client = client;
    t->valptr = value;
    t->invalidPtr = counter;
    t->buffer = buffer;
    t->room = -1;  // wave stores copy what the wave's type holds, as the caller promises
    appendTrigger(h, t);
    pack->triggerCount++;
    return 0;
}

// ---- installation ----

void zvxiTriggerTablesChanged()
{
    ++g_tableChanges;
    ++zvxtrig::g_epoch;
}

// Installs one head without clearing the table. The file comes from the first trigger's source, so
// a head without triggers is ignored. The change is counted, which makes the next full
// installation run again.
void zvxiInstallSignalHead(ZvxTriggerHead* head)
{
    if (!head || !head->first || !head->first->source)
        return;
    if (ZvxFile* f = sourceFile(head->first->source))
        installSignal(head, f);
    zvxiTriggerTablesChanged();
}

void zvxiInstallWaveHead(ZvxTriggerHead* head)
{
    if (head && head->stream)
        installWave(head, head->stream);
    zvxiTriggerTablesChanged();
}

void zvxiPackInstallTriggers(ZvxIPack* pack)
{
    if (!pack)
        return;
    // The heads and entries the installation covers.
    int64_t heads = 0;
    bool waves = false;
    for (ZvxPackEntry* e = pack->entries; e; e = e->next) {
        // Entries and heads are packed into one number: two entries with 3 and 4 heads give 2 *
        // 2^40 + 7. A new entry thus changes the sum even while it has no heads.
        heads += e->headCount + (int64_t{1} << 40);
        waves = waves || isWaveEntry(e);
    }
    // Wave tables are sized and filled elsewhere too: packs with waves always install.
    if (!waves && pack->installedAt != 0 && pack->installedAt == g_tableChanges &&
        pack->installedHeads == heads)
        return;
    // Clearing is finished for all entries before anything is installed, so that clearing for one
    // entry cannot wipe heads just installed for another.
    for (ZvxPackEntry* e = pack->entries; e; e = e->next)
        clearTables(e);
    for (ZvxPackEntry* e = pack->entries; e; e = e->next) {
        if (isWaveEntry(e)) {
            ZvxStream* s = e->source->stream;
            if (!s)
                continue;
            // The wave table is sized by the highest key before it is filled, since installWave
            // drops keys at or beyond tableSize.
            int32_t highest = 0;
            zvxiTriggerRootWalkData(&e->root, highestKey, &highest);
            zvxiStreamSizeWaveTable(s, highest);
            zvxiTriggerRootWalkData(&e->root, installWave, s);
        } else if (ZvxFile* f = sourceFile(e->source)) {
            walkEntryData(e, installSignal, f);
        }
    }
    ++zvxtrig::g_epoch;
    // The count is raised first and then remembered, so this installation itself counts as the
    // last change.
    pack->installedAt = ++g_tableChanges;
    pack->installedHeads = heads;
}

int zvxiPackPrepareTriggers(ZvxIPack* pack)
{
    int first = 0;
    for (ZvxSource* s = pack->sources; s; s = s->next) {
        if (s->kind != ZVX_SOURCE_CHANNEL)
            continue;
        ZvxFile* f = sourceFile(s);
        if (f && f->numSigs == -1) {
            const int rc = zvxiFileReallocTriggers(f);
            if (rc && !first)
                first = rc;
        }
    }
    return first;
}

// ---- filter ----

void wsfReset(ZvxWatchFilter* w)
{
    // Tests and hits are cleared only when the rate is printed, so shorter runs add up over
    // several resets until more than 1000 tests are reached.
    if (w->statistics && w->tests > 1000) {
        std::printf("wsfReset: hit rate %.3f%% count %.1e, hits %.1e, numSet %d\n",
                    w->hits * 100.0 / w->tests, w->tests, w->hits, w->sets);
        w->tests = 0;
        w->hits = 0;
    }
    w->bits = 0;
    w->sets = 0;
}

// The filter has 64 bits, so different numbers can share one and a single number cannot be taken
// out again; only wsfReset clears. sets counts calls, not distinct bits.
void wsfSet(ZvxWatchFilter* w, int32_t an)
{
    w->bits |= uint64_t{1} << wsfBit(an);
    w->sets++;
}

// 0 means the number was surely not set since the last reset. 1 means only that it may have been,
// so the caller still has to look in the trigger table.
int wsfTest(ZvxWatchFilter* w, int32_t an)
{
    w->tests += 1;
    if (w->bits & (uint64_t{1} << wsfBit(an))) {
        w->hits += 1;
        return 1;
    }
    return 0;
}

// ---- passes ----

void zvxiTriggersStartLog(ZvxTriggerHead* h)
{
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (!(t->flags & ZVX_TRIG_ACTIVE))
            continue;
        // The counter is changed before the call, so the callback already sees the new count.
        addCounter(t, -1);
        call(t, ZVX_STARTLOG);
    }
}

// Unlike the other signal passes, this one also calls the unmarked triggers, with
// ZVX_NOTIFYINSTANT and without touching their counters.
void zvxiTriggersStartInstant(ZvxTriggerHead* h)
{
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (t->flags & ZVX_TRIG_ACTIVE) {
            addCounter(t, -1);
            call(t, ZVX_STARTINSTANT);
        } else {
            call(t, ZVX_NOTIFYINSTANT);
        }
    }
}

void zvxiTriggersEndInstant(ZvxTriggerHead* h)
{
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (!(t->flags & ZVX_TRIG_ACTIVE))
            continue;
        // The mark goes before the callback runs, so a second end pass finds nothing to do and the
        // counter is raised once per start.
        clearMark(t);
        addCounter(t, 1);
        call(t, ZVX_ENDINSTANT);
    }
}

void zvxiTriggersEndLog(ZvxTriggerHead* h)
{
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (!(t->flags & ZVX_TRIG_ACTIVE))
            continue;
        clearMark(t);
        addCounter(t, 1);
        call(t, ZVX_ENDLOG);
    }
}

// For waves the active mark sits on the head and covers all its triggers. An absent wave is
// reported as ZVX_DNE, but its counters are lowered all the same, to match the end passes.
void zvxiWaveTriggersStartLog(ZvxTriggerHead* h)
{
    if (!(h->flags & ZVX_HEAD_ACTIVE))
        return;
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        addCounter(t, -1);
        call(t, (h->flags & ZVX_HEAD_ABSENT) ? ZVX_DNE : ZVX_STARTLOG);
    }
}

void zvxiWaveTriggersStartInstant(ZvxTriggerHead* h)
{
    // Read once before the callbacks, so all triggers of the head are treated alike even if a
    // callback changes the mark.
    const bool active = h->flags & ZVX_HEAD_ACTIVE;
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (active)
            addCounter(t, -1);
        call(t, !active ? ZVX_NOTIFYINSTANT : (h->flags & ZVX_HEAD_ABSENT) ? ZVX_DNE : ZVX_STARTINSTANT);
    }
}

void zvxiWaveTriggersEndInstant(ZvxTriggerHead* h)
{
    if (!(h->flags & ZVX_HEAD_ACTIVE))
        return;
    // Cleared before the first callback, so an end pass started from within one finds the head
    // already ended.
    h->flags &= static_cast<uint16_t>(~ZVX_HEAD_ACTIVE);
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        addCounter(t, 1);
        call(t, ZVX_ENDINSTANT);
    }
}

void zvxiWaveTriggersEndLog(ZvxTriggerHead* h)
{
    if (!(h->flags & ZVX_HEAD_ACTIVE))
        return;
    h->flags &= static_cast<uint16_t>(~ZVX_HEAD_ACTIVE);
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        addCounter(t, 1);
        call(t, ZVX_ENDLOG);
    }
}

void zvxiTriggerEndLog(ZvxTriggerHead* h)
{
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        // The walk covers the whole shared entry; triggers of other sources keep their marks until
        // their own source ends.
        if (!(t->flags & ZVX_TRIG_ACTIVE) || t->source != g_endSource)
            continue;
        clearMark(t);
        // Without a datum this is the positioning's pass: it clears marks only, so that a
        // read leaves every counter as it found it.
        if (g_endDatum) {
            addCounter(t, 1);
            call(t, ZVX_ENDLOG);
        }
    }
}

// The tree walk's function takes only a head, so source and datum travel in the two globals. They
// are saved and put back, so that a callback may end another source and the outer pass goes on
// with its own values.
void zvxiSourceFireEnd(ZvxSource* source, void* datum)
{
    if (!source || !source->entry)
        return;
    ZvxSource* savedSource = g_endSource;
    void* savedDatum = g_endDatum;
    g_endSource = source;
    g_endDatum = datum;
    zvxiTriggerRootWalk(&source->entry->root, zvxiTriggerEndLog);
    g_endSource = savedSource;
    g_endDatum = savedDatum;
}

void zvxiPackRunPass(ZvxIPack* pack, ZvxPass pass)
{
    // Both arrays are indexed by the pass, so their order must follow the values of ZvxPass: start
    // log, start instant, end instant, end log.
    static constexpr ZvxHeadFn signalFns[] = {zvxiTriggersStartLog, zvxiTriggersStartInstant,
                                              zvxiTriggersEndInstant, zvxiTriggersEndLog};
    static constexpr ZvxHeadFn waveFns[] = {zvxiWaveTriggersStartLog, zvxiWaveTriggersStartInstant,
                                            zvxiWaveTriggersEndInstant, zvxiWaveTriggersEndLog};
    for (ZvxPackEntry* e = pack->entries; e; e = e->next)
        walkEntry(e, isWaveEntry(e) ? waveFns[pass] : signalFns[pass]);
}

// Restores the shared leaf and the end-of-data state; the epoch and the table change count are
// left running.
void zvxiTriggerStateReset()
{
    g_endSource = nullptr;
    g_endDatum = nullptr;
    g_sentinel.left = g_sentinel.right = &g_sentinel;
    g_sentinel.flags = 0;
}

// ---- pack flags ----

int zvxiPackGetSkipExisting(ZvxIPack* pack)
{
    ZVX_ASSERT(pack);
    return pack->skipExisting;
}
// From now on zvxiAddSignalEventCallback leaves numbers that already have a head as they are,
// until the flag is cleared.
void zvxiPackSetSkipExisting(ZvxIPack* pack)
{
    ZVX_ASSERT(pack);
    pack->skipExisting = 1;
}
void zvxiPackClearSkipExisting(ZvxIPack* pack)
{
    ZVX_ASSERT(pack);
    pack->skipExisting = 0;
}
int zvxiPackGetSkipOption(ZvxIPack* pack)
{
    ZVX_ASSERT(pack);
    return pack->skipOption;
}
void zvxiPackSetSkipOption(ZvxIPack* pack)
{
    ZVX_ASSERT(pack);
    pack->skipOption = 1;
}
void zvxiPackClearSkipOption(ZvxIPack* pack)
{
    ZVX_ASSERT(pack);
    pack->skipOption = 0;
}
