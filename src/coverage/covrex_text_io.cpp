// The text form of database files (line primitives, segment 3, the history records) and
// the read and write drivers of both forms.
#include "coverage/covrex_text_io.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/locmap.h"
#include "coverage/covrex_annot.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_lossless.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_history.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_util.h"
#include "platform/file_ops.h"
#include "platform/identity.h"

namespace {

// From this version on, segment 3 starts with a form byte and segment 5 holds a string table;
// readFront takes older files as text and looks for neither.
constexpr int32_t FORM_BYTE_FIRST_VERSION = 10040047;
// Stands for a line feed inside a text that must fit on one line. The comment table still uses it
// in both directions, so the writer and the reader must agree on it.
constexpr unsigned char ESCAPED_NEWLINE = 129;

covrexFileStream* streamOf(covrexT db) { return covrexi_db_stream(db); }

// A handle without a stream counts as damaged, so callers need no null check of their own.
bool damaged(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    return !s || covrexi_file_damaged(s);
}

// Marks the stream and hands back -1, so that a reader can end with "return fail(db)" and a later
// damaged() still sees the failure.
int fail(covrexT db)
{
    if (covrexFileStream* s = streamOf(db))
        covrexi_file_set_damaged(s);
    return -1;
}

// The last four digits of the version select the line layout: 6050030 gives 30 and 10040047 gives
// 47. With no version set, 52 passes each "newer than" test made here, so the newest layout is
// used.
int minorOf(covrexT db) { return db->dbVersion > 0 ? db->dbVersion % 10000 : 52; }

/// Writes raw bytes; a failure is reported once and kept on the stream.
int putRaw(covrexT db, const void* bytes, size_t n)
{
    // Returns 1 on failure, not -1. Writing zero bytes to an open stream succeeds without touching
    // it. Most callers drop the result and ask covrexi_text_write_failed once at the end.
    covrexFileStream* s = streamOf(db);
    if (!s || (n > 0 && covrexi_file_write(bytes, 1, n, s) != 0)) {
        if (s && !covrexi_file_damaged(s)) {
            COVREX_REPORT(6827, covrexi_file_path(s));
            covrexi_file_set_damaged(s);
        }
        return 1;
    }
    return 0;
}

// The attribute has the compiler check the arguments against the format; it counts parameters from
// 1, so the format is the second.
int putLine(covrexT db, const char* format, ...) __attribute__((format(printf, 2, 3)));
int putLine(covrexT db, const char* format, ...)
{
    dstr line;
    dstrInit(&line);
    va_list args;
    va_start(args, format);
    dstrVPrintf(&line, format, args);
    va_end(args);
    dstrAppendChar(&line, '\n');
    int r = putRaw(db, dstrValue(&line), dstrLength(&line));
    dstrFree(&line);
    return r;
}

/// Parses exactly n whitespace-separated integers.
bool numbers(const char* text, int64_t* out, int n)
{
    const char* p = text;
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        long long v = std::strtoll(p, &end, 10);
        // strtoll leaves end at p when it finds no digits, which is how a line with too few
        // numbers is caught. The values before it have already been stored in out.
        if (end == p)
            return false;
        out[i] = v;
        p = end;
    }
    // Trailing blanks are accepted, but anything else fails. "11 5" read with n = 1 stops before
    // the 5 and is refused, which lets a caller tell a two-number line from a one-number line.
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

/// A text line into a pool copy: NULL for the empty line unless keepEmpty.
char* textOrNull(covrexT db, dstr* line, bool keepEmpty = false)
{
    // NULL means either an empty line or a failed read. Only the damage mark tells them apart, so
    // callers must check damaged() after a run of these calls.
    if (!covrexi_read_text_line(db, line)) {
        fail(db);
        return nullptr;
    }
    const char* t = dstrValue(line);
    if (!*t && !keepEmpty)
        return nullptr;
    return covrexi_strdup(db, t);
}

// Works like textOrNull, but the path goes through the location map before it is copied. The
// writer stores mapped paths, and this turns them back.
char* pathOrNull(covrexT db, dstr* line)
{
    if (!covrexi_read_text_line(db, line)) {
        fail(db);
        return nullptr;
    }
    if (!*dstrValue(line))
        return nullptr;
    // Files up to minor 4 hold plain paths, so their text is copied as it stands.
    if (minorOf(db) > 4) {
        locmap_load();
        locmap_expand_dstr(line);
    }
    return covrexi_strdup(db, dstrValue(line));
}

// False covers both a missing line and a line that does not hold exactly n integers. The stream is
// not marked; the caller decides that.
bool readInts(covrexT db, dstr* line, int64_t* out, int n)
{
    return covrexi_read_text_line(db, line) && numbers(dstrValue(line), out, n);
}

}  // namespace

// Builds the text, a line feed and a NUL in memory, the same shape that covrexi_write_text_block
// sends to the stream. A null text is written as an empty one.
void covrexi_write_quoted_text(dstr* out, const char* text)
{
    dstrAppend(out, text ? text : "");
    dstrAppendChar(out, '\n');
    // A count of 1 takes the terminator of the empty literal, so one NUL byte is appended. Readers
    // of the newer versions stop at it.
    dstrAppendN(out, "", 1);
}

/// A multi-line text from src: up to its NUL (one trailing "\n", then "\r" removed), or
/// one line with byte 129 for each line feed in the files of the old versions.
namespace {

bool readBlockFrom(covrexT db, CovrexTextSource* src, std::string* out)
{
    dstr line;
    dstrInit(&line);
    // A source that cannot hand out single bytes is read by line too, whatever the version,
    // because the NUL cannot be looked for without them.
    bool oneLine = !covrexi_text_is_nul_terminated(db->dbVersion) || !src->read_bytes;
    bool ok = true;
    if (oneLine) {
        ok = src->read_line && src->read_line(src->ctx, &line) == 1;
        if (ok)
            out->assign(dstrValue(&line), dstrLength(&line));
        // Byte 129 is translated only for the versions that used it as an escape. In a newer file
        // it may be part of the text and is kept.
        if (!covrexi_text_is_nul_terminated(db->dbVersion))
            for (char& c : *out)
                if (static_cast<unsigned char>(c) == ESCAPED_NEWLINE)
                    c = '\n';
    } else {
        // Goes byte by byte so that nothing after the NUL is consumed; the next read must start
        // right behind it. Running out of data before the NUL is a failure.
        for (char c = 0;;) {
            if (src->read_bytes(src->ctx, &c, 1) != 0) {
                ok = false;
                break;
            }
            if (c == '\0')
                break;
            out->push_back(c);
        }
        // The line feed must go first, or the carriage return in front of it would not be last.
        // "abc\r\n" becomes "abc", while "a\n\n" loses one line feed and keeps the other.
        if (ok && !out->empty() && out->back() == '\n')
            out->pop_back();
        if (ok && !out->empty() && out->back() == '\r')
            out->pop_back();
    }
    dstrFree(&line);
    return ok;
}

}  // namespace

// A null src means the database's own stream. NULL comes back when the text cannot be read to its
// end.
char* covrexi_read_quoted_text(covrexT db, CovrexTextSource* src)
{
    // The database's own stream has a faster way to its NUL.
    if (!src || (src->ctx == db && src->read_line == covrexi_db_text_source(db).read_line)) {
        dstr text;
        dstrInit(&text);
        char* result = covrexi_read_text_block(db, &text) ? covrexi_strdup(db, dstrValue(&text)) : nullptr;
        dstrFree(&text);
        return result;
    }
    std::string text;
    return readBlockFrom(db, src, &text) ? covrexi_strdup(db, text.c_str()) : nullptr;
}

// --- line primitives ----------------------------------------------------------------------

int covrexi_write_text_line(covrexT db, const char* text)
{
    // A null text becomes an empty line, which textOrNull turns back into NULL when it reads.
    const char* t = text ? text : "";
    if (putRaw(db, t, std::strlen(t)) != 0)
        return 1;
    return putRaw(db, "\n", 1);
}

// The text may contain line feeds, since the NUL and not the line end closes it. The line feed
// written before the NUL is the one that the reader removes.
int covrexi_write_text_block(covrexT db, const char* text)
{
    if (covrexi_write_text_line(db, text) != 0)
        return 1;
    return putRaw(db, "", 1);
}

// Returns 1 with the line and without its "\n" or "\r\n", or 0 when there is no stream or no data
// left. It does not mark the stream as damaged, so callers that need the line must do so.
int covrexi_read_text_line(covrexT db, dstr* line)
{
    dstrClear(line);
    covrexFileStream* s = streamOf(db);
    if (!s)
        return 0;
    bool found = false;
    covrexi_file_read_until_found(line, s, '\n', &found);
    size_t n = dstrLength(line);
    // An empty line still has its newline, so only a missing newline together with no bytes means
    // the end of the data. A last line without a newline is returned as a normal line.
    if (!found && n == 0)
        return 0;
    char* v = dstrValue(line);
    if (n > 0 && v[n - 1] == '\n')
        v[--n] = '\0';
    if (n > 0 && v[n - 1] == '\r')
        v[--n] = '\0';
    // The line ends were overwritten in place, so the stored length has to be brought down to
    // match.
    dstrResize(line, static_cast<unsigned>(n));
    return 1;
}

// Tells how a multi-line text ends in a file of version v: 1 for a NUL, 0 for a single line with
// escaped line feeds. A version of zero or less counts as current.
int covrexi_text_is_nul_terminated(int32_t v)
{
    if (v <= 0)
        return 1;
    // The answer does not simply switch once as versions grow: 6030026 uses the NUL, 6040000 is
    // back to the single line, and 6040029 has the NUL again. Each release line therefore needs
    // its own range.
    if (v < 6030000 || (v >= 6030000 && v <= 6030025) || (v >= 6040000 && v <= 6040028) ||
        (v >= 6050000 && v <= 6050028))
        return 0;
    return 1;
}

// Reads a text that may span lines from the database's stream. Like covrexi_read_text_line it only
// returns 0 on failure and leaves the marking to the caller.
int covrexi_read_text_block(covrexT db, dstr* text)
{
    if (!covrexi_text_is_nul_terminated(db->dbVersion)) {
        if (!covrexi_read_text_line(db, text))
            return 0;
        char* v = dstrValue(text);
        for (size_t i = 0; i < dstrLength(text); ++i)
            if (static_cast<unsigned char>(v[i]) == ESCAPED_NEWLINE)
                v[i] = '\n';
        return 1;
    }
    dstrClear(text);
    covrexFileStream* s = streamOf(db);
    bool found = false;
    if (!s)
        return 0;
    covrexi_file_read_until_found(text, s, 0, &found);
    // Bytes without the closing NUL are a text that was cut off, so they are refused instead of
    // being returned as a shorter text.
    if (!found)
        return 0;
    size_t n = dstrLength(text);
    char* v = dstrValue(text);
    if (n > 0 && v[n - 1] == '\n')
        v[--n] = '\0';
    if (n > 0 && v[n - 1] == '\r')
        v[--n] = '\0';
    dstrResize(text, static_cast<unsigned>(n));
    return 1;
}

// The writers below ignore the results of single lines and rely on this check. It has to be asked
// while the stream is still open, and it answers 0 for a stream that is being read.
int covrexi_text_write_failed(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    return s && covrexi_file_is_writing(s) && covrexi_file_damaged(s) ? 1 : 0;
}

void covrexi_text_clear_write_failure(covrexT) {}

// --- segment 3 ----------------------------------------------------------------------------

int covrexi_write_summary_text(covrexT db)
{
    covrexStatsCtx* st = covrexi_db_stats(db);
    // A positive weight of type 27 clears its figures first.
    if (st->weight[27] > 0)
        st->bottom[27] = covrexCatStat{};
    // The five header words in the order first, third, second, fourth, fifth.
    putLine(db, "%d %d %d %d %d", static_cast<int>(st->instances), static_cast<int>(st->covergroups),
            static_cast<int>(st->coverpoints), static_cast<int>(st->designUnits),
            static_cast<int>(db->summaryOptions));
    // The lines carry no type number; their position is the type. The order and the number of
    // lines must stay in step with covrexi_read_summary_text.
    for (int i = 0; i < COVREX_SUMMARY_TYPES; ++i) {
        const covrexCatStat& c = st->bottom[i];
        // The counter stored second comes first.
        putLine(db, "%" PRIu64 " %" PRIu64 " %f %f %f %d", c.totalCount, c.coveredCount, c.coveredWeight,
                c.totalWeight, static_cast<double>(st->goal[i]), static_cast<int>(st->weight[i]));
    }
    return 0;
}

// Takes the options, goals and weights from the summary lines and drops the counters after
// checking that they parse. A bad line is reported here, but the stream is not marked.
int covrexi_read_summary_text(covrexT db)
{
    dstr line;
    dstrInit(&line);
    // The fifth word exists from minor 8 on. In older files four are asked for, because numbers()
    // refuses a line with another count.
    int words = minorOf(db) > 7 ? 5 : 4;
    int64_t w[5] = {0, 0, 0, 0, 0};
    int rc = 0;
    covrexStatsCtx* st = covrexi_db_stats(db);
    if (!readInts(db, &line, w, words)) {
        rc = -1;
    } else {
        // With only four words read, w[4] still holds its initial 0, so the options end up as 0.
        // The other words are read but not kept.
        db->summaryOptions = static_cast<uint32_t>(w[4]);
        // Types the file's version does not know have no line; they keep the defaults.
        int last = covrexi_last_category(db->dbVersion > 0 ? db->dbVersion : COVREX_FILE_VERSION);
        bool withWeight = minorOf(db) > 10;
        for (int i = 0; i < COVREX_SUMMARY_TYPES && rc == 0; ++i) {
            // No line is read for these types. Reading one would take a line that belongs to the
            // matrix or the history.
            if (i > last) {
                st->goal[i] = 100.0f;
                st->weight[i] = 1;
                continue;
            }
            if (!covrexi_read_text_line(db, &line)) {
                rc = -1;
                break;
            }
            unsigned long long a = 0, b = 0;
            double c = 0, d = 0;
            float goal = 0;
            int weight = 1;
            int got =
                std::sscanf(dstrValue(&line), "%llu %llu %lf %lf %f %d", &a, &b, &c, &d, &goal, &weight);
            // The count must match exactly: six fields from minor 11 on, five before. A short
            // line, or a weight in a file too old to have one, fails the read.
            if (got != (withWeight ? 6 : 5)) {
                rc = -1;
                break;
            }
            // Goals and weights are settings the file keeps; the figures are computed again
            // from the tree whenever they are asked for.
            if (goal >= 0.0f && goal <= 100.0f)
                st->goal[i] = goal;
            // A negative weight, like a goal outside 0 to 100, is skipped without failing the
            // read, and the value already in the context stays.
            if (withWeight && weight >= 0)
                st->weight[i] = weight;
        }
    }
    dstrFree(&line);
    if (rc != 0) {
        COVREX_REPORT(6861, db->path ? db->path : "");
        return -1;
    }
    return 0;
}

int covrexi_write_name_list_text(covrexT db)
{
    putLine(db, "%d", 0);  // the core keeps no indexed name list
    return 0;
}

int covrexi_read_name_list_text(covrexT db)
{
    // Files up to this version have no name list. Returning before the first read leaves the
    // stream at whatever follows the history.
    if (db->dbVersion > 0 && db->dbVersion <= 6050030)
        return 0;
    dstr line;
    dstrInit(&line);
    int64_t n = 0;
    int rc = readInts(db, &line, &n, 1) && n >= 0 ? 0 : -1;
    // Names are read as they come: a false count runs into the end of the data.
    for (int64_t i = 0; i < n && rc == 0; ++i)
        if (!covrexi_read_text_line(db, &line))
            rc = -1;
    dstrFree(&line);
    return rc == 0 ? 0 : fail(db);
}

// Writes the slot count, then for each slot either "-" or a text line followed by its reference
// count. Unused slots are written too, so that a slot keeps its index across a save and a load.
int covrexi_write_string_table_text(covrexT db)
{
    int n = covrexi_comment_slot_count(db);
    putLine(db, "%d", n);
    for (int i = 0; i < n; ++i) {
        const char* text = covrexi_comment_text(db, i);
        int refs = covrexi_comment_refs(db, i);
        // No count follows the "-", and the reader goes straight on to the next slot.
        if (!text || refs <= 0) {
            covrexi_write_text_line(db, "-");
            continue;
        }
        std::string escaped = text;
        // An entry is one line, so its line feeds must be escaped or the reader would take the
        // rest of the text for a reference count.
        for (char& c : escaped)
            if (c == '\n')
                c = static_cast<char>(ESCAPED_NEWLINE);
        covrexi_write_text_line(db, escaped.c_str());
        putLine(db, "%d", refs);
    }
    return 0;
}

int covrexi_read_string_table_text(covrexT db)
{
    // Comment tables come only with later versions; for older files nothing may be consumed here.
    if (db->dbVersion > 0 && db->dbVersion <= 6060038)
        return 0;
    dstr line;
    dstrInit(&line);
    int64_t n = 0;
    int rc = readInts(db, &line, &n, 1) && n >= 0 ? 0 : -1;
    for (int64_t i = 0; i < n && rc == 0; ++i) {
        if (!covrexi_read_text_line(db, &line)) {
            rc = -1;
            break;
        }
        if (std::strcmp(dstrValue(&line), "-") == 0) {
            // The empty slot is restored as well, because later entries would otherwise move to
            // lower indexes.
            covrexi_restore_comment_slot(db, static_cast<int>(i), nullptr, 0);
            continue;
        }
        std::string text = dstrValue(&line);
        for (char& c : text)
            if (static_cast<unsigned char>(c) == ESCAPED_NEWLINE)
                c = '\n';
        int64_t refs = 0;
        if (!readInts(db, &line, &refs, 1) || refs < 0) {
            rc = -1;
            break;
        }
        covrexi_restore_comment_slot(db, static_cast<int>(i), text.c_str(), static_cast<int>(refs));
    }
    dstrFree(&line);
    return rc == 0 ? 0 : fail(db);
}

// Writes the body of segment 3 after its form byte. The parts have no markers between them, so
// covrexi_read_db must read them in this same order: summary, matrix, history, name list, comment
// table.
int covrexi_write_section_text(covrexT db)
{
    covrexi_write_summary_text(db);
    covrexi_write_db_matrix(db);
    if (covrexi_write_history(db) != 0)
        return -1;
    covrexi_write_name_list_text(db);
    covrexi_write_string_table_text(db);
    // Most results above are ignored on purpose: a failed write stays marked on the stream, and
    // this one check turns it into the return value.
    return covrexi_text_write_failed(db) ? -1 : 0;
}

// --- history records ----------------------------------------------------------------------

namespace {

// Adds an attribute at the end of the record's list and creates the list on first use. The key is
// copied, while value is stored as given and must live as long as the list.
void appendAttr(covrexT db, covrexHistoryRecord* rec, const char* key, covrexAttrValueT* value)
{
    auto* list = static_cast<covrexAttrListHeader*>(rec->attrs);
    if (!list) {
        list = static_cast<covrexAttrListHeader*>(covrexi_alloc(db, sizeof(covrexAttrListHeader)));
        rec->attrs = list;
    }
    auto* e = static_cast<covrexAttrEntry*>(covrexi_alloc(db, sizeof(covrexAttrEntry)));
    e->key = covrexi_strdup(db, key);
    e->value = value;
    // Walking a pointer to the link, not to the entry, covers the empty list without a special
    // case. Neither first nor next is set here, so the walk relies on memory from covrexi_alloc
    // starting out zeroed.
    covrexAttrEntry** tail = &list->first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
}

}  // namespace

// Reads the head line of a history entry. Attributes and tags come before the record they belong
// to, each announced by a line with a single number.
int covrexi_text_read_history_record(covrexT db, covrexHistoryRecord* rec)
{
    dstr line;
    dstrInit(&line);
    int rc = 0;
    if (!covrexi_read_text_line(db, &line)) {
        rc = -1;
    } else {
        int64_t v[2] = {0, 0};
        // Two numbers are the code and kind of a full record, and its four names follow. The test
        // for two must fail before the one for a single number is tried.
        if (numbers(dstrValue(&line), v, 2)) {
            rec->code = static_cast<int32_t>(v[0]);
            rec->kind = static_cast<int32_t>(v[1]);
            // An empty logical name is kept as an empty string; the other three names become NULL
            // when empty.
            rec->logicalName = textOrNull(db, &line, true);
            rec->physicalName = pathOrNull(db, &line);
            rec->version = textOrNull(db, &line);
            rec->parentName = textOrNull(db, &line);
            rec->namesGiven = 1;
            // The name readers return NULL for an empty line and for a failed read alike, so the
            // mark on the stream decides whether the record is whole.
            if (damaged(db))
                rc = -1;
        } else if (numbers(dstrValue(&line), v, 1)) {
            // This is a line such as -4 before an attribute or -6 before a tag. No names are read,
            // and the caller goes on by the code.
            rec->code = static_cast<int32_t>(v[0]);
            rec->kind = 0;
        } else {
            rc = -1;
        }
    }
    dstrFree(&line);
    return rc == 0 ? 0 : fail(db);
}

int covrexi_text_read_history_attr(covrexT db, covrexHistoryRecord* rec)
{
    CovrexTextSource src = covrexi_db_text_source(db);
    auto* value = static_cast<covrexAttrValueT*>(covrexi_alloc(db, sizeof(covrexAttrValueT)));
    dstr key;
    dstrInit(&key);
    // The value comes before its key, in the order in which covrexi_text_write_history_record puts
    // them.
    int rc = covrexi_read_attr_value_text(db, &src, value) == 0 && covrexi_read_text_line(db, &key) ? 0 : -1;
    // An attribute with this key is read to its end, so that the stream is in the right place, but
    // it is not added to the record. The writer leaves the key out as well.
    if (rc == 0 && std::strcmp(dstrValue(&key), "#TAINTED#") != 0)
        appendAttr(db, rec, dstrValue(&key), value);
    dstrFree(&key);
    return rc == 0 ? 0 : fail(db);
}

int covrexi_text_read_history_tag(covrexT db, covrexHistoryRecord* rec)
{
    dstr line;
    dstrInit(&line);
    int rc = covrexi_read_text_line(db, &line) ? 0 : -1;
    if (rc == 0) {
        // Tags gather in one string with a line feed after each: reading "a" and then "b" leaves
        // "a\nb\n". The string is copied again for each tag.
        std::string all = rec->tagText ? rec->tagText : "";
        all += dstrValue(&line);
        all += '\n';
        rec->tagText = covrexi_strdup(db, all.c_str());
    }
    dstrFree(&line);
    return rc == 0 ? 0 : fail(db);
}

namespace {

/// The test data of a test record. The records in the scope tree of files before 6050000
/// (inTree) hold the test name where the number goes (the number is position) and, from
/// minor 4 on, the physical name in front of the command.
int readTestData(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* t, bool inTree, int32_t position)
{
    dstr line;
    dstrInit(&line);
    int rc = 0;
    int minor = minorOf(db);
    // Only notes the failure. The stream is marked once, at the end of the function, by way of
    // fail().
    auto bad = [&] { rc = -1; };
    if (!covrexi_read_text_line(db, &line)) {
        bad();
    } else {
        double sim = 0, cpu = 0;
        int status = 0, compulsory = 0;
        // Before minor 4 the line holds only the two times. The number of fields converted must
        // match exactly, and status and compulsory are then set to 0.
        int want = minor < 4 ? 2 : 4;
        int n = std::sscanf(dstrValue(&line), "%lf %lf %d %d", &sim, &cpu, &status, &compulsory);
        if (n != want) {
            bad();
        } else {
            t->simTime = sim;
            t->cpuTime = cpu;
            t->status = minor < 4 ? 0 : status;
            t->compulsory = minor < 4 ? 0 : compulsory;
        }
    }
    if (rc == 0) {
        t->timeUnit = textOrNull(db, &line);
        if (inTree) {
            if (!covrexi_read_text_line(db, &line))
                bad();
            rec->logicalName = covrexi_strdup(db, dstrValue(&line));
            // In the tree the name line takes the place of the number line, so the test is
            // numbered by the position that the caller passes in.
            t->testIndex = position;
            if (rc == 0 && minor >= 4) {
                if (!covrexi_read_text_line(db, &line))
                    bad();
                locmap_expand_dstr(&line);
                rec->physicalName = dstrLength(&line) ? covrexi_strdup(db, dstrValue(&line)) : nullptr;
            }
            rec->namesGiven = 1;
        } else {
            int64_t number = 0;
            // testIndex has 32 bits, so the range is checked before the cast below; a larger
            // number would otherwise turn into a different index.
            if (!readInts(db, &line, &number, 1) || number < 0 || number > INT32_MAX)
                bad();
            t->testIndex = static_cast<int32_t>(number);
        }
    }
    if (rc == 0) {
        if (minor >= 4) {
            t->command = textOrNull(db, &line);
            t->date = textOrNull(db, &line);
        }
        t->seed = textOrNull(db, &line);
        t->simArgs = textOrNull(db, &line);
        // The comment may span lines and therefore needs the block reader, which also knows the
        // escaped single-line form of older versions.
        if (!covrexi_read_text_block(db, &line))
            bad();
        else
            t->comment = dstrLength(&line) ? covrexi_strdup(db, dstrValue(&line)) : nullptr;
        t->user = textOrNull(db, &line, true);
        // The old layout has one more line after the user. It is read and dropped so that the next
        // record starts at the right place.
        if (minor < 4 && !covrexi_read_text_line(db, &line))
            bad();
    }
    // From this version on, two optional parts follow, each behind a flag line: 1 means that the
    // part is there, and another number means that it is not.
    if (rc == 0 && (db->dbVersion <= 0 || db->dbVersion >= 10010001)) {
        int64_t flag = 0;
        if (!readInts(db, &line, &flag, 1)) {
            bad();
        } else if (flag == 1) {
            auto* s = static_cast<covrexTestSummary*>(covrexi_alloc(db, sizeof(covrexTestSummary)));
            int64_t w[5];
            // Maps a place on the line to an index in words. The line "9 2 5 4 0" gives words[3] =
            // 9, words[0] = 2, words[2] = 5, words[1] = 4 and words[4] = 0. The writer lists the
            // same indexes in the same order.
            static const int order[5] = {3, 0, 2, 1, 4};
            if (!readInts(db, &line, w, 5)) {
                bad();
            } else {
                for (int i = 0; i < 5; ++i)
                    s->words[order[i]] = static_cast<int32_t>(w[i]);
                for (int i = 0; i < COVREX_SUMMARY_TYPES && rc == 0; ++i) {
                    covrexSummaryEntry& e = s->types[i];
                    if (!covrexi_read_text_line(db, &line) ||
                        std::sscanf(dstrValue(&line), "%lf %lf %d %d", &e.first, &e.second, &e.covered,
                                    &e.total) != 4)
                        bad();
                }
                t->summary = s;
            }
        }
        if (rc == 0) {
            if (!readInts(db, &line, &flag, 1)) {
                bad();
            } else if (flag == 1) {
                CovrexTextSource src = covrexi_db_text_source(db);
                covrexValueMatrix* m = nullptr;
                if (covrexi_read_matrix_text(db, &src, &m) != 0)
                    bad();
                t->valueMatrix = m;
            }
        }
    }
    dstrFree(&line);
    // Failures inside textOrNull do not change rc; they only mark the stream. Both have to be
    // checked before the record counts as read.
    return rc == 0 && !damaged(db) ? 0 : fail(db);
}

}  // namespace

// Here the names came with the head of the record, so only the test data is read and the position
// is not used.
int covrexi_text_read_test_record(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* t)
{
    return readTestData(db, rec, t, false, 0);
}

// Reads a test that sits in the scope tree, where no history head precedes it. The record and the
// test data are collected on the stack, and the node is then made from both. NULL means that the
// data could not be read or no node was made.
covrexObjT covrexi_text_read_tree_test(covrexT db, void* attrs, const char* tags, int32_t position)
{
    covrexHistoryRecord rec{};
    covrexTestRecord scratch{};
    scratch.marker = COVREX_OBJECT_MARKER;
    scratch.kind = COVREX_HISTORY_TEST;
    scratch.db = db;
    scratch.attrs = attrs;
    scratch.tagText = tags ? covrexi_strdup(db, tags) : nullptr;
    if (readTestData(db, &rec, &scratch, true, position) != 0)
        return nullptr;
    covrexObjT node = covrexi_test_from_record(&scratch, db, &rec);
    // Keeps the next free number above the positions seen so far: position 7 with a next number of
    // 3 raises it to 8, while a lower position leaves it alone.
    if (node && position >= db->nextTestNumber)
        db->nextTestNumber = position + 1;
    return node;
}

// Writes one history node in the newest text layout, the one that readTestData expects when no old
// version is set. Changing a line here means changing the reader as well.
int covrexi_text_write_history_record(covrexT db, covrexObjT obj)
{
    auto* node = static_cast<covrexHistoryNode*>(obj);
    // Attributes, then the tags as note lines, then the head and the four names.
    if (auto* list = static_cast<covrexAttrListHeader*>(node->attrs)) {
        for (covrexAttrEntry* e = list->first; e; e = e->next) {
            if (!e->key || std::strcmp(e->key, "#TAINTED#") == 0)
                continue;
            dstr text;
            dstrInit(&text);
            // An attribute without a value is written as a zeroed value, because the reader
            // expects a value in front of each key.
            covrexAttrValueT none{};
            covrexi_write_attr_value_text(db, &text, e->value ? e->value : &none);
            putLine(db, "%d", -4);
            // Written by length, so a NUL inside the value text does not cut it short.
            putRaw(db, dstrValue(&text), dstrLength(&text));
            covrexi_write_text_line(db, e->key);
            dstrFree(&text);
        }
    }
    if (node->kind == COVREX_HISTORY_TEST) {
        // Newest first in memory: written oldest first so that reading re-adds in order.
        std::vector<const char*> tags;
        for (auto* n = static_cast<covrexTagNode*>(static_cast<covrexTestRecord*>(node)->tags); n;
             n = n->next)
            tags.push_back(n->text);
        for (const char* tag : tags) {
            // Each tag gets its own announcing line, since the reader takes exactly one text line
            // for each -6.
            putLine(db, "%d", -6);
            covrexi_write_text_line(db, tag);
        }
    }
    // Two numbers on this line are what tells the record's head from the single-number lines
    // written above.
    putLine(db, "%d %d", COVREX_OBJECT_MARKER, node->kind);
    covrexi_write_text_line(db, node->logicalName);
    const char* physical = node->physicalName;
    // An empty path skips the location map and is written as an empty line, which reads back as
    // NULL.
    if (physical && *physical) {
        locmap_load();
        physical = locmap_map_path_escaped(physical);
    }
    covrexi_write_text_line(db, physical);
    covrexi_write_text_line(db, node->version);
    covrexi_write_text_line(db, node->parentName);
    // Other kinds end with their names. The cast below is valid only for test nodes, so this
    // return has to come first.
    if (node->kind != COVREX_HISTORY_TEST)
        return 0;
    auto* t = static_cast<covrexTestRecord*>(node);
    putLine(db, "%f %f %d %d", t->simTime, t->cpuTime, t->status, t->compulsory);
    covrexi_write_text_line(db, t->timeUnit);
    putLine(db, "%d", t->testIndex);
    covrexi_write_text_line(db, t->command);
    covrexi_write_text_line(db, t->date);
    covrexi_write_text_line(db, t->seed);
    covrexi_write_text_line(db, t->simArgs);
    covrexi_write_text_block(db, t->comment);
    covrexi_write_text_line(db, t->user);
    // The flag line is written even without a summary, because the reader always asks for it
    // before it looks for the matrix flag.
    if (auto* s = static_cast<const covrexTestSummary*>(t->summary)) {
        putLine(db, "%d", 1);
        putLine(db, "%d %d %d %d %d", s->words[3], s->words[0], s->words[2], s->words[1], s->words[4]);
        for (const covrexSummaryEntry& e : s->types)
            putLine(db, "%f %f %d %d", e.first, e.second, e.covered, e.total);
    } else {
        putLine(db, "%d", 0);
    }
    if (t->valueMatrix) {
        putLine(db, "%d", 1);
        covrexi_write_test_matrix(t);
    } else {
        putLine(db, "%d", 0);
    }
    return covrexi_text_write_failed(db) ? -1 : 0;
}

// --- history records by the form of the file -------------------------------------------

namespace {

/// The form of the file being read (set by each pass from the file's form byte).
struct ReadForm {
    // The handle that the form was set for. Another handle does not match it and is taken as the
    // token form.
    covrexT db;
    bool text;
};
// One value for the whole program, not one for each handle. The history readers below choose their
// form by it, so a pass must set it before reading records and put the old value back afterwards.
ReadForm gReadForm{nullptr, false};

bool readingText(covrexT db) { return gReadForm.db == db && gReadForm.text; }

}  // namespace

int covrexi_history_read_record(covrexT db, covrexHistoryRecord* rec)
{
    return readingText(db) ? covrexi_text_read_history_record(db, rec)
                           : covrexi_token_read_history_record(db, rec);
}

// Attributes as records of their own belong to the text form. Such a call during a token read
// marks the stream as damaged and fails; tags are handled in the same way.
int covrexi_history_read_attr(covrexT db, covrexHistoryRecord* rec)
{
    return readingText(db) ? covrexi_text_read_history_attr(db, rec) : fail(db);
}

int covrexi_history_read_tag(covrexT db, covrexHistoryRecord* rec)
{
    return readingText(db) ? covrexi_text_read_history_tag(db, rec) : fail(db);
}

int covrexi_history_read_test(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* scratch)
{
    return readingText(db) ? covrexi_text_read_test_record(db, rec, scratch)
                           : covrexi_token_read_test_record(db, rec, scratch);
}

// Writing goes by the handle's textForm, which covrexi_text_save sets, and not by the form kept
// for reading.
int covrexi_history_write_record(covrexT db, covrexObjT node)
{
    return db->textForm ? covrexi_text_write_history_record(db, node)
                        : covrexi_token_write_history_record(db, node);
}

namespace {

int beginSegment(covrexT db, int id, int* code)
{
    covrexFileStream* s = streamOf(db);
    *code = 0;
    return s && covrexi_segment_begin(s, -1, id, code) == 0 ? 0 : -1;
}

/// Header, string table (mended: a segment 5 without data or with no strings is taken as
/// an empty table) and the form byte. 0, -1 (reported when report), -2 when segment 3
/// cannot be begun (reported).
int readFront(covrexT db, const char* path, int report, bool* text)
{
    int32_t version = 0;
    if (covrexi_read_header(db, path, 4, &version, report) != 0)
        return -1;
    db->dbVersion = version;
    // Token state and strings belong to a single file. What an earlier pass left on the handle
    // must be gone before the first segment is read.
    covrexi_token_state_reset(db);
    covrexi_clear_string_table(db);
    covrexFileStream* s = streamOf(db);
    int code = 0;
    // An empty segment 5 is not begun at all, and the table cleared above then serves as the empty
    // one.
    if (version >= FORM_BYTE_FIRST_VERSION && covrexi_segment_has_data(s, 5)) {
        if (beginSegment(db, 5, &code) != 0 || covrexi_read_string_table(db) != 0) {
            if (report)
                COVREX_REPORT(6808, path);
            return -1;
        }
    }
    *text = true;
    // Files without a form byte are text, hence the default set just above. The data check comes
    // first, so an empty segment is never begun.
    if (!covrexi_segment_has_data(s, 3) || beginSegment(db, 3, &code) != 0) {
        if (report) {
            if (!covrexi_segment_has_data(s, 3))
                COVREX_REPORT(6836, path);
            else
                COVREX_REPORT(6861, path);
        }
        return -2;
    }
    if (version >= FORM_BYTE_FIRST_VERSION) {
        // Reading the byte also moves the stream past it, so callers find the first byte of the
        // section itself. A byte of 1 means text; other values mean the token form.
        int form = covrexi_file_getc(s);
        if (form < 0)
            return -1;
        *text = form == 1;
    }
    return 0;
}

/// Sets the form of the file being read; returns what was set before (a nested read, such
/// as the test count of an old file, puts it back when it ends).
ReadForm setReadForm(covrexT db, bool text)
{
    ReadForm before = gReadForm;
    gReadForm = ReadForm{db, text};
    return before;
}

}  // namespace

// Returns 0 when the file was read, -1 when it could not be opened or is damaged, and -2 when
// segment 3 cannot be begun or its opening section cannot be read.
int covrexi_read_db(const char* path, covrexT db)
{
    if (covrexi_open_db_file(db, path, 0) != 0)
        return -1;
    bool text = false;
    int result = readFront(db, path, 1, &text);
    if (result == -1) {
        covrexi_close_db_file(db);
        return -1;
    }
    // Set also when the result is -2, so that the restore further down is valid on each path that
    // reaches it.
    ReadForm outer = setReadForm(db, text);
    int rc = 0;
    if (result == 0) {
        if (text) {
            if (covrexi_read_summary_text(db) != 0) {
                result = -2;
            } else if (minorOf(db) > 16) {
                // The database matrix is in text files from minor 17 on. For older ones nothing is
                // read here, since the next line already belongs to the history.
                if (covrexi_read_db_matrix(db) != 0)
                    rc = -1;
            } else {
                covrexi_value_matrix(db);
            }
        } else {
            // The token form: the form byte was the section's first byte.
            if (covrexi_read_section_after_form(db) != 0)
                result = -2;
            else if (db->outputForm == 1)
                covrexi_value_matrix(db);  // a table of contents ends segment 3 early
            else if (covrexi_read_value_matrix(db) != 0)
                rc = -1;
        }
    }
    if (rc == 0 && result == 0 && !(db->outputForm == 1 && !text)) {
        // This call is made for text files too. The form recorded by setReadForm is what sends
        // covrexi_history_read_record and its siblings to the text readers.
        if (covrexi_token_read_history(db) != 0)
            rc = -1;
        else if (text ? covrexi_read_name_list_text(db) != 0 || covrexi_read_string_table_text(db) != 0
                      : covrexi_read_name_list(db) != 0 || covrexi_read_comment_table(db) != 0)
            rc = -1;
    }
    // Only failures counted in rc are reported here. A result of -2 is not, and it still reaches
    // the caller if the close succeeds.
    if (rc != 0)
        COVREX_REPORT(6808, path);
    gReadForm = outer;
    if (covrexi_close_db_file(db) != 0)
        rc = -1;
    if (rc != 0)
        return -1;
    // The tests limit of the per-test counts comes with their block (a damaged block
    // leaves the counts unreadable, not the database).
    if (db->hasPerTestData)
        (void)covrexi_read_lossless_limit(db);
    return result;
}

// Makes a fresh pass over the tree in segment 2 and passes the callback on to the reader for the
// file's form. The file is opened and closed within the call.
int covrexi_read_stream(const char* path, int, covrexT db, covrexCBFuncT cb, void* userdata, int)
{
    int load = db->mode == COVREX_MODE_IN_MEMORY ? 1 : 0;
    // The reopening and its header are checked: a file that changed under the handle
    // fails the pass instead of being read from a bad position.
    if (covrexi_open_db_file(db, path, 0) != 0)
        return -1;
    bool text = false;
    // Reporting is turned off in readFront, and both of its failure codes become -1, so that the
    // caller sees one message from the branch below.
    int rc = readFront(db, path, 0, &text) == 0 ? 0 : -1;
    int code = 0;
    // The form byte is in segment 3 but the tree is in segment 2, so the stream has to be moved
    // back once the form is known.
    if (rc == 0 && beginSegment(db, 2, &code) != 0) {
        COVREX_REPORT(6827, path);
        rc = -1;
    } else if (rc != 0) {
        COVREX_REPORT(6808, path);
    }
    if (rc == 0) {
        ReadForm outer = setReadForm(db, text);
        rc = text ? covrexi_read_text_tree(db, cb, userdata, load) : covrexi_read_tree(db, cb, userdata, 1);
        gReadForm = outer;
        if (rc != 0)
            COVREX_REPORT(6808, path);
    }
    // Cleared after success and failure alike, so the handle does not keep an item from a pass
    // that has ended.
    db->currentItem = nullptr;
    if (covrexi_close_db_file(db) != 0)
        rc = -1;
    return rc == 0 ? 0 : -1;
}

// --- file queries ------------------------------------------------------------------------

namespace {

/// A reading handle of its own on path (a path that is no plain file may name a coverstore,
/// whose data file is taken), with the file open and nothing reported; NULL when the file
/// cannot be opened. Released by closeQuery.
covrexT openQuery(const char* path, int32_t clientApiVersion)
{
    if (!path)
        return nullptr;
    // path is pointed into this string, so the string has to live until the function returns.
    const std::string mapped = covrexi_file_to_read(path);
    path = mapped.c_str();
    covrexT db = covrexi_create_handle(path, COVREX_MODE_READ_STREAM, clientApiVersion, 0);
    if (!db)
        return nullptr;
    int code = 0;
    covrexFileStream* s = covrexi_file_open(path, 0, db->compressionLevel, &code);
    if (!s) {
        covrexi_free_handle(db);
        return nullptr;
    }
    covrexi_set_db_stream(db, s);
    return db;
}

void closeQuery(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    // Cleared before the handle is freed, so that the handle no longer refers to a stream that has
    // just been closed.
    db->file = nullptr;
    int code = 0;
    covrexi_file_close(s, &code);
    covrexi_free_handle(db);
}

}  // namespace

int32_t covrexi_file_header_value(const char* path, int32_t clientApiVersion)
{
    // The header value of a file is the format word that the token form writes right after
    // its form byte, before the summary settings; older files and the text form have none.
    constexpr int32_t NO_HEADER_VALUE = 4;
    covrexT db = openQuery(path, clientApiVersion);
    if (!db)
        return NO_HEADER_VALUE;
    int32_t value = NO_HEADER_VALUE;
    bool text = true;
    // readFront has just consumed the form byte, so the next value in the stream is the wanted
    // word. A file that fails here leaves the default in place.
    if (readFront(db, path, 0, &text) == 0 && !text && db->dbVersion >= FORM_BYTE_FIRST_VERSION) {
        int32_t word = covrexi_get_int32(db);
        // The read gives no separate error, so the damage mark decides whether the word can be
        // used.
        if (!covrexi_file_damaged(streamOf(db)))
            value = word;
    }
    closeQuery(db);
    return value;
}

// Checks the header and the segments without reading the tree, and reports nothing itself. Returns
// 1 or 0; a file that cannot be opened counts as incomplete.
int covrexi_file_is_complete(const char* path, int32_t clientApiVersion)
{
    covrexT db = openQuery(path, clientApiVersion);
    if (!db)
        return 0;
    int32_t version = 0;
    bool complete = covrexi_read_header(db, path, 4, &version, 0) == 0;
    covrexFileStream* s = streamOf(db);
    // Segments are declared when a save begins and filled as it goes: a segment of a
    // finished file holds data.
    complete = complete && covrexi_segment_has_data(s, 3);
    if (complete && version >= FORM_BYTE_FIRST_VERSION) {
        int code = 0;
        covrexi_token_state_reset(db);
        covrexi_clear_string_table(db);
        // Stricter than readFront, which accepts an empty segment 5 as an empty table. Here an
        // empty one means that the save did not get that far.
        complete = covrexi_segment_has_data(s, 5) && beginSegment(db, 5, &code) == 0 &&
                   covrexi_read_string_table(db) == 0;
    }
    closeQuery(db);
    return complete ? 1 : 0;
}

// Calls back for the tests first, then the test plans, then the merges. Without a callback there
// is nothing to do and 0 is returned.
int covrexi_stream_tests(covrexT db, covrexCBFuncT cb, void* userdata)
{
    if (!cb)
        return 0;
    static const struct {
        uint32_t code;
        int reason;
    } order[] = {{COVREX_HISTORYNODE_TEST, COVREX_REASON_TEST},
                 {COVREX_HISTORYNODE_TESTPLAN, 7},
                 {COVREX_HISTORYNODE_MERGE, 8}};
    for (const auto& o : order) {
        for (covrexObjT n = covrex_NextHistoryNode(db, nullptr, o.code); n;
             n = covrex_NextHistoryNode(db, n, o.code)) {
            covrexCBDataT data{o.reason, db, n, -1};
            int answer = cb(userdata, &data);
            if (answer == COVREX_SCAN_STOP)
                return COVREX_SCAN_STOP;
            // Prune skips the remaining nodes of the same kind only; the outer loop goes on with
            // the next kind. Stop ends the whole walk and is passed to the caller.
            if (answer == COVREX_SCAN_PRUNE)
                break;
        }
    }
    return 0;
}

// Writes the database as text to a temporary file and moves it over path only when each step has
// succeeded. A failed save therefore leaves an existing file at path as it was.
int covrexi_text_save(covrexT db, const char* path)
{
    if (!covrexi_handle_ok(db) || !path)
        return -1;
    if (db->mode == COVREX_MODE_IN_MEMORY && !covrexi_ensure_loaded(db))
        return -1;
    // When a database is saved over its own file, the per-test data still in that file has to be
    // copied out before the file is replaced.
    if (db->hasPerTestData && db->path && covrexi_paths_same_file(path, db->path) &&
        covrexi_copy_lossless_to_store(db) != 0)
        return -1;
    // The shared record writers choose their form by this field. It is switched for the save and
    // put back below, whether the save worked or not.
    uint8_t savedForm = db->textForm;
    db->textForm = 1;
    // The name sits beside the target and carries the process number, so two processes saving the
    // same path do not share a file: "run.db" in process 412 gives "run.db.tmp412".
    std::string temp = std::string(path) + ".tmp" + std::to_string(plat_pid());
    int rc = covrexi_open_db_file(db, temp.c_str(), 1);
    if (rc == 0) {
        covrexi_token_state_reset(db);
        covrexi_clear_string_table(db);
        rc = covrexi_write_header(db);
        if (rc == 0)
            rc = covrexi_write_tree_text(db);
        if (rc == 0)
            rc = covrexi_write_trailer_text(db);
        // The tree's record writers may return nothing, so a lost write shows only on the stream.
        // It must be asked for before the close below takes the stream away.
        if (covrexi_text_write_failed(db))
            rc = -1;
        if (covrexi_close_db_file(db) != 0)
            rc = -1;
    }
    db->textForm = savedForm;
    // Comes after the close, so that the file is complete and a failed close has already stopped
    // the replacement.
    if (rc == 0 && plat_replace_durably(temp.c_str(), path) != 0) {
        COVREX_REPORT(6827, path);
        rc = -1;
    }
    // Covers a failed open, write, close or replacement, so no temporary file is left behind.
    if (rc != 0)
        plat_unlink(temp.c_str());
    return rc;
}

// Writes what follows the tree: segment 3 with its form byte, the section and the per-test block,
// then the string table.
int covrexi_write_trailer_text(covrexT db)
{
    int code = 0;
    covrexFileStream* s = streamOf(db);
    if (!s || covrexi_segment_begin(s, -1, 3, &code) != 0) {
        COVREX_REPORT(6827, s ? covrexi_file_path(s) : "");
        return -1;
    }
    putRaw(db, "\1", 1);  // the text form
    if (covrexi_write_section_text(db) != 0 || covrexi_write_lossless_block(db) != 0)
        return -1;
    // Segment 5 holds one string, so that any reader of the format, which reads the table
    // before it learns the form, finds a table there.
    (void)covrexi_string_index(db, "");
    if (covrexi_write_string_table(db) != 0)
        return -1;
    return covrexi_text_write_failed(db) ? -1 : 0;
}

namespace {

bool fixedToggle(covrexScopeT scope)
{
    auto* s = static_cast<covrexScope*>(scope);
    // The type is tested first because the cast to a toggle scope is valid only for toggles.
    return s->type == COVREX_TOGGLE &&
           covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(s)->toggleKind) > 0;
}

}  // namespace

// Lets callers write a scope without knowing the form of the file. The text branch returns at
// once, so the extra scope end below is written in the token form only.
int covrexi_write_scope_record(covrexT db, covrexScopeT scope)
{
    if (db->textForm)
        return covrexi_write_scope_record_text(db, scope);
    int rc = covrexi_write_scope(db, static_cast<covrexScope*>(scope));
    // The token record of a two- or six-bin toggle carries its bins and its end.
    if (rc == 0 && fixedToggle(scope))
        covrexi_write_scope_end(db);
    return rc;
}

// Returns nothing; a failed write in the text form stays on the stream until the save checks it.
void covrexi_write_cover_record(covrexT db, covrexScopeT scope, int coverindex)
{
    if (db->textForm)
        covrexi_write_cover_record_text(db, scope, coverindex);
    else
        covrexi_write_cover(db, static_cast<covrexScope*>(scope), coverindex);
}

void covrexi_write_scope_end_record(covrexT db)
{
    if (db->textForm)
        covrexi_write_scope_end_text(db);
    else
        covrexi_write_scope_end(db);
}
