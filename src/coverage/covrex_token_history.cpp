// The history section of the token form: record heads, test data and the end record the
// history part reads and writes, and the value-matrix block.
#include "coverage/covrex_token_history.h"

#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/locmap.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_side.h"

namespace {

// Stands in the object word where a history record has COVREX_OBJECT_MARKER, and is also the code
// handed back for the end record.
constexpr int32_t HISTORY_END = -30;
/// Bits of the flags byte that ends a test part.
constexpr int FLAG_SUMMARY = 1;
// The bits combine: a flags byte of 3 announces both blocks, the summary first and the matrix
// after it.
constexpr int FLAG_MATRIX = 2;
/// Cells of a value matrix read at most.
constexpr int64_t MAX_MATRIX_CELLS = int64_t{1} << 16;

// A handle without a stream counts as damaged, so read loops and checks stop there too.
bool damaged(covrexT db)
{
    covrexFileStream* s = covrexi_db_stream(db);
    return !s || covrexi_file_damaged(s);
}

// Marks the stream as well as returning -1, so that later damaged() checks see the failure even
// where a caller drops the result.
int fail(covrexT db)
{
    if (covrexFileStream* s = covrexi_db_stream(db))
        covrexi_file_set_damaged(s);
    return -1;
}

/// A text read into a pool copy; NULL for the empty text unless keepEmpty.
char* readText(covrexT db, dstr* buffer, bool keepEmpty = false)
{
    const char* t = covrexi_get_text(db, buffer);
    if (!t || (!*t && !keepEmpty))
        return nullptr;
    // The copy is needed because callers reuse the buffer for the next text and free it at the
    // end.
    return covrexi_strdup(db, t);
}

/// A path read back: location-map references expanded.
char* readPath(covrexT db, dstr* buffer)
{
    const char* t = covrexi_get_text(db, buffer);
    if (!t || !*t)
        return nullptr;
    locmap_load();
    // Expansion rewrites the buffer and may move its storage, so the result is taken from the
    // buffer again and not from t.
    locmap_expand_dstr(buffer);
    return covrexi_strdup(db, dstrValue(buffer));
}

// Writes the part shared by history records and the end record. A NULL node gives the same fields
// with no attributes, no tags, kind 0 and no names, so one reader handles both and tells them
// apart by objectWord.
void putCommon(covrexT db, const covrexHistoryNode* node, int32_t objectWord)
{
    covrexi_put_attributes(db, node ? static_cast<covrexAttrListHeader*>(node->attrs) : nullptr);
    const covrexTagNode* tags = nullptr;
    // Only a test node may be cast to covrexTestRecord; other kinds write an empty tag list to
    // keep the layout.
    if (node && node->kind == COVREX_HISTORY_TEST)
        tags = static_cast<const covrexTagNode*>(static_cast<const covrexTestRecord*>(node)->tags);
    covrexi_put_tags(db, tags);
    covrexi_put_int(db, objectWord);
    covrexi_put_int(db, node ? node->kind : 0);
    covrexi_put_text(db, node ? node->logicalName : nullptr);
    const char* physical = node ? node->physicalName : nullptr;
    // The path is stored in its location-map form, which readPath expands again on loading.
    if (physical && *physical) {
        locmap_load();
        physical = locmap_map_path_escaped(physical);
    }
    covrexi_put_text(db, physical);
    covrexi_put_text(db, node ? node->version : nullptr);
    covrexi_put_text(db, node ? node->parentName : nullptr);
}

void putSummary(covrexT db, const covrexTestSummary* s)
{
    // The header words go out as fourth, first, third, second, fifth.
    static const int order[5] = {3, 0, 2, 1, 4};
    for (int i : order)
        covrexi_put_int(db, s->words[i]);
    // All COVREX_SUMMARY_TYPES entries go out without a count in front, so getSummary has to read
    // exactly as many.
    for (const covrexSummaryEntry& e : s->types) {
        covrexi_put_double(db, e.first);
        covrexi_put_double(db, e.second);
        covrexi_put_int(db, e.covered);
        covrexi_put_int(db, e.total);
    }
}

/// Highest coverage-type index a file of this version knows.
int highestTypeIndex(int32_t version)
{
    // A version that is not positive gets the full range, like the newest files. Otherwise the
    // thresholds are tested from high to low: 10020000 is below 10040000 but not below 10010000,
    // so its last index is 27.
    if (version <= 0 || version >= 20190000)
        return COVREX_SUMMARY_TYPES - 1;
    if (version >= 10040000)
        return 35;
    if (version >= 10010000)
        return 27;
    return 19;
}

int getSummary(covrexT db, covrexTestSummary* s)
{
    // Must stay the same as the table in putSummary: the first word on file belongs in words[3],
    // the second in words[0].
    static const int order[5] = {3, 0, 2, 1, 4};
    *s = covrexTestSummary{};
    for (int i : order)
        s->words[i] = covrexi_get_int(db);
    // Every entry is on file; those beyond what the version knows are read and cleared.
    int last = highestTypeIndex(db->dbVersion);
    for (int i = 0; i < COVREX_SUMMARY_TYPES && !damaged(db); ++i) {
        covrexSummaryEntry e{};
        e.first = covrexi_get_double(db);
        e.second = covrexi_get_double(db);
        e.covered = covrexi_get_int(db);
        e.total = covrexi_get_int(db);
        // The four values are consumed before this test, which keeps the stream in step. With a
        // last index of 19, entries 20 to 43 are read but stay zero from the reset above.
        if (i <= last)
            s->types[i] = e;
    }
    return damaged(db) ? -1 : 0;
}

}  // namespace

// --- value matrix -----------------------------------------------------------------------

void covrexi_put_value_matrix(covrexT db, const covrexValueMatrix* m)
{
    if (!m) {
        // If the default matrix cannot be made, a 0 x 0 header is written instead. The block stays
        // well formed, and the reader expects no cells after it.
        covrexValueMatrix* made = covrexi_new_value_matrix(db, 6, 4, 16);
        if (!made) {
            covrexi_put_int(db, 0);
            covrexi_put_int(db, 0);
            covrexi_put_int(db, 16);
            return;
        }
        m = made;
    }
    covrexi_put_int(db, m->rows);
    covrexi_put_int(db, m->columns);
    covrexi_put_int(db, m->cellSize);
    // Widened before multiplying, since the product of two 32-bit dimensions can overflow 32 bits.
    int64_t cells = int64_t{m->rows} * m->columns;
    for (int64_t i = 0; i < cells; ++i)
        covrexi_put_attr_value(db, &m->cells[i]);
}

int covrexi_get_value_matrix(covrexT db, covrexValueMatrix** out)
{
    int32_t rows = covrexi_get_int(db);
    int32_t columns = covrexi_get_int(db);
    int32_t cellSize = covrexi_get_int(db);
    // The dimensions come from the file, so they are bounded before anything is allocated. 256 x
    // 256 gives 65536 cells and is accepted; 256 x 257 gives 65792 and is refused.
    if (damaged(db) || rows < 0 || columns < 0 || cellSize < 0 || int64_t{rows} * columns > MAX_MATRIX_CELLS)
        return fail(db);
    covrexValueMatrix* m = covrexi_new_value_matrix(db, rows, columns, cellSize);
    if (!m)
        return fail(db);
    int64_t cells = int64_t{rows} * columns;
    // *out is set only after the last cell has been read, so a failure here leaves the caller's
    // pointer as it was.
    for (int64_t i = 0; i < cells; ++i) {
        covrexAttrValueT v{};
        if (covrexi_get_attr_value(db, &v) != 0 || damaged(db))
            return fail(db);
        // Texts of the string table do not outlive the file being read.
        if (v.type == COVREX_ATTR_STRING)
            v.u.svalue = covrexi_strdup(db, v.u.svalue);
        m->cells[i] = v;
    }
    *out = m;
    return 0;
}

// --- history records --------------------------------------------------------------------

int covrexi_token_write_history_record(covrexT db, covrexObjT obj)
{
    auto* node = static_cast<covrexHistoryNode*>(obj);
    putCommon(db, node, COVREX_OBJECT_MARKER);
    // Other kinds end with the common part. The kind word written there tells the reader whether a
    // test part follows.
    if (node->kind != COVREX_HISTORY_TEST)
        return 0;
    auto* t = static_cast<covrexTestRecord*>(node);
    covrexi_put_double(db, t->simTime);
    covrexi_put_double(db, t->cpuTime);
    covrexi_put_int(db, t->status);
    covrexi_put_int(db, t->compulsory);
    covrexi_put_text(db, t->timeUnit);
    covrexi_put_int(db, t->testIndex);
    covrexi_put_text(db, t->command);
    covrexi_put_text(db, t->date);
    covrexi_put_text(db, t->seed);
    covrexi_put_text(db, t->simArgs);
    covrexi_put_text(db, t->comment);
    covrexi_put_text(db, t->user);
    // The flags byte must agree with the blocks written below, because the reader has no other
    // sign that they are present.
    int flags = (t->summary ? FLAG_SUMMARY : 0) | (t->valueMatrix ? FLAG_MATRIX : 0);
    covrexi_put_byte(db, flags);
    if (t->summary)
        putSummary(db, static_cast<const covrexTestSummary*>(t->summary));
    if (t->valueMatrix)
        covrexi_put_value_matrix(db, static_cast<const covrexValueMatrix*>(t->valueMatrix));
    return 0;
}

int covrexi_token_write_history_end(covrexT db)
{
    putCommon(db, nullptr, HISTORY_END);
    return 0;
}

int covrexi_token_read_history_record(covrexT db, covrexHistoryRecord* rec)
{
    // Nothing is read, and rec is left untouched, when the stream is already damaged.
    if (damaged(db))
        return -1;
    rec->attrs = covrexi_get_attributes(db);
    const char* tags = covrexi_get_tags(db);
    rec->tagText = tags ? covrexi_strdup(db, tags) : nullptr;
    int32_t word = covrexi_get_int(db);
    int32_t kind = covrexi_get_int(db);
    dstr text;
    dstrInit(&text);
    // The logical name keeps an empty text as "", while an empty version or parent name becomes
    // NULL.
    rec->logicalName = readText(db, &text, true);
    rec->physicalName = readPath(db, &text);
    rec->version = readText(db, &text);
    rec->parentName = readText(db, &text);
    dstrFree(&text);
    // The reads above are not checked one by one; this single test covers the whole head before
    // word and kind are used.
    if (damaged(db))
        return -1;
    // The end record has the full common part, so its fields were consumed above. namesGiven of 0
    // tells the caller not to use the names.
    if (word == HISTORY_END) {
        rec->code = HISTORY_END;
        rec->kind = 0;
        rec->namesGiven = 0;
        return 0;
    }
    if (word != COVREX_OBJECT_MARKER)
        return fail(db);
    // Maps the kind on file to the record code. A kind outside these three marks the stream
    // damaged, since the layout of what follows would be unknown.
    switch (kind) {
    case COVREX_HISTORY_TEST: rec->code = -1; break;
    case COVREX_HISTORY_MERGEE: rec->code = -22; break;
    case COVREX_HISTORY_TESTPLAN: rec->code = -21; break;
    default: return fail(db);
    }
    rec->kind = kind;
    rec->namesGiven = 1;
    return 0;
}

// Reads the part that directly follows the head of a test record, so it has to come after
// covrexi_token_read_history_record. The fields must stay in the order
// covrexi_token_write_history_record writes them.
int covrexi_token_read_test_record(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* scratch)
{
    (void)rec;
    dstr text;
    dstrInit(&text);
    scratch->simTime = covrexi_get_double(db);
    scratch->cpuTime = covrexi_get_double(db);
    scratch->status = covrexi_get_int(db);
    scratch->compulsory = covrexi_get_int(db);
    scratch->timeUnit = readText(db, &text);
    scratch->testIndex = covrexi_get_int(db);
    scratch->command = readText(db, &text);
    scratch->date = readText(db, &text);
    scratch->seed = readText(db, &text);
    scratch->simArgs = readText(db, &text);
    scratch->comment = readText(db, &text);
    // The user text alone keeps an empty value as ""; the texts before it become NULL when empty.
    scratch->user = readText(db, &text, true);
    dstrFree(&text);
    int flags = covrexi_get_byte(db);
    // Checked before the flags are used, because a negative value would have the bits of both
    // blocks set or not at random. The buffer is already freed, so the exits below need no
    // cleanup.
    if (damaged(db) || flags < 0 || scratch->testIndex < 0)
        return fail(db);
    if (flags & FLAG_SUMMARY) {
        auto* s = static_cast<covrexTestSummary*>(covrexi_alloc(db, sizeof(covrexTestSummary)));
        // getSummary clears the record before filling it, and it is attached to scratch only once
        // it has been read in full.
        if (!s || getSummary(db, s) != 0)
            return fail(db);
        scratch->summary = s;
    }
    if (flags & FLAG_MATRIX) {
        covrexValueMatrix* m = nullptr;
        // Returns -1 directly because covrexi_get_value_matrix has already marked the stream on
        // each of its failures.
        if (covrexi_get_value_matrix(db, &m) != 0)
            return -1;
        scratch->valueMatrix = m;
    }
    return damaged(db) ? -1 : 0;
}
