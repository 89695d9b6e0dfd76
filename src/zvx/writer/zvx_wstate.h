// What the public writer calls keep per writer file beside the file layer's record: the
// file's type table and root region. Internal to the writer.
#pragma once

#include <memory>
#include <vector>

#include "types/td_intern.h"
#include "zvx/writer/zvx_wfile.h"

struct ZvxObj;

struct ZvxWrtCallState {
    td_type_table* types = nullptr;
    ZvxObj* root = nullptr;
    /// Value buffers, value pairs and logging masks of the file's symbols.
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    /// Descriptors made outside the type table that the file's symbols use.
    std::vector<type_desc*> kept;
};

/// The state of a file, made on first use; NULL for a NULL file.
ZvxWrtCallState* zvxiCallState(ZvxWrtFile* fp);
/// Releases a file's state (its type table and kept descriptors included).
void zvxiCallStateDrop(ZvxWrtFile* fp);
/// The file takes td (made with zvxAlloc, as td_table_free_type releases it) and releases
/// it when it closes, after the last write that may read it. False without a file state
/// (td is then not taken).
bool zvxiKeepType(ZvxWrtFile* fp, type_desc* td);
/// A Verilog enumeration's base type; any other type itself.
type_desc* zvxiBaseType(const type_desc* td);
