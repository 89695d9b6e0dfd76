// Text dumps of path-expression waves, streams and child sets.
#include <cinttypes>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Appends readable dumps of path-expression elements to a dynamic string that the caller
// initialises and frees. The wave dump descends through arrays, records and vector nets to
// elements with a single value, then picks their events out of the stream's shared list by wave
// number. The stream dump climbs to the nearest element with a wave and counts what its stream
// holds, and the child set dump lists the sets kept on one element. The trace forms run the same
// dumps into a local string, and only while tracing is on.
void appendPath(dstr* out, ZvxObj* sym, const char* format)
{
    dstr p;
    dstrInit(&p);
    ObjPathToDStringChecked(sym, &p, 0);
    dstrAppendPrintf(out, format, dstrValue(&p) ? dstrValue(&p) : "");
    dstrFree(&p);
}

bool isVectorNet(const type_desc* type)
{
    // A net of width 1 is excluded and dumped as a scalar.
    return type && pathexpr_effective_kind(type) == TD_NET && type->width > 1;
}

}  // namespace

void print_wave_one_event(const ZvxStreamEvent* ev, const type_desc* type, dstr* out)
{
    if (!ev || !out)
        return;
    std::string value;
    char buf[128];
    // Flag 0x10 wins over 0x4: flags 0x14 print DNE, while 0x4 alone leaves the value column
    // empty.
    const bool hold = (ev->flags & 0x4) && !(ev->flags & 0x10);
    const bool bytesMissing = ev->value.p == nullptr;
    if (ev->flags & 0x10) {
        value = "DNE";
    } else if (hold) {
        value.clear();
    } else {
        // The effective kind is used so that a packed record prints as one bit vector. A null type
        // gives -1 and ends in the default case.
        const int kind = pathexpr_effective_kind(type);
        switch (kind) {
        case TD_SCALAR:
            std::snprintf(buf, sizeof buf, "\"%d\"", static_cast<int32_t>(ev->value.i));
            value = buf;
            break;
        case TD_ENUM:
        case TD_PHYS:
        case TD_TIME: {
            const char* t = valtostr_default(type, ev->value.bytes, 0, 0);
            value = t ? t : "";
            break;
        }
        case TD_FLOAT:
        case TD_REAL:
            std::snprintf(buf, sizeof buf, "%g", ev->value.d);
            value = buf;
            break;
        case TD_ACCESS:
        case TD_REF: {
            // The id is stored as two 32-bit halves, low half first. Going through uint32_t keeps
            // a negative low half from spreading its sign into the high half: the pair -1, 1 gives
            // 0x1ffffffff.
            const uint64_t id = static_cast<uint32_t>(ev->value.pair[0]) |
                                (static_cast<uint64_t>(static_cast<uint32_t>(ev->value.pair[1])) << 32);
            if (id == 0) {
                value = "NULL";
            } else {
                std::snprintf(buf, sizeof buf, "0x%" PRIx64, id);
                value = buf;
            }
            break;
        }
        case TD_REG:
        case TD_BIT:
        case TD_VL_ENUM: {
            // The pointer is followed only when the event owns its bytes; otherwise the value
            // column stays empty.
            if (bytesMissing || !(ev->flags & ZVX_EV_OWNED))
                break;
            const char* t = valtostr_default(type, ev->value.p, 0, 0);
            value = t ? t : "";
            break;
        }
        case TD_NET:
            std::snprintf(buf, sizeof buf, "\"0x%x\"", static_cast<unsigned>(ev->value.i));
            value = buf;
            break;
        case TD_EVENT:
            // The value is itself a time here, and a negative one means that no event happened.
            if (ev->value.i < 0) {
                value = "<no-event>";
            } else {
                char t[TIME_TEXT_SIZE];
                value = std::string("->@") + time_format_default(ev->value.i, 0, t, sizeof t);
            }
            break;
        case TD_VINTERFACE:
        case TD_STRING:
            // A null or unowned string prints as an empty pair of quotes.
            value = std::string("\"") +
                    (ev->value.p && (ev->flags & ZVX_EV_OWNED) ? static_cast<const char*>(ev->value.p) : "") +
                    "\"";
            break;
        default:
            std::snprintf(buf, sizeof buf, "** Unsupported kind in print_wave_one_event: %d",
                          type ? type->kind : -1);
            value = buf;
            break;
        }
    }
    dstrAppendPrintf(out, "  %s %-16s ", pathexpr_time_text(ev->time, ev->delta), value.c_str());
    // Only bits 1 to 4 are shown, so flags 0x15 print as 0x14 and flags 0x1 add no bracket.
    const uint32_t shown = ev->flags & 0x1e;
    if (shown)
        dstrAppendPrintf(out, "[%s]", pathexpr_flags_text(shown));
    dstrAppend(out, "\n");
}

void pathexpr_dump_wave(ZvxObj* element, dstr* out)
{
    if (!element || !out)
        return;
    const type_desc* type = ObjGetTypeDesc(element);
    const int kind = pathexpr_effective_kind(type);
    // These kinds get a heading and their children's dumps, but no event lines of their own. A
    // packed record has the effective kind of a bit vector, so it takes the scalar way below.
    const char* header = kind == TD_ARRAY    ? "Waveform for array: %s\n"
                         : kind == TD_RECORD ? "Waveform for record: %s\n"
                         : isVectorNet(type) ? "Waveform for vector net: %s\n"
                                             : nullptr;
    if (header) {
        appendPath(out, element, header);
        for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next)
            pathexpr_dump_wave(c, out);
        return;
    }
    appendPath(out, element, "Waveform for: %s\n");
    ZvxWave* wave = pathexpr_wave(element);
    ZvxStream* stream = wave ? wave->stream : nullptr;
    dstrAppendPrintf(out, "Scalar, type=%s, wave=%d/%d\n", td_kind_name(type), wave ? wave->number : 0,
                     stream ? stream->waveCount : 0);
    // All waves of a stream share one event list, hence the filter on the wave number. The loop
    // body runs only with a stream, which was taken from wave, so wave is not null there.
    for (const ZvxStreamEvent* e = stream ? stream->events : nullptr; e; e = e->next)
        if (e->wave == wave->number)
            print_wave_one_event(e, wave->type, out);
}

void pathexpr_dump_stream(ZvxObj* element, dstr* out)
{
    if (!out)
        return;
    ZvxWave* wave = nullptr;
    // Aggregates have no wave unless they are a head, so the search goes up through the parents.
    // It ends at the first wave or at the first ancestor that is not a path expression.
    for (ZvxObj* e = element; e && ObjIsPathExpr(e) && !wave; e = e->parent)
        wave = pathexpr_wave(e);
    if (!wave) {
        appendPath(out, element, "No wave can be derived from Specified symbol: %s\n");
        return;
    }
    ZvxObj* head = pathexpr_head_of(element);
    if (head)
        appendPath(out, head, "Stream manager ......: %s\n");
    else
        dstrAppend(out, "Stream manager ......: **Unknown**\n");
    ZvxStream* stream = wave->stream;
    int events = 0;
    // This counts the events of every wave in the stream, not just those of the wave found above.
    for (const ZvxStreamEvent* e = stream ? stream->events : nullptr; e; e = e->next)
        ++events;
    dstrAppendPrintf(out, "Stream wave count ...: %d\n", stream ? stream->waveCount : 0);
    dstrAppendPrintf(out, "Stream event count ..: %d\n", events);
}

void pathexpr_dump_childsets(ZvxObj* element, dstr* out)
{
    PathexprData* d = pathexpr_data(element);
    if (!d || !out)
        return;
    appendPath(out, element, "Childsets for path expr ref: %s\n");
    // Sets come out newest first, because newSet puts each one at the front of the list.
    for (PathexprChildSet* s = d->childSets; s; s = s->next) {
        dstrAppendPrintf(out, "  Childset type [type_id=0x%x, updated=%" PRId64 "+%d]\n",
                         static_cast<unsigned>(s->typeId), s->updatedTime, s->updatedDelta);
        for (ZvxObj* c = s->children; c; c = c->next) {
            dstrAppendPrintf(out, "    %-12s", c->name ? c->name : "");
            PathexprData* cd = pathexpr_data(c);
            // A child with superSet is the "super" link. Only the base class's type id is shown,
            // since the base members are listed under their own set on this same element.
            if (cd && cd->superSet) {
                dstrAppendPrintf(out, "[super type_id=0x%x]", static_cast<unsigned>(cd->superSet->typeId));
            } else {
                ZvxWave* w = pathexpr_wave(c);
                dstrAppendPrintf(out, "[kind=%s, wave=%-4d]", td_kind_name(ObjGetTypeDesc(c)),
                                 w ? w->number : 0);
                if (cd && cd->isStatic)
                    dstrAppend(out, ", static");
            }
            dstrAppend(out, "\n");
        }
    }
    dstrAppend(out, "\n");
}

void pathexpr_trace_wave(ZvxObj* element)
{
    // Tested before anything is built, so a dump costs nothing while tracing is off.
    if (!pathexpr_tracing())
        return;
    dstr d;
    dstrInit(&d);
    pathexpr_dump_wave(element, &d);
    // Passed as an argument so that a percent sign in a path or value is not taken as a format.
    pathexpr_trace("%s", dstrValue(&d) ? dstrValue(&d) : "");
    dstrFree(&d);
}

void pathexpr_trace_childsets(ZvxObj* element)
{
    if (!pathexpr_tracing())
        return;
    dstr d;
    dstrInit(&d);
    pathexpr_dump_childsets(element, &d);
    pathexpr_trace("%s", dstrValue(&d) ? dstrValue(&d) : "");
    dstrFree(&d);
}
