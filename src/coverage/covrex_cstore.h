// Coverstores: a directory with one table-of-contents file (the design hierarchy and the
// structure of the code coverage) and one data file per test (its functional coverage and
// one bit or one compact count per code-coverage count of the table of contents).
//
// This module holds what a handle writing either file keeps beside the records: the MD5
// structure signature that ties a data file to its table of contents, the hit stream with
// its side buffer (spilled to a temporary file beyond 64 MB) that goes into segment 4 at
// close, the split of the records between the two files, and the coverstore names
// ("dir" for dir/merged.mdata, "dir:t1,t2" for dir/t1.data and dir/t2.data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "coverage/covrex.h"

struct covrexScope;

/// Output forms of a handle (db->outputForm).
inline constexpr int COVREX_FORM_SINGLE = 0;
inline constexpr int COVREX_FORM_TOC = 1;
inline constexpr int COVREX_FORM_DATA = 2;

/// Cover types whose presence in the count-type mask puts a data file in count mode.
inline constexpr uint64_t COVREX_CSTORE_COUNT_TYPES = 0xbe0;
/// Name of the merged data file of a coverstore directory.
inline constexpr const char* COVREX_MERGED_DATA = "merged.mdata";

// --- the split of records ---------------------------------------------------------------

/// 1 for a scope whose records belong to data files: the functional-coverage scope types
/// and the INT and REAL toggles.
int covrexi_is_data_scope(covrexT db, const covrexScope* scope);

/// What the record writers do with a scope in forms 1 and 2 (after feeding the
/// signature): write it, leave it and its subtree out, or leave its record out but visit
/// its items and children (a data file looks below for data scopes).
enum class CstoreScopeAction { Write, SkipSubtree, PassThrough };
CstoreScopeAction covrexi_cstore_scope_action(covrexT db, covrexScope* scope);
/// 1 when the items of scope are written into the file of this form.
int covrexi_cstore_items_belong(covrexT db, covrexScope* scope);
/// Clears the written mark of every scope of the database (the start of a new file).
void covrexi_cstore_clear_marks(covrexT db);
/// A coverstore file begins (forms 1 and 2): clears the written marks and starts the
/// signature and the hit stream afresh (a copy-mode signature is kept). Nothing in form 0.
void covrexi_cstore_begin_file(covrexT db);

// --- the signature ----------------------------------------------------------------------

/// Feeds one scope (and in form 2 the counts of two- and six-bin toggles) into the
/// handle's signature. Nothing in coverstore copy mode.
void covrexi_sig_scope(covrexT db, covrexScope* scope);
/// Feeds cover item coverindex of scope (and in form 2 its count).
void covrexi_sig_cover(covrexT db, covrexScope* scope, int coverindex);
/// covrexi_sig_cover for an item at hand (its record and cover type).
void covrexi_cstore_sig_item(covrexT db, covrexScope* scope, void* item, uint64_t type);
/// The 22-character signature text of the handle: the running digest's (finished on the
/// first call), the one read from its file, or NULL when none was started or read.
const char* covrexi_cstore_signature(covrexT db);
/// Copy mode: no digest is computed; the signature written is the one given (the input
/// file's).
void covrexi_set_coverstore_copy(covrexT db, const char* signature);

// --- the hit stream ---------------------------------------------------------------------

/// Appends one count (form 2 only; nothing in other forms or after a failed spill).
void covrexi_hit_record(covrexT db, int64_t count);
/// Appends bytes to the side buffer: 0, or -1 when the handle's hit stream has failed
/// (a spill that could not be written; the bytes are dropped).
int covrexi_side_append(covrexT db, const void* bytes, size_t length);
/// Appends the partly filled byte of bit mode (called before the end of the tree).
void covrexi_hit_finish_bits(covrexT db);
/// At close: writes the spilled bytes, then the side buffer, into segment 4, and releases
/// both. 0, or -1 after message 6827 (segment not begun, a failed write, or a hit stream
/// that lost bytes to a failed spill).
int covrexi_hit_flush(covrexT db);
/// Number of counts recorded (or read from a data file's section).
int64_t covrexi_hit_count(covrexT db);
/// Bit mode of the handle: from its count-type mask while writing, as read otherwise.
int covrexi_hit_bit_mode(covrexT db);

/// Sizes of the side buffer: first capacity and the capacity at which it spills instead
/// of doubling. Tests make them small; 0 restores 1,048,576 and 0x4000000.
void covrexi_cstore_set_buffer_limits(size_t initial, size_t spillAt);
/// Tests: the next spill fails as if the temporary file could not be made.
void covrexi_cstore_fail_next_spill(int fail);

// --- segment 3 --------------------------------------------------------------------------

/// Writes the coverstore fields after the format word (forms 1 and 2): 0.
int covrexi_cstore_write_section(covrexT db);
/// Reads them back into the handle's state (forms 1 and 2): 0, or -1 on damage.
int covrexi_cstore_read_section(covrexT db);

// --- coverstore names -------------------------------------------------------------------

/// Splits a coverstore name: 1 for an existing directory (*dir, no names) or a valid
/// "dir:n1,n2" (*dir and the names), else 0 (*dir still set when a ':' was found).
int covrexi_coverstore_split(const char* name, std::string* dir, std::vector<std::string>* names);
/// The data file a coverstore name stands for when it exists, else "".
std::string covrexi_coverstore_data_path(const char* name);
/// Like covrexi_coverstore_data_path, but finds the file by listing the directory.
std::string covrexi_coverstore_find(const char* name);
/// Whether a directory entry is the data file of a selection (exact: one name, equal).
int covrexi_coverstore_match(const char* entry, const std::vector<std::string>& names, int exact);
/// The coverstore name of a data file path (d/t1.data -> d:t1, d/merged.mdata -> d);
/// other paths unchanged.
std::string covrexi_coverstore_name(const char* path);
/// Whether the file's third line is the table-of-contents / data-file magic line.
int covrexi_is_toc_file(const char* path);
int covrexi_is_data_file(const char* path);

// --- wiring -----------------------------------------------------------------------------

/// Releases the coverstore state of a handle being freed.
void covrexi_coverstore_free(covrexT db);

// --- reading a data file's hits ---------------------------------------------------------

/// The coverstore fields of a data file and its hit stream as stored.
struct covrexHitStream {
    std::string signature;  ///< "" when the file has none
    int64_t counts = 0;     ///< number of counts recorded
    int bitMode = 0;
    uint64_t mask = 0;            ///< the count-type mask
    std::vector<uint8_t> bits;    ///< bit mode: ceil(counts / 8) bytes
    std::vector<int32_t> values;  ///< count mode: one value per count
};
/// Reads segment 3's coverstore fields of the data file open in db (db->coverstore state)
/// and the hit stream from the file at path. 0; -1 when segment 4 cannot be begun
/// (*segmentCode the segment layer's code) or is shorter than its counts say.
int covrexi_cstore_read_hits(covrexT db, const char* path, covrexHitStream* out, int* segmentCode);
/// The same, but in count mode each count goes to eachCount(position, count) as it is read
/// instead of into out->values (a merge adds them up without holding a second array).
/// With masks and maskBytes > 0, the per-test vectors that a merged data file stores after
/// its counts (one byte 1, then maskBytes bytes per count) are read into *masks (left empty
/// when the file has none); -2 when it announces them but they are cut short.
int covrexi_cstore_read_hits_each(covrexT db, const char* path, covrexHitStream* out, int* segmentCode,
                                  const std::function<void(int64_t, int32_t)>& eachCount,
                                  int64_t maskBytes = 0, std::vector<uint8_t>* masks = nullptr);
/// The signature text the handle read from its file (or computed), or NULL.
const char* covrexi_cstore_file_signature(covrexT db);

// --- merged hits ------------------------------------------------------------------------

/// The merged hit stream a coverstore merge leaves on its output when the output is to be
/// written as a data file itself.
struct covrexMergedHits {
    std::string signature;  ///< written as the file's signature (no digest computed)
    int64_t counts = 0;
    int bitMode = 0;
    uint64_t mask = 0;
    std::vector<uint8_t> bits;       ///< bit mode
    std::vector<uint32_t> values;    ///< count mode
    std::vector<uint8_t> testMasks;  ///< counts x maskBytes, empty without per-test bits
    size_t maskBytes = 0;
};
/// Attaches the merged hits to out: its data-file saves write them into segment 4 (and
/// their counts, mode and mask into segment 3) instead of a hit stream of their own.
void covrexi_cstore_attach_merged(covrexT out, covrexMergedHits merged);
/// Writes the attached merged hits into segment 4 (begun by the caller): the bits or the
/// compact counts, one byte (1 with per-test masks), then the masks. 0, or -1 after 6827.
int covrexi_cs_write_hits(covrexT db);
