/*
 * Turns each scan callback into a text record and decides whether the scan goes on.
 */
#include "covrex_nav_support.h"

namespace covtest {

int Recorder::callback(void* userdata, covrexCBDataT* data)
{
    auto* r = static_cast<Recorder*>(userdata);
    std::string text = std::to_string(data->reason) + ":";
    auto* s = static_cast<covrexScope*>(data->obj);
    if (data->reason == COVREX_REASON_CVBIN) {
        const char* name = covrexi_cover_item_name(data->db, s, data->coverindex);
        text += std::string(s->name) + "/" + (name ? name : "?");
    } else {
        text += s && s->name ? s->name : "?";
    }
    r->seen.push_back(text);
    // The record is stored before this test, so stopAfter 0 stops on the first call with one entry
    // kept.
    if (r->stopAfter >= 0 && static_cast<int>(r->seen.size()) > r->stopAfter)
        return COVREX_SCAN_STOP;
    return COVREX_SCAN_CONTINUE;
}

}  // namespace covtest
