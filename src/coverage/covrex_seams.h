// The start-up of the coverage library: what its own parts fill in the tables that other
// parts of it still reach through a seam.
//
// The library calls covrexi_coverage_install itself as the process starts (from
// covrex_handle.cpp), so no program has to; the library's reset (coverage_reset_state)
// calls it again after emptying them.
// The core calls its file layer (the database file stream, the readers, the writers of a
// whole file, of its records and of its history section) directly: coverage/
// covrex_file.h, covrex_text_io.h, covrex_token_io.h, covrex_stream_write.h; change
// tracking is a switch of covrex_changes.h.
//
// What the install fills, and its fillers:
//   the merge engine's table (coverage/covrex_rollup.h)   covrexi_merge_parts_register
//   the quoted-text slots (coverage/covrex_attr_text.h)   covrexi_file_drivers_register
//                                                          (covrex_text_io.cpp)
#pragma once

/// Fills the merge engine's table and the quoted-text slots with the library's own parts.
void covrexi_coverage_install();
