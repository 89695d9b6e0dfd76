// Segment 3 of the token form and the whole-file save and load built on the records.
#include "coverage/covrex_token_io.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "coverage/covrex_annot.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_lossless.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_history.h"
#include "coverage/covrex_token_side.h"
#include "coverage/covrex_util.h"
#include "coverage/covrex_matrix.h"
#include "platform/file_ops.h"
#include "platform/identity.h"

namespace {

constexpr int32_t FORMAT_WORD = 7;
constexpr int32_t STRING_TABLE_FIRST_VERSION = 10040047;

bool damaged(covrexT db)
{
    covrexFileStream* s = covrexi_db_stream(db);
    return !s || covrexi_file_damaged(s);
}

int fail(covrexT db)
{
    if (covrexFileStream* s = covrexi_db_stream(db))
        covrexi_file_set_damaged(s);
    return -1;
}

int beginSegment(covrexT db, int id)
{
    int code = 0;
    covrexFileStream* s = covrexi_db_stream(db);
    if (!s || covrexi_segment_begin(s, -1, id, &code) != 0) {
        COVREX_REPORT(6827, covrexi_file_path(s) ? covrexi_file_path(s) : "");
        return -1;
    }
    return 0;
}

/// The database's test records, in history order.
int testCount(covrexT db)
{
    int n = 0;
    for (covrexObjT t = covrexi_next_test(db, nullptr); t; t = covrexi_next_test(db, t))
        ++n;
    return n;
}

}  // namespace

// --- segment 3 --------------------------------------------------------------------------

namespace {

// The coverage types whose settings differ from the defaults (figures kept, a goal other
// than 100 or a weight other than 1), each with its index, the two counts (low 32 bits),
// the two reals, its goal and its weight. A positive weight of type 27 clears its figures.
void writeTypeSettings(covrexT db)
{
    covrexStatsCtx* st = covrexi_db_stats(db);
    if (st->weight[27] > 0) {
        covrexCatStat& c = st->bottom[27];
        c.coveredWeight = c.totalWeight = 0.0;
        c.coveredCount = c.totalCount = 0;
    }
    auto differs = [st](int i) {
        const covrexCatStat& c = st->bottom[i];
        return c.totalCount != 0 || c.totalWeight != 0.0 || st->goal[i] != 100.0f || st->weight[i] != 1;
    };
    int32_t n = 0;
    for (int i = 0; i < COVREX_SUMMARY_TYPES; ++i)
        n += differs(i) ? 1 : 0;
    covrexi_put_int(db, n);
    for (int i = 0; i < COVREX_SUMMARY_TYPES; ++i) {
        if (!differs(i))
            continue;
        const covrexCatStat& c = st->bottom[i];
        covrexi_put_int(db, i);
        covrexi_put_int(db, static_cast<int32_t>(c.totalCount));
        covrexi_put_int(db, static_cast<int32_t>(c.coveredCount));
        covrexi_put_double(db, c.coveredWeight);
        covrexi_put_double(db, c.totalWeight);
        covrexi_put_float(db, st->goal[i]);
        covrexi_put_int(db, st->weight[i]);
    }
}

}  // namespace

int covrexi_write_section(covrexT db)
{
    if (beginSegment(db, 3) != 0)
        return -1;
    covrexi_put_byte(db, 0);  // token form
    covrexi_put_int32(db, FORMAT_WORD);
    covrexi_cstore_write_section(db);
    if (db->outputForm == COVREX_FORM_TOC)
        return 0;  // a table of contents ends its section with the signature
    int32_t status = 4;
    if (testCount(db) == 1) {
        auto* t = static_cast<covrexTestRecord*>(covrexi_next_test(db, nullptr));
        status = t->status;
    }
    covrexi_put_int(db, status);
    // The five summary settings: the summary options word and four the core does not keep.
    covrexi_put_int(db, static_cast<int32_t>(db->summaryOptions));
    for (int i = 0; i < 4; ++i)
        covrexi_put_int(db, 0);
    writeTypeSettings(db);
    return 0;
}

int covrexi_read_section(covrexT db)
{
    int form = covrexi_get_byte(db);
    if (form != 0)
        return fail(db);
    return covrexi_read_section_after_form(db);
}

int covrexi_read_section_after_form(covrexT db)
{
    int32_t word = covrexi_get_int32(db);
    if (word != FORMAT_WORD) {
        // Written in the other byte order: from here on every wider value is reversed.
        db->byteSwap = 1;
    } else if (db->byteSwap < 0) {
        db->byteSwap = 0;
    }
    if (covrexi_cstore_read_section(db) != 0)
        return fail(db);
    if (db->outputForm == COVREX_FORM_TOC)
        return damaged(db) ? -1 : 0;
    if (db->dbVersion <= 0 || db->dbVersion > STRING_TABLE_FIRST_VERSION)
        (void)covrexi_get_int(db);  // the test status word
    db->summaryOptions = static_cast<uint32_t>(covrexi_get_int(db));
    for (int i = 0; i < 4; ++i)
        (void)covrexi_get_int(db);
    int32_t n = covrexi_get_int(db);
    if (n < 0 || n > COVREX_SUMMARY_TYPES)
        return fail(db);
    // Every type starts from the defaults; the listed ones take their settings.
    covrexStatsCtx* st = covrexi_db_stats(db);
    for (int i = 0; i < COVREX_SUMMARY_TYPES; ++i) {
        st->bottom[i] = covrexCatStat{};
        st->goal[i] = 100.0f;
        st->weight[i] = 1;
    }
    for (int32_t i = 0; i < n && !damaged(db); ++i) {
        int32_t index = covrexi_get_int(db);
        if (index < 0 || index >= COVREX_SUMMARY_TYPES)
            return fail(db);
        covrexCatStat& c = st->bottom[index];
        c.totalCount = static_cast<uint64_t>(static_cast<int64_t>(covrexi_get_int(db)));
        c.coveredCount = static_cast<uint64_t>(static_cast<int64_t>(covrexi_get_int(db)));
        c.coveredWeight = covrexi_get_double(db);
        c.totalWeight = covrexi_get_double(db);
        float goal = covrexi_get_float(db);
        int32_t weight = covrexi_get_int(db);
        // Out-of-range settings from a damaged file leave the defaults.
        if (goal >= 0.0f && goal <= 100.0f)
            st->goal[index] = goal;
        if (weight >= 0)
            st->weight[index] = weight;
    }
    return damaged(db) ? -1 : 0;
}

int covrexi_write_value_matrix(covrexT db)
{
    covrexi_put_value_matrix(db, static_cast<const covrexValueMatrix*>(db->valueMatrix));
    return 0;
}

int covrexi_read_value_matrix(covrexT db)
{
    covrexValueMatrix* m = nullptr;
    if (covrexi_get_value_matrix(db, &m) != 0)
        return -1;
    db->valueMatrix = m;
    return 0;
}

int covrexi_write_tests(covrexT db)
{
    for (covrexObjT o = covrexi_next_test(db, nullptr); o; o = covrexi_next_test(db, o))
        covrexi_token_write_history_record(db, o);
    return covrexi_token_write_history_end(db);
}

int covrexi_token_read_history(covrexT db)
{
    if (covrexi_read_history(db) != 0)
        return fail(db);
    return damaged(db) ? -1 : 0;
}

int covrexi_write_name_list(covrexT db)
{
    covrexi_put_int(db, 0);  // the core keeps no indexed name list
    return 0;
}

int covrexi_read_name_list(covrexT db)
{
    int32_t n = covrexi_get_int(db);
    if (n < 0)
        return fail(db);
    for (int32_t i = 0; i < n; ++i)
        if (!covrexi_get_string(db))
            return fail(db);
    return damaged(db) ? -1 : 0;
}

int covrexi_write_comment_table(covrexT db)
{
    int32_t n = covrexi_comment_slot_count(db);
    covrexi_put_int(db, n);
    for (int32_t i = 0; i < n; ++i) {
        const char* text = covrexi_comment_text(db, i);
        int refs = covrexi_comment_refs(db, i);
        if (!text || refs <= 0) {
            covrexi_put_text(db, "-");
            continue;
        }
        covrexi_put_text(db, text);
        covrexi_put_int(db, refs);
    }
    return 0;
}

int covrexi_read_comment_table(covrexT db)
{
    int32_t n = covrexi_get_int(db);
    if (n < 0)
        return fail(db);
    dstr text;
    dstrInit(&text);
    int result = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char* t = covrexi_get_text(db, &text);
        if (damaged(db)) {
            result = fail(db);
            break;
        }
        if (std::strcmp(t, "-") == 0) {
            covrexi_restore_comment_slot(db, i, nullptr, 0);
            continue;
        }
        int32_t refs = covrexi_get_int(db);
        if (refs < 0 || damaged(db)) {
            result = fail(db);
            break;
        }
        covrexi_restore_comment_slot(db, i, t, refs);
    }
    dstrFree(&text);
    return result;
}

// --- whole files ------------------------------------------------------------------------

namespace {

int writeDesignUnits(covrexT db)
{
    if (db->textForm)
        return covrexi_write_design_units_text(db);
    for (covrexScope* du = db->firstDu; du; du = du->next)
        covrexi_write_scope_subtree(db, du);
    return 0;
}

}  // namespace

int covrexi_write_file_tables(covrexT db)
{
    if (db->textForm)
        return covrexi_write_db_record_text(db);
    return covrexi_write_db_record(db);
}

int covrexi_write_file_trailer(covrexT db)
{
    if (db->textForm)
        return covrexi_write_tree_end_text(db) != 0 ? -1 : covrexi_write_trailer_text(db);
    covrexi_write_tree_end(db);
    // The written marks served this file only: a later save of another form must not
    // store them as scope flags.
    if (db->mode != COVREX_MODE_WRITE_STREAM)
        covrexi_cstore_clear_marks(db);
    if (covrexi_write_section(db) != 0)
        return -1;
    if (db->outputForm == COVREX_FORM_TOC)
        return covrexi_write_string_table(db);
    covrexi_write_value_matrix(db);
    if (covrexi_write_history(db) != 0)
        return -1;
    covrexi_write_name_list(db);
    covrexi_write_comment_table(db);
    // A data file's segment 4 holds its hit stream; other files keep the lossless block there.
    const int segment4 =
        db->outputForm == COVREX_FORM_DATA ? covrexi_hit_flush(db) : covrexi_write_lossless_block(db);
    if (segment4 != 0)
        return -1;
    return covrexi_write_string_table(db);
}

int covrexi_write_file_header(covrexT db)
{
    // A table read from a token-form file is kept: its strings keep their indexes and
    // new ones go after them.
    covrexi_token_state_reset(db);
    covrexi_cstore_begin_file(db);
    return covrexi_write_header(db);
}

int covrexi_token_save(covrexT db, const char* path)
{
    if (!covrexi_handle_ok(db) || !path)
        return -1;
    // The counts of a database saved over its own file are taken out of it first.
    if (db->hasPerTestData && db->path && covrexi_paths_same_file(path, db->path) &&
        covrexi_copy_lossless_to_store(db) != 0)
        return -1;
    std::string temp = std::string(path) + ".tmp" + std::to_string(plat_pid());
    if (covrexi_open_db_file(db, temp.c_str(), 1) != 0)
        return -1;
    int rc = covrexi_write_file_header(db);
    if (rc == 0)
        rc = covrexi_write_db_record(db);
    if (rc == 0) {
        writeDesignUnits(db);
        for (covrexScope* s = db->firstTop; s; s = s->next)
            covrexi_write_scope_subtree(db, s);
        rc = covrexi_write_file_trailer(db);
    }
    if (covrexi_close_db_file(db) != 0)
        rc = -1;
    if (rc == 0 && plat_replace_durably(temp.c_str(), path) != 0) {
        COVREX_REPORT(6827, path);
        rc = -1;
    }
    if (rc != 0)
        plat_unlink(temp.c_str());
    return rc;
}

int covrexi_token_read(covrexT db, const char* path, covrexCBFuncT cb, void* userdata)
{
    if (covrexi_read_db(path, db) == -1)
        return -1;
    return covrexi_read_stream(path, 0, db, cb, userdata, 1);
}
