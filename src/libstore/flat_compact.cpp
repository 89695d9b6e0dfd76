// Compaction of flat libraries.
#include "libstore/flat_compact.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore/flat_file.h"
#include "libstore/flat_sql.h"
#include "platform/file_ops.h"

namespace {

// Adds every aux record's counters to meta, as a close would, and finalises statements.
void flushAllCounters(dbinfo* m)
{
    dbinfo_finalize(m);
    for (int i = 0; i < m->auxCount; ++i) {
        auxdbinfo* a = m->aux[i];
        // Each counter is cleared once it has been added, so flushing again or closing the record
        // later does not count it twice.
        if (a->pageInserts) {
            dbmeta_insert_int_increment_int(m, "page_inserts", a->auxid, a->pageInserts);
            a->pageInserts = 0;
        }
        if (a->pageDeletes) {
            dbmeta_insert_int_increment_int(m, "page_deletes", a->auxid, a->pageDeletes);
            a->pageDeletes = 0;
        }
        auxdbinfo_finalize(a);
    }
}

// One row of either store layout: where holds a page id in page format and an offset otherwise.
struct Block {
    int64_t seq;
    int64_t where;
    int64_t size;
};

// The blocks of a file in seq order; false after a database failure.
bool blocksOf(auxdbinfo* a, int fileid, std::vector<Block>* out)
{
    // Both queries return their columns in the same order, so a single read loop serves both
    // layouts.
    const char* sql = flat_is_page_format(a->main)
                          ? "SELECT seq,pageid,size FROM auxpage WHERE fileid=? ORDER BY seq;"
                          : "SELECT seq,offset,size FROM auxblock WHERE fileid=? ORDER BY seq;";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(a->db, sql, -1, &s, nullptr) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", "flat_compact", sqlite3_errmsg(a->db));
        return false;
    }
    if (sqlite3_bind_int(s, 1, fileid) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", "flat_compact", sqlite3_errmsg(a->db));
        sqlite3_finalize(s);
        return false;
    }
    while (sqlite3_step(s) == SQLITE_ROW)
        out->push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
    sqlite3_finalize(s);
    return true;
}

// Closes and forgets (from use) the cached records of one generation.
void closeGeneration(dbinfo* m, int generation)
{
    for (int i = 0; i < m->auxCount; ++i)
        if (m->aux[i]->generation == generation)
            auxdbinfo_close(m->aux[i]);
}

}  // namespace

int flat_compact_check(dbinfo* m)
{
    if (!m || m->closed || m->deferred || flat_background_process())
        return 0;
    // Counts still held in the aux records must reach meta first, or the totals read next would
    // miss them.
    flushAllCounters(m);
    const int64_t inserts = meta_select_int2(m, nullptr, "page_inserts");
    const int64_t deletes = meta_select_int2(m, nullptr, "page_deletes");
    // With p = 50, t = 1000 and 4000 inserts, 2001 deletes start a compaction (200100 > 200000)
    // and 2000 do not. The deletes must also exceed t, and a p above 100 switches the check off.
    const int64_t p = m->percentPageDeletes;
    const int64_t t = m->thresholdPageDeletes;
    // 64-bit products: large counters must not wrap into a wrong decision.
    if (p <= 100 && deletes > t && deletes * 100 > inserts * p)
        return flat_compact(m, 1);
    return 0;
}

// Copies every listed file from the stores of generation G into new ones of G + 1 and switches
// over only when all copies succeeded. Until then m->generation and the stored generation still
// name G, so a failure leaves the old stores in use.
int flat_compact(dbinfo* m, int keepOld)
{
    const char* op = "flat_compact";
    if (!m || (m->closed && !dbinfo_reopen(m)) || m->deferred)
        return -1;
    const int G = m->generation;
    // Removes what an earlier run with keepOld left behind; generation 0 has no predecessor.
    if (G - 1 >= 0)
        flat_compact_remove_old(m, G - 1);
    // Stores of G + 1 left by a compaction that failed would refuse the copied rows.
    closeGeneration(m, G + 1);
    flat_compact_remove_old(m, G + 1);
    // Pending counts are written before the two keys are deleted. In the other order they would be
    // added to the fresh totals later.
    flushAllCounters(m);
    meta_delete_key(m, nullptr, "page_inserts");
    meta_delete_key(m, nullptr, "page_deletes");

    const char* sql = dbinfo_slot_sql(DBSLOT_COMPACT_SELECT);
    sqlite3_stmt* s = db_prepare_cached(m->db, &m->stmt[DBSLOT_COMPACT_SELECT], sql);
    if (!s) {
        qztlib_report("%s(): DATABASE ERROR (prepare): %s: %s\n", op, sql, sqlite3_errmsg(m->db));
        return -1;
    }
    std::vector<std::pair<int, int>> files;
    // The list is read completely and the statement released before copying starts, so no query on
    // the main database stays open during the copy.
    while (sqlite3_step(s) == SQLITE_ROW)
        files.emplace_back(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1));
    sqlite3_reset(s);
    dbinfo_release_stmt(m, &m->stmt[DBSLOT_COMPACT_SELECT]);
    if (files.empty())
        return -1;

    const int P = m->pageSize;
    std::vector<unsigned char> buffer(static_cast<size_t>(P));
    auxdbinfo* src = nullptr;
    auxdbinfo* dst = nullptr;
    int previous = -1;
    bool failed = false;
    for (const auto& [A, F] : files) {
        // One pair of stores is open at a time and changes when A changes, so the rows have to
        // arrive grouped by A.
        if (A != previous) {
            auxdbinfo_close(src);
            auxdbinfo_close(dst);
            previous = A;
            src = auxdbinfo_get(m, A, G, 1);
            if (!src) {
                qztlib_report(
                    "%s(): DATABASE ERROR: cannot open auxiliary database at path=%s (auxid=%d, gen=%d)\n",
                    op, m->lib.path, A, G);
                failed = true;
                break;
            }
            dst = auxdbinfo_get(m, A, G + 1, 0);
            if (!dst || dst->readOnly) {
                qztlib_report(
                    "%s(): DATABASE ERROR: cannot open auxiliary database for write at path=%s "
                    "(auxid=%d, gen=%d)\n",
                    op, m->lib.path, A, G + 1);
                failed = true;
                break;
            }
        }
        char* name = auxfile_get_exemptname__fileid(src, F);
        // The stored name "0" stands for no exempt name and is passed on as null.
        const char* exempt = name && std::strcmp(name, "0") != 0 ? name : nullptr;
        // The new store must give the file the same id, because the mainfiles rows are not
        // rewritten and keep pointing at it.
        if (auxfile_insert(dst, F, exempt) != F) {
            qztlib_report(
                "%s(): DATABASE ERROR: cannot insert fileid=%d exemptname=%s into auxiliary database "
                "(path=%s auxid=%d, gen=%d)\n",
                op, F, exempt ? exempt : "(null)", m->lib.path, A, G + 1);
            nopool_free(name);
            failed = true;
            break;
        }
        nopool_free(name);
        std::vector<Block> blocks;
        if (!blocksOf(src, F, &blocks)) {
            failed = true;
            break;
        }
        for (const Block& b : blocks) {
            int n = flat_read_stored_block(src, b.where, static_cast<int>(b.size), buffer.data());
            // The sequence number is carried over, so the blocks keep their order within the file
            // although their place in the store may change.
            if (n < 0 || flat_store_block(dst, F, b.seq, n, buffer.data()) != 1) {
                failed = true;
                break;
            }
        }
        if (failed)
            break;
    }
    if (failed) {
        auxdbinfo_close(src);
        // The new stores are closed through the cache, since dst may already be closed when
        // opening the next src failed. Their files stay on disk until the next run removes
        // generation G + 1.
        closeGeneration(m, G + 1);
        return -1;
    }
    auxdbinfo_close(src);
    auxdbinfo_close(dst);
    m->generation = G + 1;
    meta_delete_key(m, nullptr, "generation");
    meta_insert_int(m, nullptr, "generation", G + 1);
    // The new generation is committed before the old files go. Removing them first could leave a
    // database that names stores which no longer exist.
    dbinfo_commit(m);
    dbinfo_begin(m);
    // With keepOld the files of G remain until the next compaction, for which they are generation
    // G - 1.
    if (!keepOld)
        flat_compact_remove_old(m, G);
    return 0;
}

void flat_compact_remove_old(dbinfo* m, int generation)
{
    if (!m || m->deferred || generation < 0 || !m->lib.path)
        return;
    struct Walk {
        int generation;
        std::vector<std::string> doomed;
    } walk{generation, {}};
    // The walk only collects names; the files are deleted afterwards, so the directory does not
    // change while it is being read.
    dir_for_each(
        m->lib.path,
        [](const char* dir, const char* name, int isDir, void* user) -> int {
            auto* w = static_cast<Walk*>(user);
            int g = -1;
            // The pattern skips letters and underscores, then a number, and reads the one after
            // the next underscore: "_lib3_7" gives 7. A name without that second number, such as
            // "_lib3", yields no conversion and is left alone.
            if (!isDir && std::strstr(name, "_lib") && std::sscanf(name, "%*[a-zA-Z_]%*d_%d", &g) == 1 &&
                g == w->generation)
                w->doomed.push_back(std::string(dir) + "/" + name);
            return 0;
        },
        &walk);
    for (const std::string& path : walk.doomed)
        plat_unlink(path.c_str());
}
