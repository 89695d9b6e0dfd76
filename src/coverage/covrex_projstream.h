// Covergroup projection during a streaming read. Once installed between the file reader
// and the client's callback, the layer keeps projectable covergroups, their coverpoints,
// crosses, cover instances and bins in a private in-memory side database instead of
// handing them on; at each covergroup end (and at the end of a projection class) it merges
// the instances there and replays the merged covergroups to the client as if they had been
// read from the file. Scope and item records it does not keep go to the client unchanged.
//
// The streaming reader installs the layer when its handle's projection byte is set and a
// covergroup with the projection flag starts: covrexi_projection_install takes the
// reader's callback, user data and flag byte by address and puts its own in their place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/covrex.h"

struct covrexScope;

/// Scope flag of projectable covergroups and of projection classes.
inline constexpr uint32_t COVREX_SCOPE_PROJECTION = 0x20000000;
/// Scope type of classes.
inline constexpr uint64_t COVREX_CLASS_TYPE = 0x800;

/// The layer's state (session lifetime of one read).
struct CovrexProjectionState {
    int32_t depth = 0;                      ///< projection classes open
    covrexT side = nullptr;                 ///< the side database (in memory)
    covrexT reading = nullptr;              ///< the database being read
    covrexScope* classContainer = nullptr;  ///< where covergroups of classes go
    covrexScope* topContainer = nullptr;    ///< where covergroups outside classes go
    uint8_t inClass = 0;                    ///< the current instance has a projection name
    covrexCBFuncT clientCb = nullptr;       ///< the reader's callback before the layer
    void* clientData = nullptr;
    covrexCBFuncT* readerCb = nullptr;  ///< where the reader keeps them
    void** readerData = nullptr;
    uint8_t* flagByte = nullptr;
    uint8_t stopped = 0;    ///< the client asked to stop during a replay
    int32_t passDepth = 0;  ///< scopes open inside a covergroup not projected
    /// Types of the scopes the layer keeps open, innermost last, with their names.
    std::vector<uint64_t> openTypes;
    std::vector<std::string> openNames;
};

/// Installs the layer: makes the state and its side database, saves the reader's callback
/// and user data and puts covrexi_projection_callback and the state in their place, and
/// makes the depth-0 container and "#projected_curr_top#" (returned). NULL (nothing
/// changed) when the side database cannot be made or an argument is missing.
covrexScope* covrexi_projection_install(covrexCBFuncT* readerCb, void** readerData, uint8_t* flagByte);
/// The layer's callback (user data: the state): -1, or -2 when the client asked to stop.
int covrexi_projection_callback(void* state, covrexCBDataT* record);
/// Closes the side database and frees the state.
void covrexi_projection_release(CovrexProjectionState* state);
/// Gives the reader its callback, user data and flag byte back and releases the state;
/// for a read that ends with projection classes still open.
void covrexi_projection_finish(CovrexProjectionState* state);
/// Copies the scope of a scope-start record under parent in the side database, with its
/// attributes; the copy, or NULL.
covrexScope* covrexi_projection_copy_scope(CovrexProjectionState* state, covrexScope* parent,
                                           covrexCBDataT* record, int inClass);
/// The walk callback of a replay (user data: the state): hands the side database's scopes
/// and bins to the client as records of the database being read.
int covrexi_projection_replay(void* state, covrexCBDataT* record);

/// For the file readers, before a record is handed on: when it starts a covergroup with
/// the projection flag, the database is read as a stream and asks for projections
/// (covrexi_apply_projections), a client callback is there and *flagByte is still 0, the
/// layer is installed in front of *cb / *ud and *flagByte set to 1.
void covrexi_projection_reader_check(covrexT db, int reason, covrexObjT obj, covrexCBFuncT* cb, void** ud,
                                     uint8_t* flagByte);
/// For the file readers at the end of a read, however it ends: a layer still installed
/// (a covergroup outside classes, or classes left open by a damaged file) gives the reader
/// its callback, user data and flag byte back and goes.
void covrexi_projection_reader_end(covrexCBFuncT* cb, void** ud);

/// Ends the layer of one read when the reader's scope is left.
struct CovrexProjectionReadEnd {
    covrexCBFuncT* cb;
    void** ud;
    ~CovrexProjectionReadEnd() { covrexi_projection_reader_end(cb, ud); }
};
