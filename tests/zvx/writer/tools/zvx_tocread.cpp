// zvx_tocread FILE: opens a ZVX file with the container reader and prints the regions and
// objects of its table of contents as a tree, then the type table and the source files.
//
// The region token (8) is read here, from the operand layouts of the reader's loader (file
// version 172), through the loader's bounded primitives; types and source files go
// through the loader's own readers. A layout the writer gets wrong puts the stream out of
// step and the open fails. Exit 0 only when the file opened.
#include "types/type_desc.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_toc.h"
#include "zvx/format/zvx_toc_tokens.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Nesting level of the region being read, shared by readRegion and innerToken, which call each
// other; it sets the indentation.
int g_depth = 0;

std::string pad() { return std::string(static_cast<size_t>(g_depth) * 2, ' '); }

bool text(ZvxFile* f, std::string& out)
{
    // The loader allocates the text and its own free function must release it; a null text reads
    // as empty.
    char* t = nullptr;
    if (!zvxiTocText(f, &t))
        return false;
    out = t ? t : "";
    zvxiLoaderFree(t);
    return true;
}

bool i32(ZvxFile* f, int32_t& v) { return zvxiTocI32(f, &v); }

bool u8(ZvxFile* f, int& v)
{
    uint8_t b = 0;
    if (!zvxiTocByte(f, &b))
        return false;
    v = b;
    return true;
}

// Reads a count, that many file ids and then six more numbers. A count of 0 ends the block at
// once, and reading the six numbers then would put the stream out of step.
bool sourceInfo(ZvxFile* f, std::string& out)
{
    int32_t n = 0;
    if (!i32(f, n))
        return false;
    out += " files " + std::to_string(n);
    if (n == 0)
        return true;
    // Refuses a damaged count before it can drive a very long loop.
    if (n < 0 || n > 100000)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t id = 0;
        if (!i32(f, id))
            return false;
        out += " " + std::to_string(id);
    }
    out += " du";
    for (int i = 0; i < 6; ++i) {
        int32_t v = 0;
        if (!i32(f, v))
            return false;
        out += " " + std::to_string(v);
    }
    return true;
}

bool lineInfo(ZvxFile* f, std::string& out)
{
    int32_t a = 0, b = 0;
    if (!i32(f, a) || !i32(f, b))
        return false;
    out += " pos " + std::to_string(a) + " " + std::to_string(b);
    return true;
}

bool texts(ZvxFile* f, int n, std::string& out)
{
    out += " texts";
    for (int i = 0; i < n; ++i) {
        std::string t;
        if (!text(f, t))
            return false;
        out += " '" + t + "'";
    }
    return true;
}

// The entries are read and dropped, since they must be consumed to reach the next token; only a
// nonzero count is shown.
bool extraList(ZvxFile* f, std::string& out)
{
    int32_t k = 0;
    if (!i32(f, k) || k < 0 || k > 1000000)
        return false;
    for (int32_t i = 0; i < k; ++i) {
        int32_t v = 0;
        if (!i32(f, v))
            return false;
    }
    if (k)
        out += " extra " + std::to_string(k);
    return true;
}

// name, serial, then the common middle part of 10/16/23.
bool nameSerial(ZvxFile* f, std::string& out)
{
    std::string name;
    int32_t serial = 0;
    if (!text(f, name) || !i32(f, serial))
        return false;
    out += " " + name + " serial " + std::to_string(serial);
    return true;
}

bool modeFlagsPos(ZvxFile* f, std::string& out)
{
    int mode = 0, flags = 0;
    if (!u8(f, mode) || !u8(f, flags))
        return false;
    out += " dir " + std::to_string(mode) + " flags " + std::to_string(flags);
    return lineInfo(f, out);
}

bool channelAn(ZvxFile* f, std::string& out)
{
    int32_t ch = 0, an = 0;
    if (!i32(f, ch) || !i32(f, an))
        return false;
    out += " ch " + std::to_string(ch) + " an " + std::to_string(an);
    return true;
}

bool typeNumber(ZvxFile* f, std::string& out)
{
    int32_t t = 0;
    if (!i32(f, t))
        return false;
    out += " type " + std::to_string(t);
    return true;
}

// Declared ahead because regions nest: innerToken calls it for token 8.
int readRegion(ZvxFile* f);

// One inner token; 1 for the end of the region, 0 to go on, -1 on a failure.
int innerToken(ZvxFile* f, int token)
{
    // The line is collected here and printed only after every operand was read, so an object that
    // fails midway leaves no half line. The && chains follow the operand order in the file and
    // must not be rearranged; values held in locals are added to the text afterwards.
    std::string line = pad();
    bool ok = true;
    switch (token) {
    case 9: return 1;
    case 8: return readRegion(f) == 0 ? 0 : -1;
    case 10:
    case 64: {
        line += token == 10 ? "signal" : "sc";
        int32_t ch = 0, v = 0;
        // The sign of v selects what follows. A positive v is followed by one number, so 4 and
        // then 10 print as "4x10"; a negative one by -v separate numbers, so -3 reads three; zero
        // by none.
        ok = nameSerial(f, line) && i32(f, ch) && typeNumber(f, line) && modeFlagsPos(f, line) && i32(f, v);
        line += " ch " + std::to_string(ch) + " ans";
        if (ok && v > 0) {
            int32_t an = 0;
            ok = i32(f, an);
            line += " " + std::to_string(v) + "x" + std::to_string(an);
        } else if (ok && v < 0) {
            for (int32_t i = 0; ok && i < -v; ++i) {
                int32_t an = 0;
                ok = i32(f, an);
                line += " " + std::to_string(an);
            }
        }
        ok = ok && extraList(f, line);
        break;
    }
    case 16: {
        line += "alias";
        int32_t ch = 0, an = 0;
        // Unlike a signal, an alias has exactly one number here, with no count before it.
        ok = nameSerial(f, line) && i32(f, ch) && typeNumber(f, line) && modeFlagsPos(f, line) && i32(f, an);
        line += " ch " + std::to_string(ch) + " of " + std::to_string(an);
        ok = ok && extraList(f, line);
        break;
    }
    case 23: {
        line += "net";
        int32_t n = 0, ch = 0;
        // Here the type comes straight after the serial, and the channel follows the count instead
        // of preceding the type.
        ok = nameSerial(f, line) && typeNumber(f, line) && modeFlagsPos(f, line) && i32(f, n) && i32(f, ch);
        line += " ch " + std::to_string(ch) + " ans";
        for (int32_t i = 0; ok && i < n; ++i) {
            int32_t an = 0;
            ok = i32(f, an);
            line += " " + std::to_string(an);
        }
        ok = ok && extraList(f, line);
        break;
    }
    case 24:
    case 72:
    case 51:
        line += token == 51 ? "classref" : "var";
        ok = channelAn(f, line) && nameSerial(f, line) && typeNumber(f, line) && modeFlagsPos(f, line);
        break;
    case 25: {
        line += "event";
        int flags = 0;
        // An event has no type number, and its flags byte stands directly before the position.
        ok = channelAn(f, line) && nameSerial(f, line) && u8(f, flags) && lineInfo(f, line);
        line += " flags " + std::to_string(flags);
        break;
    }
    case 26: {
        line += "variable";
        int32_t n = 0, kind = 0;
        int flags = 0;
        ok = channelAn(f, line) && nameSerial(f, line) && i32(f, n) && typeNumber(f, line) && i32(f, kind) &&
             u8(f, flags) && lineInfo(f, line);
        line += " leaves " + std::to_string(n) + " kind " + std::to_string(kind) + " flags " +
                std::to_string(flags);
        break;
    }
    case 62: {
        line += "assertion";
        int32_t n = 0;
        int flags = 0;
        std::string t;
        // The position comes before the flags byte here, the reverse of token 26.
        ok = channelAn(f, line) && nameSerial(f, line) && i32(f, n) && typeNumber(f, line) &&
             lineInfo(f, line) && u8(f, flags) && text(f, t);
        line += " leaves " + std::to_string(n) + " flags " + std::to_string(flags) + " text '" + t + "'";
        break;
    }
    // Carries no operands and prints nothing.
    case 77: return 0;
    default:
        // Types and the remaining table tokens may appear between the objects of a region. The
        // loader's own readers take them, which also fills the type table and source list that
        // main prints.
        if (zvxiIsTypeToken(token))
            return zvxiDefineType(f, token) == 0 ? 0 : -1;
        if (zvxiIsTocToken(token))
            return zvxiReadTocToken(f, token) == 0 ? 0 : -1;
        // Without a known layout there is no telling where the next token starts, so reading has
        // to stop.
        std::printf("%sillegal inner token %d\n", pad().c_str(), token);
        return -1;
    }
    if (!ok)
        return -1;
    std::printf("%s\n", line.c_str());
    return 0;
}

// Reads the part common to all regions, then the operands its kind calls for, then inner tokens
// until the end token. A failure at any depth is passed up through each enclosing region.
int readRegion(ZvxFile* f)
{
    std::string line = pad() + "region";
    int flags = 0, kind = 0;
    if (!nameSerial(f, line) || !u8(f, flags) || !u8(f, kind))
        return zvxiTocCorrupt(f);
    line += " flags " + std::to_string(flags) + " kind " + std::to_string(kind);
    bool ok = true;
    switch (kind) {
    case 1: ok = texts(f, 3, line) && sourceInfo(f, line); break;
    case 2:
    case 6:
    case 16:
    case 17:
    case 18:
    case 20:
    case 24:
    case 29: ok = texts(f, 2, line) && sourceInfo(f, line); break;
    case 14: ok = texts(f, 2, line); break;
    case 5:
    case 13:
    case 26: ok = sourceInfo(f, line); break;
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 15:
    case 19:
    case 27:
    case 30:
    case 32: ok = lineInfo(f, line); break;
    case 28: {
        int32_t t = 0, id = 0;
        std::string cls;
        ok = i32(f, t) && i32(f, id) && text(f, cls) && lineInfo(f, line);
        line += " class " + std::to_string(t) + " " + std::to_string(id) + " '" + cls + "'";
        break;
    }
    case 31: {
        // The number is read to stay in step with the stream but is not shown.
        int32_t t = 0;
        ok = i32(f, t) && lineInfo(f, line);
        break;
    }
    // These kinds have nothing after the kind byte; their inner tokens follow directly.
    case 11:
    case 12:
    case 25:
    case 34: break;
    default: std::printf("%sunknown region kind %d\n", pad().c_str(), kind); return zvxiTocCorrupt(f);
    }
    if (!ok)
        return zvxiTocCorrupt(f);
    // Printed before the contents, so parents stand above their children and the output shows how
    // far a failed read got.
    std::printf("%s\n", line.c_str());
    ++g_depth;
    for (;;) {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token)) {
            // Every way out of the loop must undo the increment, or later lines would be indented
            // too far.
            --g_depth;
            return zvxiTocCorrupt(f);
        }
        const int r = innerToken(f, token);
        if (r == 1)
            break;
        if (r < 0) {
            --g_depth;
            return zvxiTocCorrupt(f);
        }
    }
    --g_depth;
    std::printf("%send\n", pad().c_str());
    return 0;
}

// The loader calls this for outermost regions, so the depth starts again at 0; nested ones are
// reached through innerToken.
int regionHandler(ZvxFile* f, int)
{
    g_depth = 0;
    return readRegion(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zvx_tocread FILE\n");
        return 2;
    }
    // Must be set before the open, because the regions are read and printed while zvxiFileOpen
    // runs; the tree therefore appears ahead of the "types" line.
    zvxiTocSetHandler(8, regionHandler);
    ZvxFile* file = nullptr;
    const int result = zvxiFileOpen(argv[1], "tocread", &file, 2, 0, nullptr);
    if (result != 0 || !file) {
        std::printf("open failed %d: %s\n", result, zvxLastErrorText());
        // A failed open can still hand back a file object, which has to be destroyed here.
        if (file)
            zvxiFileDestroy(file);
        return 1;
    }
    std::printf("types %d sources %d\n", file->typeCount, file->numFiles);
    // Type numbers start at 1 and the last one equals typeCount, so the loop includes it; the
    // source files below are numbered the same way.
    for (int i = 1; file->types && i <= file->typeCount; ++i) {
        const type_desc* t = &file->types[i];
        // Numbers without a definition are passed over, so the printed numbers can have gaps.
        if (zvxTdSlotIsEmpty(t))
            continue;
        std::printf("type %d %s left %d right %d size %d\n", i, td_kind_name(t), t->left.i, t->right.i,
                    t->size);
    }
    for (int i = 1; file->sourceFiles && i <= file->numFiles; ++i)
        std::printf("source %d %s\n", i, file->sourceFiles[i].name ? file->sourceFiles[i].name : "");
    zvxiFileDestroy(file);
    return 0;
}
