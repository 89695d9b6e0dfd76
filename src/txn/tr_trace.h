// The trace of the transaction engine's operations and of the write calls: with
// QZT_TR_DBG_TRACE a line of 80 "-" first; with QZT_TR_DBG_TRACE or QZT_TR_DBG_TRACE_API
// "NAME for \"\" {" on entry (one level deeper) and "}" on leaving.
#pragma once

#include <string>

#include "types/tr_debug.h"

class TrTrace {
public:
    explicit TrTrace(const char* name)
    {
        if (tr_dbg_trace_on())
            tr_dbg_printf("%s\n", std::string(80, '-').c_str());
        on_ = tr_dbg_trace_on() || tr_dbg_trace_api_on();
        if (on_) {
            tr_dbg_printf("%s for \"%s\" {\n", name, "");
            tr_dbg_indent_push();
        }
    }
    ~TrTrace()
    {
        if (on_) {
            tr_dbg_indent_pop();
            tr_dbg_printf("}\n");
        }
    }
    TrTrace(const TrTrace&) = delete;
    TrTrace& operator=(const TrTrace&) = delete;

private:
    bool on_ = false;
};
