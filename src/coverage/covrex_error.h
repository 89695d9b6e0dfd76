// Error reporting of the coverage interface: the registered handler, the gate every
// failed check passes, the bridge that turns one formatted catalog message into the
// error record, and the names of database objects inside messages.
//
// A report site writes
//     if (covrexi_error_handler_active()) {
//         msgReport6873(covrexi_origin(), 0, name, covrexi_object_name(&parentRef));
//         covrexi_error_report_done();
//     }
// or, shorter, COVREX_REPORT(6873, name, parentName). Without a registered handler
// nothing is reported. Each report pushes the bridge once and consumes it with exactly
// one message; covrexi_error_report_done pops a bridge that no message reached (a
// number the catalog lacks), so that it cannot swallow an unrelated later message.
#pragma once

#include "coverage/covrex.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"

/// 0 without a registered handler; else pushes the bridge and answers 1.
int covrexi_error_handler_active();
/// Pops the bridge when no message consumed it.
void covrexi_error_report_done();
/// An origin of kind 0 (no source position).
MsgOrigin covrexi_origin();

#define COVREX_REPORT(number, ...)                                             \
    do {                                                                       \
        if (covrexi_error_handler_active()) {                                  \
            msgReport##number(covrexi_origin(), 0 __VA_OPT__(, ) __VA_ARGS__); \
            covrexi_error_report_done();                                       \
        }                                                                      \
    } while (0)

/// The bridge output handler (on the message system's handler stack).
struct MsgRecord;
int covrexi_error_output_handler(MsgRecord* record);
/// Fills the static error record from a formatted message record.
void covrexi_fill_error_info(MsgRecord* record);
/// The static error record (last report).
covrexErrorT* covrexi_error_record();

// --- object references for messages ---
void covrexi_init_src_info(covrexCBDataT* ref);
void covrexi_init_du_cbdata(covrexCBDataT* ref, covrexT db, covrexObjT obj);
void covrexi_init_test_cbdata(covrexCBDataT* ref, covrexT db, covrexObjT obj);
void covrexi_init_scope_cbdata(covrexCBDataT* ref, covrexT db, covrexObjT scope, int index);
/// Reason 0: ""; 1: the scope's name; 2: the test record's name; 3: the name of the
/// cover item, or "<no name>"; other reasons: NULL.
const char* covrexi_object_name(const covrexCBDataT* ref);

/// Back to no handler, bridge off, empty record. Tests.
void covrexi_reset_error_state();
