// zvx_wprobe FILE FLAGS [STEP ...]: writes a log file through the writer's file layer.
//
// Steps: "put N [R]" copies the next N bytes of standard input into the primary data
// channel as records of R bytes (29 by default, the last one shorter), sending a full
// buffer after any record that leaves the cursor at or past the limit; "time T" sets the
// channel's pending time (delta 0); "flush" flushes every channel; "abandon" exits 0 at
// once without closing. Prints "pid P", then "path PATH" or "create failed" (exit 2),
// and "close R" at the end (exit 0 when R is 0, else 1).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if __has_include("types/time_text.h")
#include "types/time_text.h"
#define PROBE_HAVE_TIME_TEXT 1
#endif

#include "platform/identity.h"
#include "zvx/writer/zvx_wfile.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zvx_wprobe FILE FLAGS [put N [R] | time T | flush | abandon]...\n");
    return 2;
}

bool number(const char* text, long long* out)
{
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool put(ZvxWrtChannel* ch, long long n, long long r)
{
    std::vector<unsigned char> rec(static_cast<size_t>(r));
    while (n > 0) {
        size_t want = static_cast<size_t>(n < r ? n : r);
        size_t got = std::fread(rec.data(), 1, want, stdin);
        if (got != want) {
            std::fprintf(stderr, "zvx_wprobe: standard input ended early\n");
            return false;
        }
        std::memcpy(ch->cursor, rec.data(), got);
        ch->cursor += got;
        ch->flags |= ZVXC_DIRTY;
        if (ch->cursor >= ch->limit)
            ch->flush(ch);
        n -= static_cast<long long>(got);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::signal(SIGXFSZ, SIG_IGN);
#ifdef PROBE_HAVE_TIME_TEXT
    time_set_resolution(6, 0);
#endif
    long long flags = 0;
    if (!number(argv[2], &flags))
        return usage();
    std::printf("pid %d\n", plat_pid());
    std::fflush(stdout);
    ZvxWrtFile* f = zvxiWrtFileNew(argv[1], 6, static_cast<uint32_t>(flags));
    ZvxWrtChannel* ch = f ? zvxiCreateDataChannel(f, static_cast<uint32_t>(flags)) : nullptr;
    if (!ch) {
        std::printf("create failed\n");
        return 2;
    }
    std::printf("path %s\n", f->path);
    std::fflush(stdout);
    for (int i = 3; i < argc; ++i) {
        const char* step = argv[i];
        long long a = 0, b = 29;
        if (std::strcmp(step, "put") == 0) {
            if (i + 1 >= argc || !number(argv[i + 1], &a) || a < 0)
                return usage();
            ++i;
            if (i + 1 < argc && number(argv[i + 1], &b)) {
                ++i;
                if (b < 1 || b > ZVXW_RECORD_SLACK)
                    return usage();
            }
            if (!put(ch, a, b))
                return 2;
        } else if (std::strcmp(step, "time") == 0) {
            if (i + 1 >= argc || !number(argv[i + 1], &a))
                return usage();
            ++i;
            zvxiChannelSetTime(ch, a, 0);
        } else if (std::strcmp(step, "flush") == 0) {
            zvxiFlushChannels(f);
        } else if (std::strcmp(step, "abandon") == 0) {
            std::fflush(stdout);
            std::exit(0);
        } else {
            return usage();
        }
        std::fflush(stdout);
    }
    int r = zvxiWrtFileClose(f);
    std::printf("close %d\n", r);
    return r == 0 ? 0 : 1;
}
