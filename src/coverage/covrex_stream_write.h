// Write streaming: the step that finishes the pending object of a
// write-streaming handle (mode 1 to its file, mode 4 to its callback), the writer's stack
// of open scopes, and the database attributes and file entries written as they come.
#pragma once

#include "coverage/covrex.h"

/// Finishes the pending database record, scope and cover item: 0.
int covrexi_stream_flush_scope(covrexT db);
/// The next finishing step closes the writer's open scope: the bins of a two- or six-bin
/// toggle go out then (all together, as their record holds them).
void covrexi_stream_closing(covrexT db);
/// Drops what the handle's stream kept (at its close).
void covrexi_stream_forget(covrexT db);
/// Removes the top entry of the writer's stack of open scopes.
void covrexi_stream_pop_scope(covrexT db);
/// Mode 1: writes a database-level attribute to the output at once: 0.
int covrexi_stream_write_db_attr(covrexT db, const char* key, const covrexAttrValueT* value);
/// Mode 1: writes an entry of the database's own file table to the output at once: 0.
int covrexi_stream_file_entry(covrexT db, const char* name, const char* workDir, const char* timeStamp,
                              const char* altName);
