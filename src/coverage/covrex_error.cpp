// Error reporting of the coverage interface.
#include "coverage/covrex_error.h"

#include <cstdarg>

#include "base/dstr.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

// Keeps the registered error callback and turns a formatted catalog message into the record that
// callback receives. covrexi_error_handler_active pushes a bridge onto the message system's
// handler stack, and the next message reaches covrexi_error_output_handler, which pops the bridge,
// fills the record and passes it on. covrexi_error_report_done must follow each report, to remove
// a bridge still waiting. All of this works on one static state, so each report overwrites the
// record and text of the one before.
struct ErrorState {
    covrexErrorHandler handler = nullptr;
    void* userdata = nullptr;
    bool active = false;  // the bridge is pushed and waits for its message
    bool textReady = false;
    dstr text;  // the formatted text of the last report
    covrexErrorT record{};
};

ErrorState& state()
{
    static ErrorState s;
    return s;
}

void onPush(msg_handler_fn, void*, msg_on_pop_fn) { state().active = true; }

void onPop() { state().active = false; }

dstr* textBuffer()
{
    ErrorState& s = state();
    // The buffer is initialised once, on first use; later reports only clear it.
    if (!s.textReady) {
        dstrInit(&s.text);
        s.textReady = true;
    }
    return &s.text;
}

}  // namespace

extern "C" {

void covrex_RegisterErrorHandler(covrexErrorHandler handler, void* userdata)
{
    state().handler = handler;
    state().userdata = userdata;
}

void ucis_RegisterErrorHandler(covrexErrorHandler handler, void* userdata)
{
    covrex_RegisterErrorHandler(handler, userdata);
}

void covrex_GetErrorHandler(covrexErrorHandler* handler, void** userdata)
{
    if (handler)
        *handler = state().handler;
    if (userdata)
        *userdata = state().userdata;
}

covrexT ucis_ReadXmlInterchange(const char*, void*)
{
    COVREX_REPORT(6875);
    return nullptr;
}

int ucis_WriteXmlInterchange(covrexT, const char*, void*)
{
    COVREX_REPORT(6875);
    return -1;
}

}  // extern "C"

MsgOrigin covrexi_origin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

int covrexi_error_handler_active()
{
    // Without a handler nothing is pushed, and the 0 makes COVREX_REPORT skip building the
    // message.
    if (!state().handler)
        return 0;
    if (!msgIsInitialized())
        msgInitialize();
    msgPushHandler(covrexi_error_output_handler, onPush, onPop);
    return 1;
}

void covrexi_error_report_done()
{
    if (state().active)
        msgPopHandler();
}

covrexErrorT* covrexi_error_record() { return &state().record; }

void covrexi_fill_error_info(MsgRecord* record)
{
    ErrorState& s = state();
    dstr* text = textBuffer();
    dstrClear(text);
    MsgCatalogEntry* entry = record->entry;
    s.record.msgno = entry ? entry->id : 0;
    int level = entry ? entry->defaultLevel : 3;
    // Catalog level 1 becomes severity 0, level 2 becomes 1, and any other level becomes 2. A
    // record without an entry takes level 3 above, so it reports number 0 with severity 2.
    s.record.severity = level == 1 ? 0 : (level == 2 ? 1 : 2);
    if (entry && entry->src && record->hasArgs) {
        va_list args;
        // Formatting consumes a va_list, so it works on a copy; the print path still hands the
        // same record to the next handler afterwards.
        va_copy(args, record->args);
        dstrVPrintf(text, entry->src, args);
        va_end(args);
    }
    dstrTrim(text, 2);
    s.record.msgstr = dstrValue(text);
}

int covrexi_error_output_handler(MsgRecord* record)
{
    if (!record)
        return 0;
    ErrorState& s = state();
    if (!s.active)
        return msgCallNextHandler(record);
    // Popping first clears the active flag, so a report made inside the callback pushes its own
    // bridge, and covrexi_error_report_done later finds nothing to pop.
    msgPopHandler();
    covrexi_fill_error_info(record);
    // A record with no entry, format or arguments leaves the text empty and is dropped here,
    // neither printed nor passed to the callback.
    if (!s.record.msgstr || !*s.record.msgstr)
        return 0;
    // This value is a marker that is compared, not called. In this mode userdata, when set, is the
    // address of a covrexErrorT pointer that receives the static record.
    if (s.handler == COVREX_ERROR_HANDLER_PRINT) {
        int result = msgCallNextHandler(record);
        if (s.userdata)
            *static_cast<covrexErrorT**>(s.userdata) = &s.record;
        return result;
    }
    if (s.handler)
        s.handler(s.userdata, &s.record);
    return 0;
}

void covrexi_init_src_info(covrexCBDataT* ref) { *ref = covrexCBDataT{0, nullptr, nullptr, -1}; }

void covrexi_init_du_cbdata(covrexCBDataT* ref, covrexT db, covrexObjT obj)
{
    *ref = covrexCBDataT{COVREX_REASON_DU, db, obj, -1};
}

void covrexi_init_test_cbdata(covrexCBDataT* ref, covrexT db, covrexObjT obj)
{
    *ref = covrexCBDataT{COVREX_REASON_TEST, db, obj, -1};
}

void covrexi_init_scope_cbdata(covrexCBDataT* ref, covrexT db, covrexObjT scope, int index)
{
    *ref = covrexCBDataT{COVREX_REASON_SCOPE, db, scope, index};
}

const char* covrexi_object_name(const covrexCBDataT* ref)
{
    if (!ref)
        return nullptr;
    switch (ref->reason) {
    case 0: return "";
    case COVREX_REASON_DU: {
        auto* scope = static_cast<covrexScope*>(ref->obj);
        return scope ? scope->name : nullptr;
    }
    case COVREX_REASON_TEST: return covrexi_history_name(ref->obj);
    case COVREX_REASON_SCOPE: {
        auto* scope = static_cast<covrexScope*>(ref->obj);
        const char* name = covrexi_cover_item_name(ref->db, scope, ref->coverindex);
        return name ? name : "<no name>";
    }
    default: return nullptr;
    }
}

void covrexi_reset_error_state()
{
    ErrorState& s = state();
    // The pop must come before the flag is cleared below, or the bridge would stay on the stack.
    if (s.active)
        msgPopHandler();
    s.handler = nullptr;
    s.userdata = nullptr;
    s.active = false;
    s.record = covrexErrorT{};
    if (s.textReady)
        dstrClear(&s.text);
}
