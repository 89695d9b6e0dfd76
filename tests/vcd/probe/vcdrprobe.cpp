// Test driver of the VCD reader: prints one line per callback, then the result.
//
//   vcdrprobe [-nocase] [-strict] [-fail NAME] [-stop NAME] [-q] FILE   ("-": standard input)
//
// Reads leniently unless -strict; answers 2 (-fail) or 3 (-stop) for the first callback
// of that kind (full name or without the VCDR_CB_ prefix); -q prints only counts.
#include "vcd/vcdr.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Holds the command line's choices and the running state that the callback reaches through its
// client pointer. The main function fills it, registers the callback and starts one read; each
// callback then prints a line or, in quiet mode, bumps a count, and may answer with a failure or
// stop code. Counts, result, file kind and error text are printed once the read returns, so they
// follow the callback lines.
struct Options {
    std::string fail, stop;
    bool quiet = false;
    bool failDone = false, stopDone = false;
    std::map<std::string, long> counts;
};

bool nameMatches(const std::string& want, const char* name)
{
    if (want.empty())
        return false;
    if (want == name)
        return true;
    // The prefix is compared first, so stepping 8 characters on stays inside the name: "VAR"
    // matches "VCDR_CB_VAR".
    return std::strncmp(name, "VCDR_CB_", 8) == 0 && want == name + 8;
}

const char* str(const char* s) { return s ? s : "(null)"; }

int callback(int kind, VcdrCbData* d, void* client)
{
    auto* o = static_cast<Options*>(client);
    const char* name = vcdrCallbackKindName(kind);
    // Quiet mode skips the printing but still reaches the -fail and -stop checks below.
    if (o->quiet) {
        ++o->counts[name];
    } else {
        std::string line = name;
        char buf[256];
        switch (kind) {
        case VCDR_CB_COMMENT:
        case VCDR_CB_DATE:
        case VCDR_CB_VERSION:
            line += " " + std::to_string(d->text.count);
            for (intptr_t i = 0; i < d->text.count; ++i)
                line += std::string(" ") + d->text.words[i];
            break;
        case VCDR_CB_SCOPE:
            std::snprintf(buf, sizeof buf, " %d ", static_cast<int>(d->scope.kind));
            line += buf + std::string(str(d->scope.name)) + " " + std::to_string(d->scope.flag);
            break;
        case VCDR_CB_TIME: {
            // Both halves pass through uint32_t so a low half with its top bit set isn't
            // sign-extended over the high one: high 1 and low -1 give 8589934591.
            uint64_t t = (static_cast<uint64_t>(static_cast<uint32_t>(d->time.high)) << 32) |
                         static_cast<uint32_t>(d->time.low);
            line += " " + std::to_string(static_cast<int64_t>(t));
            break;
        }
        case VCDR_CB_TIME_SCALE:
            line += " " + std::to_string(d->timescale.multiplier) + " " + std::to_string(d->timescale.unit);
            break;
        case VCDR_CB_VAR:
            line += " " + std::to_string(d->var.kind) + " " + str(d->var.code) + " " + str(d->var.name) +
                    " " + std::to_string(d->var.size) + " " + std::to_string(d->var.line) + " " +
                    std::to_string(d->var.flags) + " " + std::to_string(d->var.left) + " " +
                    std::to_string(d->var.right);
            break;
        case VCDR_CB_SCALAR:
            line += std::string(" ") + str(d->scalar.code) + " " + static_cast<char>(d->scalar.value & 0xFF);
            break;
        case VCDR_CB_VECTOR:
            line += std::string(" ") + str(d->vector.code) + " " + str(d->vector.value);
            break;
        case VCDR_CB_PORT:
            line += std::string(" ") + str(d->port.code) + " " + str(d->port.value) + " " +
                    str(d->port.strength0) + " " + str(d->port.strength1);
            break;
        case VCDR_CB_END_COMMAND: line += " " + std::to_string(d->endCommand.kind); break;
        case VCDR_CB_ERROR: line += std::string(" ") + vcdrErrorName(vcdrGetErrorCode()); break;
        default: break;
        }
        // Written by length, since a scalar value of 0 puts a NUL in the line that would cut it
        // short as a C string.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    // Each answer is given once. If -fail and -stop name the same kind, its first callback answers
    // 2 and its second 3.
    if (!o->failDone && nameMatches(o->fail, name)) {
        o->failDone = true;
        return 2;
    }
    if (!o->stopDone && nameMatches(o->stop, name)) {
        o->stopDone = true;
        return 3;
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: vcdrprobe [-nocase] [-strict] [-fail NAME] [-stop NAME] [-q] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    bool noCase = false, strict = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A -fail or -stop without a following name, a second file or an unknown option falls
        // through to the usage text. A lone "-" counts as a file.
        if (a == "-nocase")
            noCase = true;
        else if (a == "-strict")
            strict = true;
        else if (a == "-q")
            o.quiet = true;
        else if ((a == "-fail" || a == "-stop") && i + 1 < argc)
            (a == "-fail" ? o.fail : o.stop) = argv[++i];
        else if (!file && (a == "-" || a[0] != '-'))
            file = argv[i];
        else
            return usage();
    }
    if (!file)
        return usage();
    vcdrRegisterCB(callback, &o);
    // A null path selects standard input.
    int r = vcdrFileRead(std::strcmp(file, "-") == 0 ? nullptr : file, noCase, strict ? 0 : 1);
    // Empty unless -q was given; the map yields the kinds sorted by name.
    for (const auto& [name, n] : o.counts)
        std::printf("count %s %ld\n", name.c_str(), n);
    std::printf("result %d %s\n", r, vcdrErrorName(r));
    std::printf("kind %d\n", vcdrGetFileKind());
    if (const char* t = vcdrGetErrorText()) {
        std::string s;
        // Newlines become a visible \n so the error text stays on one output line.
        for (const char* p = t; *p; ++p)
            s += *p == '\n' ? std::string("\\n") : std::string(1, *p);
        std::printf("text %s\n", s.c_str());
    }
    // A failed read also exits with 0; its code is in the "result" line, while bad usage exits
    // with 2.
    return 0;
}
