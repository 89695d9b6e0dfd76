// Merging the data files of a coverstore: the functional coverage of each data file goes
// through the streaming merge like any input; its code-coverage hits (a bare stream of
// bits or counts) are accumulated per count and applied to the items of the table of
// contents when it is replayed at the end. A data file whose structure signature differs
// from the table of contents' keeps only its functional coverage (message 6877).
//
// The calls run in one order: covrexi_cs_merge_new, covrexi_cs_merge_more for each data
// file, covrexi_cs_merge_finish, then the output is saved (or, after a final finish,
// saved as a data file that carries the merged hit stream).
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct MergeLevel;
struct MsgCatalogEntry;
struct covrexCoverstoreMerge;

/// A merge state for out; the table of contents' signature is read when tocPath is given.
/// NULL when the table of contents cannot be read (reported).
covrexCoverstoreMerge* covrexi_cs_merge_new(covrexT out, const char* tocPath, int ignoredusig,
                                            int mergedesigndiffs, MergeLevel* level, covrexObjT historyNode);
/// Merges one data file: 0, or -1 when it could not be read (reported).
int covrexi_cs_merge_file(covrexCoverstoreMerge* state, const char* path);
/// covrexi_cs_merge_file with the per-input resets of the merge engine around it.
int covrexi_cs_merge_more(covrexCoverstoreMerge* state, const char* path);
/// Replays the table of contents with the accumulated hits: 0, or -1. final: the output
/// becomes a data file carrying the merged hit stream (save it in the data form).
int covrexi_cs_merge_finish(covrexCoverstoreMerge* state, int final, int select);
/// Releases the state (NULL allowed); a state attached to its output by a final finish is
/// released with the output.
void covrexi_cs_merge_free(covrexCoverstoreMerge* state);
/// A streaming read of path through cb: 0 when read; 6809 and -1 for a null path.
int covrexi_cs_read_file(const char* path, covrexCBFuncT cb, void* userdata);
/// An ordinary database at outPath from a table of contents and one data file: 0 or -1.
int covrexi_coverstore_to_db(const char* outPath, const char* dataPath, const char* tocPath);

/// The catalog entry of message number copied into one static record (overwritten by the
/// next call), or NULL when the catalog has no such entry or its first flag bit is set.
const MsgCatalogEntry* covrexi_msg_entry(int number);

/// Block entries the merge added straight to their output bins so far (the fast path).
int64_t covrexi_cs_merge_fast_entries(const covrexCoverstoreMerge* state);
