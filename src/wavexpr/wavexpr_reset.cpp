// The one reset of the process-wide state of waveform expressions: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "wavexpr/wavexpr_reset.h"

#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_tree.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"

void wavexpr_reset_state()
{
    pathexpr_reset_scan_pack();
    pathexpr_trace_reset();
    exprEvalStateReset();
    exprParseStateReset();
    exprTreeStateReset();
}
