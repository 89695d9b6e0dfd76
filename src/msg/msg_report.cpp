// The reporter and the dispatcher seam that the message system fills at start-up.
#include "msg/msg_report.h"

#include <cstdio>
#include <string>

#include "msg/msg_catalog.h"

namespace {

// Every report takes one path: msgReport packs its variable arguments into a va_list and hands
// them, with the address of its own origin copy, to the function msgGetDispatcher returns. While
// g_dispatcher is null that is msgFallbackDispatch, which rewrites the catalog format through
// printfFormat and prints it directly.
msg_dispatch_fn g_dispatcher = nullptr;

// Turns the catalog's own conversions into printf ones: "%F" a text, "%L" a line number,
// "%I64" the 64-bit length.
std::string printfFormat(const char* src)
{
    std::string out;
    for (const char* p = src; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        out += '%';
        const char* q = p + 1;
        // Both percent signs are consumed together, so "%%F" stays a literal percent and an F
        // instead of becoming a text conversion.
        if (*q == '%') {
            out += '%';
            p = q;
            continue;
        }
        while (*q && std::string_view("-+ #0123456789.*").find(*q) != std::string_view::npos)
            out += *q++;
        // Flags, width and precision are already copied here, so "%-8I64d" becomes "%-8lld".
        if (q[0] == 'I' && q[1] == '6' && q[2] == '4') {
            out += "ll";
            q += 3;
        }
        if (*q == 'F')
            out += 's';
        else if (*q == 'L')
            out += 'd';
        else if (*q)
            out += *q;
        else
            break;
        // The loop's own increment steps past this character; in "%ld" the "l" ends the conversion
        // here and the "d" follows as ordinary text.
        p = q;
    }
    return out;
}

}  // namespace

void msgSetDispatcher(msg_dispatch_fn dispatcher) { g_dispatcher = dispatcher; }

msg_dispatch_fn msgGetDispatcher() { return g_dispatcher ? g_dispatcher : msgFallbackDispatch; }

int msgReport(MsgOrigin origin, int number, uint32_t flags, ...)
{
    va_list args;
    va_start(args, flags);
    int result = msgGetDispatcher()(&origin, number, flags, args);
    va_end(args);
    return result;
}

int msgFallbackDispatch(const MsgOrigin* origin, int number, uint32_t, va_list args)
{
    // A report can arrive before anything has loaded the catalog.
    if (!msgCatalogIsLoaded())
        msgCatalogLoad(0);
    MsgCatalogEntry* entry = msgCatalogGet(number);
    FILE* out = msgOriginStream(origin);
    if (!out)
        out = stderr;
    if (!entry) {
        std::fprintf(out, "Unknown message number: %d.\n", number);
        return -1;
    }
    std::string format = printfFormat(entry->src);
    std::vfprintf(out, format.c_str(), args);
    std::fflush(out);
    return entry->level;
}
