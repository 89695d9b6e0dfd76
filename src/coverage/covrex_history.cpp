// History nodes: making, naming and linking them, the history index and its iterations,
// roots, attribute lookups, file signatures, cloning and combining for the merge, the
// history section of database files (through the file layer's record readers and
// writers), and finding the file a node stands for.
//
// A node lives in the database pool until the database is closed: removal only unlinks
// it. The history index holds each logical name once; a second node of a taken name stays
// linked but unindexed, so covrex_CreateHistoryNode makes its generated names unique.
#include "coverage/covrex_history.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rbtree.h"
#include "base/strutil.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_history.h"
#include "platform/clock.h"
#include "platform/cwd.h"
#include "platform/file_ops.h"
#include "utility/hash/md5.h"

/// The history iterator (kinds 5 and 6 here, 7 in the node-list part). Its first word is
/// the kind, as in every iterator record, so that ucis_FreeIterator can tell it.
struct covrexHistoryIter {
    int32_t kind;
    // The node returned last. It is null before the first step and again after the end, so a
    // further scan starts over.
    covrexHistoryNode* current;
    // The kinds are single bits (1, 2 and 4096), so a mask can admit several of them at once.
    int32_t mask;
    // Set only for kind 6, which walks the children of one node. Kind 5 walks the index and leaves
    // it null.
    covrexHistoryNode* parent;
};

namespace {

// Replaces the platform clock in generated names when set; null means plat_time_now.
void (*gClock)(int64_t*, int*) = nullptr;

/// Orders names in the index: natural order, case kept.
int32_t compareHistoryName(const void* key, const void* item)
{
    // The key is a bare name and the item a node, so a lookup needs no node made just for it. A
    // node without a name compares as an empty text.
    const auto* node = static_cast<const covrexHistoryNode*>(item);
    return natural_compare(static_cast<const char*>(key), node->logicalName ? node->logicalName : "");
}

// A plain cast without a check. Null stays null, and callers test other objects with nodeArg
// first.
covrexHistoryNode* asNode(covrexObjT obj) { return static_cast<covrexHistoryNode*>(obj); }

bool hasWildcard(const char* text) { return text && std::strpbrk(text, "*?") != nullptr; }

/// The delayed history load of databases whose history lies in the body.
void historyLoad(covrexT db)
{
    // Versions 1 to 6049999 are meant here. Version 0 does not trigger a load, and neither does a
    // body that has already been read or is being read, since loaded is set before the read
    // starts.
    if (db->dbVersion > 0 && db->dbVersion < 6050000 && db->mode == COVREX_MODE_IN_MEMORY && !db->loaded)
        covrexi_ensure_loaded(db);
}

bool historyCheck(covrexT db)
{
    // The usual entry check of the calls below. It also brings in a delayed history, so that they
    // do not answer from an empty index.
    if (!covrexi_check_db(db))
        return false;
    historyLoad(db);
    return true;
}

/// A node argument: a history node (kinds 1, 2, 4096), else 6825 with its position.
bool nodeArg(covrexObjT obj, int position, const char* call)
{
    if (covrexi_is_history_node(obj))
        return true;
    COVREX_REPORT(6825, position, call);
    return false;
}

/// Optional node argument: NULL or a history node.
bool optionalNodeArg(covrexObjT obj, int position, const char* call)
{
    return !obj || nodeArg(obj, position, call);
}

bool codeArg(uint32_t code, int position, const char* call, int32_t* kind)
{
    // The codes of the two attribute lists also have a kind, but they are refused here because
    // they are not history nodes. The output is written only on success.
    int32_t k = covrexi_history_code_kind(code);
    if (k == COVREX_HISTORY_TEST || k == COVREX_HISTORY_MERGEE || k == COVREX_HISTORY_TESTPLAN) {
        *kind = k;
        return true;
    }
    COVREX_REPORT(6825, position, call);
    return false;
}

bool isPotentialTest(const covrexHistoryNode* n)
{
    // The kind is tested first because only test records are allocated with a status field. Tests
    // with status 4 are passed over wherever a history root is chosen.
    return n->kind == COVREX_HISTORY_TEST && static_cast<const covrexTestRecord*>(n)->status == 4;
}

/// The step of a kind-5 iteration: the indexed node after current (by name) whose kind
/// passes mask.
covrexHistoryNode* nextIndexed(covrexT db, const covrexHistoryNode* current, int32_t mask)
{
    if (!db->historyIndex)
        return nullptr;
    // The walk continues from the name and not from a stored tree position. A node whose duplicate
    // name kept it out of the index therefore continues after the indexed node of that name.
    auto* n = static_cast<covrexHistoryNode*>(
        current ? RBfind_next(db->historyIndex, current->logicalName ? current->logicalName : "")
                : RBfirst(db->historyIndex));
    // Passes over nodes of other kinds. With a mask of 1, for instance, mergee nodes (2) and
    // testplans (4096) are skipped. Indexed nodes have a name, so it needs no null check here.
    while (n && !(n->kind & mask))
        n = static_cast<covrexHistoryNode*>(RBfind_next(db->historyIndex, n->logicalName));
    return n;
}

covrexHistoryNode* nextChild(covrexHistoryNode* parent, const covrexHistoryNode* current, int32_t mask)
{
    // Children come in the order in which they were linked. The next one is found from current
    // alone, and parent matters only for the first step.
    covrexHistoryNode* n = current ? current->nextSibling : parent->firstChild;
    while (n && !(n->kind & mask))
        n = n->nextSibling;
    return n;
}

/// 1 when candidate is node or lies below it (walking up from candidate).
bool isSelfOrDescendant(const covrexHistoryNode* candidate, const covrexHistoryNode* node)
{
    // Ends because a parent chain has no loop. Callers that set a parent keep it so by asking this
    // function first.
    for (const covrexHistoryNode* p = candidate; p; p = p->parent)
        if (p == node)
            return true;
    return false;
}

/// Links node under parent (NULL: detaches it). No checks.
void linkParent(covrexT db, covrexHistoryNode* node, covrexHistoryNode* parent)
{
    // Takes the node from its old parent and clears its parent name, so a null parent leaves it
    // fully detached.
    covrexi_unlink_history_node(node);
    if (parent) {
        node->nextSibling = nullptr;
        if (parent->lastChild)
            parent->lastChild->nextSibling = node;
        else
            parent->firstChild = node;
        // New children go to the end of the list, and lastChild saves walking along it.
        parent->lastChild = node;
        // A copy of the parent's name as it is now. A later renaming of the parent does not reach
        // it.
        node->parentName = covrexi_strdup(db, parent->logicalName);
    }
    node->parent = parent;
}

/// The index entry of name when it is node itself.
void dropIndexEntry(covrexT db, covrexHistoryNode* node)
{
    if (!db->historyIndex || !node->logicalName)
        return;
    // With two nodes of the same name only the first is indexed. Comparing the result with node
    // keeps the removal of the second from deleting the first one's entry.
    if (RBfind(db->historyIndex, node->logicalName) == node) {
        covrexT previous = covrexi_set_current_db(db);
        RBdelete(db->historyIndex, node->logicalName);
        covrexi_set_current_db(previous);
    }
}

void addRunDirectory(covrexT db, covrexHistoryNode* node)
{
    std::string cwd;
    // Without a working directory the node simply gets no attribute; creating it does not fail.
    if (!plat_getcwd(&cwd) || cwd.empty())
        return;
    // The file search joins and splits paths at forward slashes, so C:\runs\a is stored as
    // C:/runs/a.
    for (char& c : cwd)
        if (c == '\\')
            c = '/';
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = covrexi_strdup(db, cwd.c_str());
    // RUNCWD is one of the directories in which covrexi_locate_history_file later looks for the
    // node's file.
    covrex_AttrAdd(db, node, -1, "RUNCWD", &v);
}

bool existingFile(const char* path)
{
    PlatFileInfo info;
    // A directory does not count, but other things that plat_stat finds do. A null or empty path
    // is refused before the system is asked.
    return path && *path && plat_stat(path, &info) == 0 && !info.is_dir;
}

/// The attribute text of key on node, or NULL.
const char* stringAttr(covrexT db, covrexObjT node, const char* key)
{
    const covrexAttrValueT* v = covrex_AttrMatch(db, node, -1, key);
    // An attribute of another type is treated as missing, so callers may use the result as text
    // without checking its type.
    return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : nullptr;
}

/// Merge level a mergee node's command line implies.
int mergeLevelOfCommand(const char* command)
{
    // The options are found as substrings, and the order of the tests decides between them. No
    // command at all gives 1, as does one without -comb; "-comb" alone gives 0, and "-comb -tota"
    // gives 1 again.
    if (!command)
        return 1;
    if (std::strstr(command, "-pres"))
        return 3;
    if (std::strstr(command, "-testa"))
        return 2;
    if (std::strstr(command, "-tota") || !std::strstr(command, "-comb"))
        return 1;
    return 0;
}

/// After the history section: the parent links and the root.
void linkHistoryNode(covrexT db, covrexHistoryNode* n)
{
    // A node that already has a parent was linked earlier and cannot be a root.
    if (n->parent)
        return;
    if (n->parentName && *n->parentName) {
        auto* p = static_cast<covrexHistoryNode*>(RBfind(db->historyIndex, n->parentName));
        // The stored name may lead to the node itself or to one below it. Such a link would close
        // a loop, so it is treated like a parent that is not there.
        if (p && p != n && !isSelfOrDescendant(p, n)) {
            linkParent(db, n, p);
            return;
        }
        // The named parent cannot be used, so the node stands alone and the name is dropped. It
        // returns before the choice of the root below.
        linkParent(db, n, nullptr);
        n->parentName = nullptr;
        return;
    }
    linkParent(db, n, nullptr);
    if (isPotentialTest(n) || db->severalRoots)
        return;
    // Only a single root is remembered. With roots A, B and C, A is stored, B sets severalRoots
    // and clears the root, and C stops here.
    if (!db->rootHistory) {
        db->rootHistory = n;
    } else {
        db->severalRoots = 1;
        db->rootHistory = nullptr;
    }
}

// Filled by countTestRecords and read by covrexi_read_history after the nested read has ended.
int gCountedTests = 0;

int countTestRecords(void*, covrexCBDataT* data)
{
    // The first call, with reason 0, resets the count and continues.
    if (data->reason == 0) {
        gCountedTests = 0;
        return COVREX_SCAN_CONTINUE;
    }
    if (data->reason == COVREX_REASON_TEST) {
        ++gCountedTests;
        return COVREX_SCAN_CONTINUE;
    }
    // Test records are expected at the front. The first other record ends the scan, so the body
    // need not be read just to count tests.
    return COVREX_SCAN_STOP;
}

/// Takes the names of a record's pending attributes ("#HISTORYKEY#", "ORIGFILENAME",
/// "#PARENT#") into rec when they are texts.
void namesFromAttrs(covrexT db, covrexHistoryRecord* rec)
{
    // The names start as null, so a missing attribute leaves its name null. No attribute supplies
    // a version.
    rec->logicalName = rec->physicalName = rec->parentName = nullptr;
    rec->version = nullptr;
    auto* list = static_cast<covrexAttrListHeader*>(rec->attrs);
    if (!list)
        return;
    for (covrexAttrEntry* e = list->first; e; e = e->next) {
        // Entries without a key or value, or whose value is not a text, are passed over. When a
        // key appears twice the later entry wins.
        if (!e->key || !e->value || e->value->type != COVREX_ATTR_STRING)
            continue;
        // Not a copy: the name points into the attribute value and is valid only as long as the
        // attribute list is.
        char* text = const_cast<char*>(e->value->u.svalue);
        if (std::strcmp(e->key, "#HISTORYKEY#") == 0)
            rec->logicalName = text;
        else if (std::strcmp(e->key, "ORIGFILENAME") == 0)
            rec->physicalName = text;
        else if (std::strcmp(e->key, "#PARENT#") == 0)
            rec->parentName = text;
    }
    (void)db;
}

// Only forgets the pointers, as the attribute list has already moved to the new node. Without this
// the next node would take over the attributes and names of the one before.
void clearPending(covrexHistoryRecord* rec)
{
    rec->attrs = nullptr;
    rec->tagText = nullptr;
    rec->logicalName = rec->physicalName = rec->version = rec->parentName = nullptr;
    rec->namesGiven = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// kinds
// ---------------------------------------------------------------------------------------

bool covrexi_is_history_node(const void* obj, int32_t* kind)
{
    // Objects of other sorts may be passed as well; covrexi_history_kind_of tells whether there is
    // a kind at all. The output is optional and is written only when the answer is true.
    int32_t k = 0;
    if (!covrexi_history_kind_of(obj, &k))
        return false;
    if (k != COVREX_HISTORY_TEST && k != COVREX_HISTORY_MERGEE && k != COVREX_HISTORY_TESTPLAN)
        return false;
    if (kind)
        *kind = k;
    return true;
}

bool covrexi_is_test_record(const void* obj)
{
    int32_t k = 0;
    return covrexi_is_history_node(obj, &k) && k == COVREX_HISTORY_TEST;
}

uint32_t covrexi_history_kind_code(int32_t kind)
{
    // This switch and the one in covrexi_history_code_kind must remain exact inverses. A kind
    // added to one has to be added to the other, and 0 stands for unknown in both.
    switch (kind) {
    case COVREX_HISTORY_TEST: return 0xdeaffeed;
    case COVREX_HISTORY_MERGEE: return 0xfeedbeef;
    case COVREX_HISTORY_TESTPLAN: return 0xdeadbeef;
    case COVREX_ATTR_LIST_KEYED: return 0xcafeaaaa;
    case COVREX_ATTR_LIST_INDEXED: return 0xcafebbbb;
    default: return 0;
    }
}

int32_t covrexi_history_code_kind(uint32_t code)
{
    switch (code) {
    case 0xdeaffeed: return COVREX_HISTORY_TEST;
    case 0xfeedbeef: return COVREX_HISTORY_MERGEE;
    case 0xdeadbeef: return COVREX_HISTORY_TESTPLAN;
    case 0xcafeaaaa: return COVREX_ATTR_LIST_KEYED;
    case 0xcafebbbb: return COVREX_ATTR_LIST_INDEXED;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------
// index, names, making nodes
// ---------------------------------------------------------------------------------------

void covrexi_history_index_init(covrexT db)
{
    // An existing index is kept, but the wildcard mark below is cleared in either case.
    if (!db->historyIndex) {
        covrexT previous = covrexi_set_current_db(db);
        db->historyIndex = RBcreate(compareHistoryName, covrexi_tree_alloc, covrexi_tree_free_noop);
        covrexi_set_current_db(previous);
    }
    db->testNamesWild = 0;
}

void covrexi_set_history_clock(void (*fn)(int64_t*, int*)) { gClock = fn; }

const char* covrexi_history_logical_name(const char* path)
{
    // The result points into this one buffer and is valid until the next call, so callers that
    // keep the name must copy it.
    static std::string buffer;
    size_t length = std::strlen(path);
    size_t tail = 0;
    // Looks backwards for the last separator but does not examine the first character. In
    // runs/a.db the name starts at a.db, while /a is kept whole.
    for (size_t i = length; i-- > 1;) {
        if (path[i] == '/' || path[i] == ':' || path[i] == '\\') {
            tail = i + 1;
            break;
        }
    }
    int64_t seconds = 0;
    int millis = 0;
    if (gClock)
        gClock(&seconds, &millis);
    else
        plat_time_now(&seconds, &millis);
    char stamp[64];
    // The format gives six decimals. With 1700000000 seconds and 250 milliseconds, runs/a.db
    // becomes a.db1700000000.250000.
    std::snprintf(stamp, sizeof stamp, "%lf",
                  static_cast<double>(seconds) + static_cast<double>(millis) / 1000.0);
    buffer.assign(path + tail);
    buffer += stamp;
    return buffer.c_str();
}

// Renames a node and keeps the index in step; writing logicalName directly would leave the node
// findable under its old name. The result is 0 in every case, so it does not show success.
int covrexi_set_logical_name(covrexT db, covrexObjT obj, const char* text)
{
    if (!covrexi_check_db(db))
        return 0;
    historyLoad(db);
    if (!nodeArg(obj, 2, "set_logical_name"))
        return 0;
    covrexHistoryNode* node = asNode(obj);
    // The same copy serves as the node's name and as the index key, so it must stay unchanged
    // while the node is indexed.
    char* copy = covrexi_strdup(db, text);
    covrexT previous = covrexi_set_current_db(db);
    if (!db->historyIndex)
        covrexi_history_index_init(db);
    // The mark is set when a name holds * or ? and is not cleared when that node is renamed or
    // removed.
    if (hasWildcard(copy))
        db->testNamesWild = 1;
    // The old entry is looked up through node->logicalName, so it has to go before the new name is
    // stored.
    dropIndexEntry(db, node);
    node->logicalName = copy;
    // A node without a name stays out of the index, and walks over the index do not meet it.
    if (copy)
        RBinsert(db->historyIndex, copy, node);
    covrexi_set_current_db(previous);
    return 0;
}

const char* covrexi_get_physical_name(covrexT db, covrexObjT node)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "get_physical_name"))
        return nullptr;
    return asNode(node)->physicalName;
}

int covrexi_set_parent_logical_name(covrexT db, covrexObjT node, const char* text)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "set_parent_logical_name"))
        return 0;
    // Changes only the remembered text. The node stays linked where it is, and linkHistoryNode
    // follows the text only for nodes without a parent.
    asNode(node)->parentName = covrexi_strdup(db, text);
    return 0;
}

const char* covrexi_get_parent_logical_name(covrexT db, covrexObjT node, const char* fallback)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "get_parent_logical_name"))
        return nullptr;
    const char* name = asNode(node)->parentName;
    // An empty name counts as none and gives the fallback. A refused handle or node gives null
    // instead.
    return name && *name ? name : fallback;
}

void covrexi_unlink_history_node(covrexHistoryNode* node)
{
    if (covrexHistoryNode* p = node->parent) {
        covrexHistoryNode* before = nullptr;
        // The child list is linked in one direction only, so the node before has to be found by
        // walking from the front.
        for (covrexHistoryNode* c = p->firstChild; c && c != node; c = c->nextSibling)
            before = c;
        if (before)
            before->nextSibling = node->nextSibling;
        else if (p->firstChild == node)
            p->firstChild = node->nextSibling;
        // If c is removed from a, b, c, then b becomes the last child. For an only child, before
        // is null and both ends of the list become empty.
        if (p->lastChild == node)
            p->lastChild = before;
    }
    // Only the link upwards is cut. The node's own children stay below it.
    node->parent = nullptr;
    node->parentName = nullptr;
    node->nextSibling = nullptr;
}

// The common maker of nodes for the calls, the file reader and the merge. It checks neither the
// kind nor the parent and does not mark the database as modified; ucis_CreateHistoryNode does
// that.
covrexHistoryNode* covrexi_new_history_node(covrexT db, covrexHistoryNode* parent, const char* logicalName,
                                            const char* physicalName, int32_t kind)
{
    // A test record has fields that the other kinds lack. The kind therefore must not be changed
    // to a test after the allocation.
    size_t size = kind == COVREX_HISTORY_TEST ? sizeof(covrexTestRecord) : sizeof(covrexHistoryNode);
    auto* n = static_cast<covrexHistoryNode*>(covrexi_alloc(db, size));
    // Marker and kind come before the name, because covrexi_set_logical_name first checks that its
    // argument is a history node.
    n->marker = COVREX_OBJECT_MARKER;
    n->kind = kind;
    covrexi_set_logical_name(db, n, logicalName);
    n->physicalName = covrexi_strdup(db, physicalName);
    if (parent)
        linkParent(db, n, parent);
    // The default is the version of the database itself. Reading and cloning replace it with the
    // version they bring along.
    n->version = covrexi_strdup(db, covrexi_db_version_text(db));
    if (kind == COVREX_HISTORY_TEST)
        static_cast<covrexTestRecord*>(n)->db = db;
    return n;
}

covrexObjT ucis_CreateHistoryNode(covrexT db, covrexObjT parent, const char* logicalName,
                                  const char* physicalName, int kind)
{
    static const char* const call = "ucis_CreateHistoryNode";
    if (!historyCheck(db) || !optionalNodeArg(parent, 2, call))
        return nullptr;
    if (!logicalName || !*logicalName) {
        COVREX_REPORT(6825, 3, call);
        return nullptr;
    }
    // The physical name may be missing, but an empty text is refused.
    if (physicalName && !*physicalName) {
        COVREX_REPORT(6825, 4, call);
        return nullptr;
    }
    if (kind != COVREX_HISTORY_TEST && kind != COVREX_HISTORY_MERGEE && kind != COVREX_HISTORY_TESTPLAN) {
        COVREX_REPORT(6825, 5, call);
        return nullptr;
    }
    db->currentScope = nullptr;
    covrexHistoryNode* n = covrexi_new_history_node(db, asNode(parent), logicalName, physicalName, kind);
    covrexi_mark_db_modified(db, nullptr, 0);
    // Added here and not in covrexi_new_history_node, so nodes that are read or cloned do not get
    // the directory of the running process.
    addRunDirectory(db, n);
    return n;
}

covrexObjT covrex_CreateHistoryNode(covrexT db, const char* path, uint32_t kindCode)
{
    static const char* const call = "covrex_CreateHistoryNode";
    if (!historyCheck(db))
        return nullptr;
    if (!path || !*path) {
        COVREX_REPORT(6825, 2, call);
        return nullptr;
    }
    int32_t kind = 0;
    if (!codeArg(kindCode, 3, call, &kind))
        return nullptr;
    // Copied at once, since the returned text lies in a buffer that the next call overwrites.
    std::string name = covrexi_history_logical_name(path);
    // Two nodes of one path within a millisecond would share the generated name, and the
    // second would be lost from the index (and from the written file).
    if (db->historyIndex && RBfind(db->historyIndex, name.c_str())) {
        // Tries the name with _1, _2 and so on until the index has no such entry.
        for (int i = 1;; ++i) {
            std::string candidate = name + "_" + std::to_string(i);
            if (!RBfind(db->historyIndex, candidate.c_str())) {
                name = candidate;
                break;
            }
        }
    }
    // The full path becomes the physical name, while the logical name holds only its last part and
    // the time. The node starts without a parent.
    return ucis_CreateHistoryNode(db, nullptr, name.c_str(), path, kind);
}

int ucis_RemoveHistoryNode(covrexT db, covrexObjT node)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "ucis_RemoveHistoryNode"))
        return 0;
    // Once the entry is gone, walks over the index and the written file leave the node out. Its
    // memory stays valid, as do the links of its children to it.
    dropIndexEntry(db, asNode(node));
    covrexi_unlink_history_node(asNode(node));
    // The test index must not answer a removed test by its number.
    if (covrexi_is_test_record(node) && db->testIndex) {
        // The test number itself is stored as the key, turned into a pointer value, so there is no
        // key memory to manage.
        auto key =
            reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<covrexTestRecord*>(node)->testIndex));
        // The number may belong to another test by now, so the entry goes only when it really is
        // this node.
        if (RBfind(db->testIndex, key) == node) {
            covrexT previous = covrexi_set_current_db(db);
            RBdelete(db->testIndex, key);
            covrexi_set_current_db(previous);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// parents and children
// ---------------------------------------------------------------------------------------

int ucis_SetHistoryNodeParent(covrexT db, covrexObjT node, covrexObjT parent)
{
    static const char* const call = "ucis_SetHistoryNodeParent";
    if (!historyCheck(db) || !nodeArg(node, 2, call) || !optionalNodeArg(parent, 3, call))
        return 0;
    // A node below itself would make every walk up its ancestors endless.
    if (parent && isSelfOrDescendant(asNode(parent), asNode(node))) {
        COVREX_REPORT(6825, 3, call);
        return 0;
    }
    // A null parent detaches the node and makes it parentless again.
    linkParent(db, asNode(node), asNode(parent));
    return 0;
}

// Does the same linking as ucis_SetHistoryNodeParent with the arguments the other way round, so a
// loop is reported at position 2. Here the parent is required, and success gives 1.
int covrex_AddHistoryNodeChild(covrexT db, covrexObjT parent, covrexObjT child)
{
    static const char* const call = "covrex_AddHistoryNodeChild";
    if (!historyCheck(db) || !nodeArg(parent, 2, call) || !nodeArg(child, 3, call))
        return 0;
    if (isSelfOrDescendant(asNode(parent), asNode(child))) {
        COVREX_REPORT(6825, 2, call);
        return 0;
    }
    linkParent(db, asNode(child), asNode(parent));
    return 1;
}

covrexObjT ucis_GetHistoryNodeParent(covrexT db, covrexObjT node)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "ucis_GetHistoryNodeParent"))
        return nullptr;
    return asNode(node)->parent;
}

covrexObjT covrex_GetHistoryNodeParent(covrexT db, covrexObjT node)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "covrex_GetHistoryNodeParent"))
        return nullptr;
    return asNode(node)->parent;
}

covrexObjT covrex_GetNextHistoryNodeChild(covrexT db, covrexObjT parent, covrexObjT previous)
{
    static const char* const call = "covrex_GetNextHistoryNodeChild";
    if (!historyCheck(db) || !nodeArg(parent, 2, call) || !optionalNodeArg(previous, 3, call))
        return nullptr;
    // After the first step only previous decides, so it should be a child of parent; the two are
    // not compared.
    return previous ? asNode(previous)->nextSibling : asNode(parent)->firstChild;
}

const char* ucis_GetHistoryNodeVersion(covrexT, covrexObjT node)
{
    // Works on the node alone. The handle is neither checked nor loaded.
    if (!nodeArg(node, 2, "ucis_GetHistoryNodeVersion"))
        return nullptr;
    return asNode(node)->version;
}

int ucis_SetHistoryNodeVersion(covrexT db, covrexObjT node, const char* version)
{
    if (!historyCheck(db) || !nodeArg(node, 2, "ucis_SetHistoryNodeVersion"))
        return 0;
    // A null version is stored as an empty text, so it differs from a version that was not set.
    asNode(node)->version = covrexi_strdup(db, version ? version : "");
    return 1;
}

uint64_t ucis_GetNonScopeType(covrexT db, covrexObjT obj)
{
    if (!historyCheck(db))
        return 0;
    if (!obj) {
        COVREX_REPORT(6825, 2, "ucis_GetNonScopeType");
        return 0;
    }
    int32_t kind = 0;
    // Other kinds that covrexi_history_kind_of knows are returned as well, not only the three
    // history kinds. An object without a kind gives 0 without a report.
    if (!covrexi_history_kind_of(obj, &kind))
        return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(kind));
}

// ---------------------------------------------------------------------------------------
// iteration, roots, lookups
// ---------------------------------------------------------------------------------------

covrexIteratorT ucis_HistoryIterate(covrexT db, covrexObjT node, int kindMask)
{
    if (!historyCheck(db) || !optionalNodeArg(node, 2, "ucis_HistoryIterate"))
        return nullptr;
    auto* it = static_cast<covrexHistoryIter*>(covrexi_alloc(db, sizeof(covrexHistoryIter)));
    // Without a node the walk covers the whole index in name order. With one it covers only the
    // direct children, including those that are not in the index.
    it->kind = node ? 6 : 5;
    it->parent = asNode(node);
    it->mask = kindMask;
    return reinterpret_cast<covrexIteratorT>(it);
}

covrexObjT ucis_HistoryScan(covrexT db, covrexIteratorT iterator)
{
    if (!historyCheck(db))
        return nullptr;
    auto* it = reinterpret_cast<covrexHistoryIter*>(iterator);
    // Node-list iterators come through the same call and are recognised by their first word, so
    // this test must stand before the check of the kinds used here.
    if (it && it->kind == 7)
        return covrexi_node_list_scan(db, iterator);
    if (!it || (it->kind != 5 && it->kind != 6)) {
        COVREX_REPORT(6825, 2, "ucis_HistoryScan");
        return nullptr;
    }
    covrexHistoryNode* n =
        it->kind == 5 ? nextIndexed(db, it->current, it->mask) : nextChild(it->parent, it->current, it->mask);
    // Storing the result, even null, is what moves the iterator on.
    it->current = n;
    return n;
}

void covrexi_free_history_iterator(covrexT db, covrexIteratorT iterator)
{
    auto* it = reinterpret_cast<covrexHistoryIter*>(iterator);
    if (!it)
        return;
    // A node-list iterator has its own release. The others are given back with the same size that
    // ucis_HistoryIterate asked for.
    if (it->kind == 7)
        covrexi_node_list_iterator_free(iterator);
    else
        covrexi_free_sized(db, it, sizeof(covrexHistoryIter));
}

covrexObjT covrex_NextHistoryNode(covrexT db, covrexObjT previous, uint32_t kindCode)
{
    static const char* const call = "covrex_NextHistoryNode";
    int32_t kind = 0;
    if (!historyCheck(db) || !optionalNodeArg(previous, 2, call) || !codeArg(kindCode, 3, call, &kind))
        return nullptr;
    return nextIndexed(db, asNode(previous), kind);
}

covrexObjT covrex_NextHistoryRoot(covrexT db, covrexObjT previous, uint32_t kindCode)
{
    static const char* const call = "covrex_NextHistoryRoot";
    int32_t kind = 0;
    if (!historyCheck(db) || !optionalNodeArg(previous, 2, call) || !codeArg(kindCode, 3, call, &kind))
        return nullptr;
    // The previous node need not be a root itself, since the search goes on from its name. Nodes
    // with a parent and tests with status 4 are passed over.
    for (covrexHistoryNode* n = nextIndexed(db, asNode(previous), kind); n; n = nextIndexed(db, n, kind))
        if (!n->parent && !isPotentialTest(n))
            return n;
    return nullptr;
}

covrexObjT covrex_HistoryRoot(covrexT db)
{
    if (!historyCheck(db))
        return nullptr;
    // The root noted while reading answers at once. Otherwise the index is searched, which also
    // covers nodes created since.
    if (db->rootHistory)
        return db->rootHistory;
    covrexHistoryNode* root = nullptr;
    for (covrexHistoryNode* n = nextIndexed(db, nullptr, COVREX_HISTORY_ALL); n;
         n = nextIndexed(db, n, COVREX_HISTORY_ALL)) {
        if (n->parent || isPotentialTest(n))
            continue;
        // A second root makes the answer null. The result is a node only when exactly one
        // qualifies.
        if (root)
            return nullptr;
        root = n;
    }
    return root;
}

covrexObjT covrex_NextHistoryLookup(covrexT db, covrexObjT previous, const char* key, const char* value,
                                    uint32_t kindCode)
{
    static const char* const call = "covrex_NextHistoryLookup";
    if (!historyCheck(db) || !optionalNodeArg(previous, 2, call))
        return nullptr;
    if (!key || !*key) {
        COVREX_REPORT(6825, 3, call);
        return nullptr;
    }
    if (!value || !*value) {
        COVREX_REPORT(6825, 4, call);
        return nullptr;
    }
    int32_t kind = 0;
    if (!codeArg(kindCode, 5, call, &kind))
        return nullptr;
    for (covrexHistoryNode* n = nextIndexed(db, asNode(previous), kind); n; n = nextIndexed(db, n, kind)) {
        // Only text attributes can match, and the whole value must be equal, including case.
        const char* text = stringAttr(db, n, key);
        if (text && std::strcmp(text, value) == 0)
            return n;
    }
    return nullptr;
}

int covrexi_has_mergee_nodes(covrexT db) { return covrexi_handle_ok(db) ? db->hasMergeNodes : 0; }

// ---------------------------------------------------------------------------------------
// signature
// ---------------------------------------------------------------------------------------

void covrexi_history_signature_text(const uint8_t digest[16], char out[33])
{
    // Each byte becomes one or two hexadecimal digits without a leading zero: 0x0a followed by
    // 0xff gives aff. The text is therefore 16 to 32 characters long and fits the 33 bytes with
    // its end mark. A limit of 3 per call holds two digits and that mark.
    char* p = out;
    for (int i = 0; i < 16; ++i)
        p += std::snprintf(p, 3, "%x", digest[i]);
    *p = '\0';
}

const char* covrex_CalculateHistorySignature(covrexT db, const char* path)
{
    if (!historyCheck(db))
        return nullptr;
    if (!path || !*path) {
        COVREX_REPORT(6825, 2, "covrex_CalculateHistorySignature");
        return nullptr;
    }
    // A missing file or a directory gives null without a report, unlike an empty path.
    if (!existingFile(path))
        return nullptr;
    // The text as a text-mode read sees it: CR LF pairs read as LF, up to the first NUL.
    std::string text;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[65536];
        size_t n;
        // Held outside the read loop, so a CR at the end of one buffer still pairs with an LF at
        // the start of the next.
        bool pendingCr = false;
        bool nul = false;
        while (!nul && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            for (size_t i = 0; i < n; ++i) {
                char c = buffer[i];
                if (pendingCr) {
                    pendingCr = false;
                    // Only a CR followed by LF is dropped. A lone CR goes into the text before the
                    // character after it.
                    if (c != '\n')
                        text += '\r';
                }
                if (c == '\0') {
                    nul = true;
                    break;
                }
                if (c == '\r')
                    pendingCr = true;
                else
                    text += c;
            }
        }
        // A CR as the very last byte has nothing after it to settle it, so it is added here.
        if (pendingCr && !nul)
            text += '\r';
        std::fclose(f);
    }
    Md5Context context;
    md5Init(&context);
    md5Update(&context, text.data(), text.size());
    uint8_t digest[16];
    md5Final(&context, digest);
    char signature[33];
    covrexi_history_signature_text(digest, signature);
    // The local buffer ends with the function, so the caller gets a copy that belongs to the
    // database.
    return covrexi_strdup(db, signature);
}

// ---------------------------------------------------------------------------------------
// cloning and combining (merge steps)
// ---------------------------------------------------------------------------------------

covrexObjT covrexi_clone_history_node(covrexT dst, covrexT src, covrexObjT obj)
{
    // Both histories must be present: the destination for the check of the name, the source for
    // the attributes.
    historyLoad(dst);
    historyLoad(src);
    covrexHistoryNode* node = asNode(obj);
    // Null here means that the destination already knows a test of this name; nothing is copied
    // and nothing is reported.
    if (covrexi_find_test(dst, node->logicalName, 1))
        return nullptr;
    // The copy gets no parent, because the source's parent is a node of another database. Only its
    // name is carried over below.
    covrexHistoryNode* copy =
        covrexi_new_history_node(dst, nullptr, node->logicalName, node->physicalName, node->kind);
    // Replaces the destination's version, which covrexi_new_history_node has put in.
    copy->version = covrexi_strdup(dst, node->version);
    copy->parentName = covrexi_strdup(dst, node->parentName);
    covrexi_copy_attrs(dst, copy, -1, src, node, -1);
    return copy;
}

covrexObjT covrex_CloneHistoryNode(covrexT dst, covrexT src, covrexObjT node)
{
    if (!covrexi_check_db(dst) || !covrexi_check_db(src))
        return nullptr;
    if (!nodeArg(node, 3, "covrex_CloneHistoryNode"))
        return nullptr;
    return covrexi_clone_history_node(dst, src, node);
}

// Folds another node's names and version into this one. Equal values stay and differing ones
// become "<combined>". The other node and its database are not changed.
void covrexi_combine_history_node(covrexT db, covrexObjT obj, covrexT, covrexObjT otherObj)
{
    static const char* const combined = "<combined>";
    covrexHistoryNode* node = asNode(obj);
    const covrexHistoryNode* other = asNode(otherObj);
    // Two null texts are equal, while null and a text differ.
    auto differs = [](const char* a, const char* b) {
        return !(a == b || (a && b && std::strcmp(a, b) == 0));
    };
    // A value that is already combined is left as it is. After a and b have been combined, a third
    // value c causes no further copy or renaming.
    auto notCombined = [](const char* a) { return !a || std::strcmp(a, combined) != 0; };
    // The logical name goes through covrexi_set_logical_name so that the index follows. The other
    // two are plain fields.
    if (differs(node->logicalName, other->logicalName) && notCombined(node->logicalName))
        covrexi_set_logical_name(db, node, combined);
    if (differs(node->physicalName, other->physicalName) && notCombined(node->physicalName))
        node->physicalName = covrexi_strdup(db, combined);
    if (differs(node->version, other->version) && notCombined(node->version))
        node->version = covrexi_strdup(db, combined);
}

// ---------------------------------------------------------------------------------------
// the history section of database files
// ---------------------------------------------------------------------------------------

covrexObjT covrexi_test_from_record(covrexTestRecord* scratch, covrexT db, covrexHistoryRecord* names)
{
    covrexHistoryRecord fromAttrs{};
    const char* logical = nullptr;
    const char* physical = nullptr;
    const char* version = nullptr;
    const char* parentName = nullptr;
    // Names that came with the record are used as they are. Otherwise the scratch record's own
    // non-empty names come first, then those in its attributes; the parent name comes from the
    // attributes alone.
    if (names && names->namesGiven) {
        logical = names->logicalName;
        physical = names->physicalName;
        version = names->version;
        parentName = names->parentName;
    } else {
        // The list is only lent to the search for names. It still belongs to scratch and moves to
        // the new node further down.
        fromAttrs.attrs = scratch->attrs;
        namesFromAttrs(db, &fromAttrs);
        logical =
            scratch->logicalName && *scratch->logicalName ? scratch->logicalName : fromAttrs.logicalName;
        physical =
            scratch->physicalName && *scratch->physicalName ? scratch->physicalName : fromAttrs.physicalName;
        parentName = fromAttrs.parentName;
    }
    // The node is made without a parent. Its parent may not have been read yet, so linkHistoryNode
    // makes the link at the end.
    covrexHistoryNode* n =
        covrexi_new_history_node(db, nullptr, logical ? logical : "", physical, COVREX_HISTORY_TEST);
    auto* t = static_cast<covrexTestRecord*>(n);
    // Without a version in the record the node keeps the one it got when it was made.
    if (version)
        t->version = covrexi_strdup(db, version);
    t->parentName = covrexi_strdup(db, parentName);
    t->status = scratch->status;
    t->simTime = scratch->simTime;
    t->cpuTime = scratch->cpuTime;
    t->timeUnit = covrexi_strdup(db, scratch->timeUnit);
    t->seed = covrexi_strdup(db, scratch->seed);
    t->command = covrexi_strdup(db, scratch->command);
    t->simArgs = covrexi_strdup(db, scratch->simArgs);
    t->comment = covrexi_strdup(db, scratch->comment);
    t->date = covrexi_strdup(db, scratch->date);
    t->user = covrexi_strdup(db, scratch->user);
    t->compulsory = scratch->compulsory;
    // Attributes, summary and matrix are moved and not copied. Clearing the scratch fields leaves
    // each with a single owner.
    t->attrs = scratch->attrs;
    scratch->attrs = nullptr;
    t->testIndex = scratch->testIndex;
    t->summary = scratch->summary;
    t->valueMatrix = scratch->valueMatrix;
    scratch->summary = nullptr;
    scratch->valueMatrix = nullptr;
    // Tags are attached to an object, so they have to wait until the node exists. They are added
    // one by one in their original order.
    if (scratch->tagText) {
        for (const std::string& tag : covrexi_tags_in_adding_order(scratch->tagText))
            ucis_AddObjTag(db, t, tag.c_str());
        scratch->tagText = nullptr;
    }
    return t;
}

int covrexi_read_history(covrexT db)
{
    // From this version on the history is a section of its own and is read here up to its end
    // record. Older databases keep it in the body, and only their tests are counted below.
    if (db->dbVersion >= 6050000) {
        db->nextTestNumber = 0;
        // Lives across the rounds of the loop. Attribute and tag records come before the node they
        // belong to and collect here until that node is read.
        covrexHistoryRecord rec{};
        for (;;) {
            // Only code and kind are reset for each record. What has been collected for the next
            // node must survive.
            rec.code = 0;
            rec.kind = 0;
            int r = covrexi_history_read_record(db, &rec);
            if (r != 0)
                return r;
            int32_t code = rec.code;
            int32_t kind = 0;
            // A record without a kind is known by its code: -1 is a test, -21 a testplan and -22 a
            // mergee. Its names come from the collected attributes.
            if (rec.kind == 0) {
                switch (code) {
                case -22: kind = COVREX_HISTORY_MERGEE; break;
                case -21: kind = COVREX_HISTORY_TESTPLAN; break;
                case -1: kind = COVREX_HISTORY_TEST; break;
                default: break;
                }
                // Attribute, tag and end records leave kind at 0, so names are not looked for
                // until the node itself arrives.
                if (kind != 0) {
                    namesFromAttrs(db, &rec);
                    rec.namesGiven = 1;
                }
            } else {
                // Here the kind is known and the code is derived from it, so that one switch below
                // serves both sorts of record. The names came with the record.
                kind = rec.kind;
                switch (kind) {
                case COVREX_HISTORY_TEST: code = -1; break;
                case COVREX_HISTORY_MERGEE: code = -22; break;
                case COVREX_HISTORY_TESTPLAN: code = -21; break;
                default: return -1;
                }
                rec.namesGiven = 1;
            }
            if (code == -30)
                break;
            switch (code) {
            case -22:
            case -21: {
                covrexHistoryNode* n = covrexi_new_history_node(
                    db, nullptr, rec.logicalName ? rec.logicalName : "", rec.physicalName, kind);
                // The collected list moves to the node, and clearPending below lets go of it.
                n->attrs = rec.attrs;
                if (rec.version)
                    n->version = covrexi_strdup(db, rec.version);
                n->parentName = covrexi_strdup(db, rec.parentName);
                // A mergee node without a parent stands at the top of a merge, so its command
                // tells the level of the whole database. A level that is already set is not
                // changed.
                if (kind == COVREX_HISTORY_MERGEE && (!n->parentName || !*n->parentName) &&
                    (db->summaryOptions & 3) == 0) {
                    int level = mergeLevelOfCommand(stringAttr(db, n, "TESTCMD"));
                    db->summaryOptions |= static_cast<uint32_t>(level);
                }
                clearPending(&rec);
                break;
            }
            case -6:
                if (int t = covrexi_history_read_tag(db, &rec); t != 0)
                    return t;
                break;
            case -4:
                if (int t = covrexi_history_read_attr(db, &rec); t != 0)
                    return t;
                break;
            case -1: {
                // The reader fills this temporary record. covrexi_test_from_record then makes the
                // lasting node and takes over what scratch owns.
                covrexTestRecord scratch{};
                scratch.marker = COVREX_OBJECT_MARKER;
                scratch.kind = COVREX_HISTORY_TEST;
                scratch.db = db;
                scratch.attrs = rec.attrs;
                scratch.tagText = rec.tagText;
                if (int t = covrexi_history_read_test(db, &rec, &scratch); t != 0)
                    return t;
                covrexi_test_from_record(&scratch, db, &rec);
                // Ends one above the highest number read: tests numbered 0, 1 and 4 give 5.
                if (scratch.testIndex >= db->nextTestNumber)
                    db->nextTestNumber = scratch.testIndex + 1;
                clearPending(&rec);
                break;
            }
            default: return -1;
            }
            if (kind == COVREX_HISTORY_MERGEE)
                db->hasMergeNodes = 1;
        }
        // Lets covrexi_known_test_count answer for handles that are not in-memory.
        db->testsRead = 1;
        covrexT previous = covrexi_set_current_db(db);
        // Linking may unlink or re-link; collect first so the walk is not disturbed.
        std::vector<covrexHistoryNode*> nodes;
        for (covrexHistoryNode* n = nextIndexed(db, nullptr, COVREX_HISTORY_ALL); n;
             n = nextIndexed(db, n, COVREX_HISTORY_ALL))
            nodes.push_back(n);
        // Parents are linked only after the whole section has been read, since a child may come
        // before its parent. The nodes come in name order, and so do the children of each parent.
        for (covrexHistoryNode* n : nodes)
            linkHistoryNode(db, n);
        covrexi_set_current_db(previous);
        return 0;
    }
    static bool running = false;
    // The count opens the same file again as a stream. The flag keeps that nested read from
    // starting another one here.
    if (!running && db->path) {
        running = true;
        gCountedTests = 0;
        int r = covrex_OpenReadStreamV(db->path, countTestRecords, nullptr, COVREX_API_VERSION);
        running = false;
        // A failed read or a count of zero leaves the number of tests as it was and is not an
        // error.
        if (r == 0 && gCountedTests > 0) {
            db->nextTestNumber = gCountedTests;
            db->testsRead = 1;
        }
    }
    return 0;
}

int covrexi_write_history(covrexT db)
{
    db->currentScope = nullptr;
    // Tests first, then testplans, then mergees. A child may therefore be written before its
    // parent, which the reader allows for.
    static const int32_t order[] = {COVREX_HISTORY_TEST, COVREX_HISTORY_TESTPLAN, COVREX_HISTORY_MERGEE};
    for (int32_t kind : order) {
        // Walks the index, so a node that is not in it is not written.
        for (covrexHistoryNode* n = nextIndexed(db, nullptr, kind); n; n = nextIndexed(db, n, kind)) {
            if (int r = covrexi_history_write_record(db, n); r != 0)
                return r;
        }
    }
    // The line with -30 is the end record at which covrexi_read_history stops. The token form has
    // its own way to write the end.
    if (db->textForm)
        return covrexi_write_line(db, "%d", -30) < 0 ? -1 : 0;
    return covrexi_token_write_history_end(db);
}

// ---------------------------------------------------------------------------------------
// the file of a node
// ---------------------------------------------------------------------------------------

const char* covrexi_try_file_in_dir(const char* path, const char* dir, const char* other)
{
    // Joined names are returned in this buffer, which the next call may overwrite. When the path
    // works as it stands, the caller gets its own pointer back.
    static std::string joined;
    if (!path || !*path)
        return nullptr;
    if (existingFile(path))
        return path;
    // For a.db with dir /x and other /y the order is a.db, /x/a.db, /y/a.db, and the first that
    // exists wins.
    if (dir && *dir) {
        joined = std::string(dir) + "/" + path;
        if (existingFile(joined.c_str()))
            return joined.c_str();
    }
    // Skipped when both directories are the same text, since the same file would only be looked
    // for again.
    if (other && *other && (!dir || std::strcmp(other, dir) != 0)) {
        joined = std::string(other) + "/" + path;
        if (existingFile(joined.c_str()))
            return joined.c_str();
    }
    return nullptr;
}

const char* covrexi_locate_history_file(covrexT db, covrexObjT obj, const char* dir)
{
    // No node means the database itself, so its own path is the answer.
    if (!obj)
        return db->path;
    if (!covrexi_is_history_node(obj)) {
        COVREX_REPORT(6847);
        return nullptr;
    }
    const char* runcwd = stringAttr(db, obj, "RUNCWD");
    const char* recent = stringAttr(db, obj, "#RECENTFILEPATH#");
    auto lastComponent = [](const char* p) {
        const char* slash = std::strrchr(p, '/');
        return slash ? slash + 1 : p;
    };
    // The most recently known path is tried first, as it stands and in both directories. After
    // that only its last part is tried, which finds a file that has moved into one of them.
    if (recent && *recent) {
        if (const char* found = covrexi_try_file_in_dir(recent, dir, runcwd))
            return found;
        const char* tail = lastComponent(recent);
        // A path without a slash is its own last part, and a second search would only repeat the
        // first.
        if (std::strcmp(tail, recent) != 0)
            if (const char* found = covrexi_try_file_in_dir(tail, dir, runcwd))
                return found;
    }
    const char* physical = asNode(obj)->physicalName;
    if (!physical)
        return recent;
    // The physical name is the path already searched for above, so it is returned without another
    // search.
    if (recent && std::strcmp(physical, recent) == 0)
        return recent;
    // Settles what is returned when nothing is found: the recent path if there is one, else the
    // physical name.
    if (!recent || !*recent)
        recent = physical;
    if (const char* found = covrexi_try_file_in_dir(physical, dir, runcwd))
        return found;
    const char* tail = lastComponent(physical);
    if (std::strcmp(tail, physical) != 0)
        if (const char* found = covrexi_try_file_in_dir(tail, dir, runcwd))
            return found;
    // Nothing was found, so this path may name a file that does not exist. It still gives the
    // caller a name to show.
    return recent;
}

// ---------------------------------------------------------------------------------------
// what the other parts ask
// ---------------------------------------------------------------------------------------

int covrexi_history_node_count(covrexT db, int limit)
{
    int n = 0;
    // Stops at limit, so callers that only ask for "at least two" do not walk a long history. Five
    // nodes with a limit of 2 give 2. Nodes of all three kinds count, but only indexed ones.
    for (covrexHistoryNode* x = nextIndexed(db, nullptr, COVREX_HISTORY_ALL); x && n < limit;
         x = nextIndexed(db, x, COVREX_HISTORY_ALL))
        ++n;
    return n;
}

int covrexi_known_test_count(covrexT db)
{
    // In the other modes the number is unknown until the history section has been read, and -1
    // says so.
    if (db->mode != COVREX_MODE_IN_MEMORY && !db->testsRead)
        return -1;
    // One above the highest test number, so gaps in the numbering make it larger than the number
    // of test nodes.
    return static_cast<int>(db->nextTestNumber);
}

const char* covrexi_history_name(covrexObjT obj)
{
    // Other objects give null without a report, so callers may ask about an object whose type they
    // do not know.
    return covrexi_is_history_node(obj) ? asNode(obj)->logicalName : nullptr;
}

covrexObjT covrexi_next_test(covrexT db, covrexObjT previous)
{
    // Loads a delayed history but does not check or report a bad handle, unlike
    // covrex_NextHistoryNode.
    historyLoad(db);
    return nextIndexed(db, asNode(previous), COVREX_HISTORY_TEST);
}
