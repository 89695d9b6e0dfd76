// zvxsym: builds and queries a symbol tree from lines on standard input (tests only).
//
// One output line per input line (several for "show", none for "region" and "signal"
// unless they fail); exit 0 at the end of input. The tree belongs to a file record
// registered as the dataset "sym" with data channel 1 and an item array of 1,000
// entries; the driver's root is its top region.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_values.h"

namespace {

// Runs a line-driven test of a symbol tree and of value comparison. main builds a file record with
// one channel and an empty root region, then hands each input line to run. Tree commands find
// their parent or subject with walk, while "find" goes through the library's own path lookup, so
// the two can be compared. Value commands leave the tree alone: they parse a type text, encode
// value texts into that type's stored bytes and pass both to the library. Parsed types stay in
// g_types until exit, so a descriptor given to a signal still exists when the tree is destroyed.
constexpr int kItems = 1000;

// ---- Types --------------------------------------------------------------------------------
struct TypeStore {
    // Deques are used because adding at the end never moves existing elements. Descriptors, member
    // arrays and names are referred to by raw pointer, which a growing vector would invalidate.
    std::deque<type_desc> types;
    // Holds one vector per record or union. Its data() goes into the descriptor, so a vector must
    // not grow once its record is finished.
    std::deque<std::vector<td_member>> members;
    std::deque<std::string> names;

    // The returned pointer stays valid for the whole run, since entries are never removed.
    type_desc* add()
    {
        types.emplace_back();
        return &types.back();
    }
};

TypeStore g_types;

void skipWs(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

// strtol skips leading blanks and accepts a sign, so "arr(-1 to 2)" parses. When no digits are
// found, both p and *out keep their values.
bool readInt(const char*& p, long* out)
{
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p)
        return false;
    *out = v;
    p = end;
    return true;
}

// Matches a prefix, not a whole word. Blanks are skipped even on a mismatch, but the word is
// consumed only on success, so a caller can try one alternative after another.
bool expect(const char*& p, const char* word)
{
    skipWs(p);
    size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0)
        return false;
    p += n;
    return true;
}

// Declared ahead because parseRecord and parseType call each other for nested types.
type_desc* parseType(const char*& p);

// Entered with p at the "[", as in "[7:0]" or "[7:0]@2". The part after "@" overrides the stored
// size and so selects among the byte layouts that valueFrom and codesOf handle.
type_desc* parseVector(const char*& p, int kind)
{
    long l = 0, r = 0;
    if (!expect(p, "[") || !readInt(p, &l) || !expect(p, ":") || !readInt(p, &r) || !expect(p, "]"))
        return nullptr;
    type_desc* td = g_types.add();
    td_init_verilog_vector(td, kind, 0, static_cast<int32_t>(l), static_cast<int32_t>(r));
    td->flags |= TDF_VALID | TDF_PACKED_RANGE;
    if (kind == TD_BIT)
        td->flags |= TDF_TWO_STATE;
    // A net is stored as one byte per bit, which is what valueFrom writes and codesOf reads, so
    // its size equals its width.
    if (kind == TD_NET)
        td->size = static_cast<int32_t>(td->width);
    // No blanks are skipped here: the "@" must directly follow the closing bracket.
    if (*p == '@') {
        ++p;
        long size = 0;
        if (!readInt(p, &size))
            return nullptr;
        td->size = static_cast<int32_t>(size);
    }
    return td;
}

type_desc* parseRecord(const char*& p, bool isUnion)
{
    if (!expect(p, "{"))
        return nullptr;
    g_types.members.emplace_back();
    // This reference stays good while parseType below adds member lists for nested records,
    // because appending to a deque leaves references to its elements valid.
    auto& ms = g_types.members.back();
    for (;;) {
        skipWs(p);
        const char* start = p;
        while (*p && *p != ':' && *p != '}' && *p != ',')
            ++p;
        // Each round needs a name and a colon, so an empty "{}" and a trailing comma as in
        // "{a:int,}" are both rejected.
        if (*p != ':')
            return nullptr;
        g_types.names.emplace_back(start, static_cast<size_t>(p - start));
        ++p;
        type_desc* mt = parseType(p);
        if (!mt)
            return nullptr;
        ms.push_back({g_types.names.back().c_str(), 0, mt, 0, 0});
        skipWs(p);
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == '}') {
            ++p;
            break;
        }
        return nullptr;
    }
    type_desc* td = g_types.add();
    // A union's count and member array are filled in by hand before td_layout_union, which gets
    // nothing but the descriptor to work from. Records get the same data through their
    // initializer.
    if (isUnion) {
        td->kind = TD_RECORD;
        td->sub_flags = 0x01;
        td->left.w[0] = td->left.w[1] = static_cast<uint32_t>(ms.size());
        td->u.members = ms.data();
        td_layout_union(td);
    } else {
        td_init_vhdl_record(td, 0, static_cast<uint32_t>(ms.size()), ms.data());
    }
    return td;
}

// Returns null on unknown or malformed text and otherwise leaves p just behind the type, so that
// parseRecord can go on with "," or "}". Text left over at the outermost level is checked by
// typeFrom.
type_desc* parseType(const char*& p)
{
    skipWs(p);
    // Accepts a name only when no letter or digit follows: "int" matches in "int," but not in
    // "integer". Reading p[n] stays within the string because the n characters before it have
    // matched.
    auto word = [&](const char* w) {
        size_t n = std::strlen(w);
        if (std::strncmp(p, w, n) == 0 && !std::isalnum(static_cast<unsigned char>(p[n]))) {
            p += n;
            return true;
        }
        return false;
    };
    if (word("logic"))
        return td_builtin_std_logic();
    if (word("bool"))
        return td_builtin_boolean();
    if (word("int"))
        return td_builtin_integer();
    if (word("real"))
        return td_builtin_real();
    if (word("time"))
        return td_builtin_time();
    // The advance stops in front of the bracket, which parseVector expects to consume itself. The
    // comma operator completes the step before the call, and p is passed by reference. The record
    // and union forms below do the same with their brace.
    if (std::strncmp(p, "reg[", 4) == 0)
        return p += 3, parseVector(p, TD_REG);
    if (std::strncmp(p, "bit[", 4) == 0)
        return p += 3, parseVector(p, TD_BIT);
    if (std::strncmp(p, "net[", 4) == 0)
        return p += 3, parseVector(p, TD_NET);
    if (std::strncmp(p, "rec{", 4) == 0)
        return p += 3, parseRecord(p, false);
    if (std::strncmp(p, "union{", 6) == 0)
        return p += 5, parseRecord(p, true);
    if (std::strncmp(p, "arr(", 4) == 0) {
        p += 4;
        long l = 0, r = 0;
        if (!readInt(p, &l))
            return nullptr;
        int dir = 0;
        // Trying "to" first cannot misread "downto", since the comparison starts at the first
        // letter. For "arr(3 downto 0) of logic" this gives l = 3, dir = -1 and then r = 0.
        if (expect(p, "to"))
            dir = 1;
        else if (expect(p, "downto"))
            dir = -1;
        else
            return nullptr;
        skipWs(p);
        if (!readInt(p, &r) || !expect(p, ")") || !expect(p, "of"))
            return nullptr;
        type_desc* elem = parseType(p);
        if (!elem)
            return nullptr;
        type_desc* td = g_types.add();
        td_init_array(td, 0, static_cast<int32_t>(l), static_cast<int32_t>(r), dir, elem);
        return td;
    }
    return nullptr;
}

// The whole text must be one type: "int int" parses its first word but is refused for the rest.
// Entries a refused text has added to g_types stay there.
type_desc* typeFrom(const std::string& text)
{
    const char* p = text.c_str();
    type_desc* td = parseType(p);
    skipWs(p);
    return td && !*p ? td : nullptr;
}

// ---- Values -------------------------------------------------------------------------------
bool hexBytes(const std::string& text, std::vector<uint8_t>& out)
{
    // Two digits make one byte, so "0a1" fails on its odd length. A pair that strtoul cannot read
    // to its end, such as "0g", fails as well.
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char b[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        unsigned long v = std::strtoul(b, &end, 16);
        if (*end)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// The value in the in-memory layout of the type.
bool valueFrom(const type_desc* td, const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    // The "=" form gives the stored bytes in hex and skips the rules for each kind, which makes it
    // the only way to write a record or array value.
    if (!text.empty() && text[0] == '=')
        return hexBytes(text.substr(1), out);
    switch (td->kind) {
    case TD_ENUM: {
        if (td_is_std_ulogic(td)) {
            // The position in this string is the stored byte, so "1" becomes 3 and "-" becomes 8.
            // Letters may be in either case.
            size_t pos = std::string("UX01ZWLH-").find(static_cast<char>(std::toupper(text[0])));
            if (text.size() != 1 || pos == std::string::npos)
                return false;
            out.push_back(static_cast<uint8_t>(pos));
            return true;
        }
        // Other enumerations are written as the number of the literal, not its name, and take a
        // single byte.
        out.push_back(static_cast<uint8_t>(std::atoi(text.c_str())));
        return true;
    }
    case TD_SCALAR:
    case TD_INTEGER: {
        int32_t v = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
        out.resize(4);
        std::memcpy(out.data(), &v, 4);
        return true;
    }
    case TD_TIME: {
        int64_t v = std::strtoll(text.c_str(), nullptr, 10);
        out.resize(8);
        std::memcpy(out.data(), &v, 8);
        return true;
    }
    case TD_REAL:
    case TD_FLOAT: {
        double v = std::strtod(text.c_str(), nullptr);
        out.resize(8);
        std::memcpy(out.data(), &v, 8);
        return true;
    }
    case TD_NET: {
        // One character per bit and no padding: a text shorter or longer than the width is an
        // error. The bytes follow the text from left to right.
        if (text.size() != td->width)
            return false;
        for (char c : text) {
            switch (std::tolower(c)) {
            case '0': out.push_back(0xD8); break;
            case '1': out.push_back(0xD9); break;
            case 'z': out.push_back(0x02); break;
            case 'x': out.push_back(0xDB); break;
            default: return false;
            }
        }
        return true;
    }
    case TD_REG:
    case TD_BIT: {
        // The value is first collected in two bit planes, a and b, and then packed according to
        // the type's size.
        uint32_t width = td->width;
        if (text.size() != width)
            return false;
        uint32_t words = (width + 31) / 32;
        std::vector<uint32_t> a(words), b(words);
        for (uint32_t i = 0; i < width; ++i) {
            // The leftmost character is the highest bit. With width 40 there are two words, and
            // text[0] is bit 39, which lands in word 1 with mask 1 << 7.
            uint32_t bit = width - 1 - i;
            uint32_t m = 1u << (bit % 32);
            // A "1" sets its bit in plane a, "z" in plane b, "x" in both and "0" in neither. This
            // holds for TD_BIT as well, but only plane a is written out for that kind.
            switch (std::tolower(text[i])) {
            case '0': break;
            case '1': a[bit / 32] |= m; break;
            case 'z': b[bit / 32] |= m; break;
            case 'x':
                a[bit / 32] |= m;
                b[bit / 32] |= m;
                break;
            default: return false;
            }
        }
        bool two = td->kind == TD_BIT;
        out.resize(static_cast<size_t>(td->size > 0 ? td->size : 0));
        // The one-byte form holds plane a in the high four bits and plane b in the low four.
        // "10xz" gives a = 0xA and b = 0x3, hence the byte 0xA3.
        if (td->kind == TD_REG && td->size == 1) {
            out[0] = static_cast<uint8_t>((a[0] & 0xf) << 4 | (b[0] & 0xf));
        } else if (td->kind == TD_REG && td->size == 2) {
            // The two-byte form stores one byte of plane a, then one of plane b; the four-byte
            // form below does the same with 16 bits each.
            out[0] = static_cast<uint8_t>(a[0]);
            out[1] = static_cast<uint8_t>(b[0]);
        } else if (td->kind == TD_REG && td->size == 4) {
            uint16_t lo = static_cast<uint16_t>(a[0]), hi = static_cast<uint16_t>(b[0]);
            std::memcpy(out.data(), &lo, 2);
            std::memcpy(out.data() + 2, &hi, 2);
        } else if (two && td->size <= 2) {
            std::memcpy(out.data(), a.data(), out.size());
        } else {
            // The wide form goes word by word from the least significant. Four-state values
            // alternate the a and b words, 8 bytes per 32 bits, while two-state values hold plane
            // a alone. A 40-bit reg therefore takes 16 bytes. The length comes from the width here
            // and replaces the earlier resize.
            size_t per = two ? 4 : 8;
            out.assign(words * per, 0);
            for (uint32_t w = 0; w < words; ++w) {
                std::memcpy(out.data() + w * per, &a[w], 4);
                if (!two)
                    std::memcpy(out.data() + w * per + 4, &b[w], 4);
            }
        }
        return true;
    }
    default: {
        // Aggregates take their stored bytes only.
        return false;
    }
    }
}

// ---- The tree -------------------------------------------------------------------------------
ZvxFile* g_file = nullptr;
ZvxObj* g_root = nullptr;

// Returns the first match, with ordinary children searched before processes. A symbol without a
// name matches the empty string.
ZvxObj* childNamed(ZvxObj* parent, const std::string& name)
{
    for (ZvxObj* c = ObjFirstChildRaw(parent); c; c = c->next)
        if ((c->name ? c->name : std::string()) == name)
            return c;
    // Processes hang on a separate list. ZVX_UNEXPANDED is a marker and not a symbol, so it must
    // be tested before the list is followed; such a region counts as having no processes.
    if (auto* r = ObjAsRegion(parent))
        for (ZvxObj* c = r->firstProcess == ZVX_UNEXPANDED ? nullptr : r->firstProcess; c; c = c->next)
            if ((c->name ? c->name : std::string()) == name)
                return c;
    return nullptr;
}

// The driver's own walk: "/" the root, "-" an empty name, a lone "-" no symbol.
bool walk(const std::string& path, ZvxObj** out)
{
    *out = nullptr;
    // Here true comes with a null *out. Commands that need a symbol must test both the result and
    // the pointer; "attr" and "comp" pass the null on to the library.
    if (path == "-")
        return true;
    if (path == "/") {
        *out = g_root;
        return true;
    }
    ZvxObj* cur = g_root;
    // A leading slash is optional, as the walk starts at the root either way: "/a/b" and "a/b"
    // reach the same symbol.
    std::stringstream ss(path[0] == '/' ? path.substr(1) : path);
    std::string elem;
    while (std::getline(ss, elem, '/')) {
        cur = childNamed(cur, elem == "-" ? std::string() : elem);
        if (!cur)
            return false;
    }
    *out = cur;
    return true;
}

std::string lastError() { return std::to_string(zvxLastErrorCode()) + " " + zvxLastErrorText(); }

void show(ZvxObj* sym)
{
    // The item numbers exist only for symbols that carry a value and have a descriptor with an
    // array; the others print "-" in that column.
    ZvxValueDesc* vd = ObjAsValue(sym) ? static_cast<ZvxValueObj*>(sym)->valueDesc : nullptr;
    std::string ans;
    for (int i = 0; vd && vd->an && i < vd->slots; ++i) {
        if (i)
            ans += ',';
        ans += std::to_string(vd->an[i]);
    }
    std::printf("%s %d %s\n", ObjGetPath(sym, 0), sym->kind, ans.empty() ? "-" : ans.c_str());
    // Prints depth first, with each parent before its children. Processes on a region's separate
    // list are not visited by this loop.
    for (ZvxObj* c = ObjFirstChildRaw(sym); c; c = c->next)
        show(c);
}

// Turns stored bytes into one code per bit and then into letters. For a kind without a code form,
// the error text is returned in place of the letters and printed as the answer.
std::string codesOf(const type_desc* td, const std::vector<uint8_t>& v)
{
    // The extra 64 entries leave room for the 32 codes of an integer without relying on the
    // descriptor's width.
    std::vector<uint8_t> out(td->width + 64 + v.size(), 0);
    size_t n = 0;
    switch (td->kind) {
    case TD_ENUM:
        if (td_is_std_ulogic(td)) {
            // Bytes from 9 up lie outside the nine literals and become 1, the position of "X".
            // They can arise from the "=" form, for example "=0c".
            out[0] = v[0] >= 9 ? 1 : v[0];
            n = 1;
        } else {
            zvxBitBytesToCodes(v.data(), 1, out.data());
            n = 1;
        }
        break;
    case TD_SCALAR:
    case TD_INTEGER: {
        uint32_t w;
        std::memcpy(&w, v.data(), 4);
        zvxIntToCodes(w, 32, out.data());
        n = 32;
        break;
    }
    case TD_NET:
        zvxNetBytesToCodes(v.data(), td->width, out.data());
        n = td->width;
        break;
    case TD_REG:
        // The size picks the reader that matches valueFrom's layout: 1, 2 and 4 bytes are the
        // compact forms, and from 8 bytes on the value consists of word pairs. For TD_BIT the
        // limit is 4, because its words come without a second plane.
        if (td->size < 8)
            zvxCompactVregToCodes(v.data(), td->width, out.data());
        else
            zvxVregToCodes(reinterpret_cast<const uint32_t*>(v.data()), td->width, out.data());
        n = td->width;
        break;
    case TD_BIT:
        if (td->size < 4)
            zvxCompactBitsToCodes(v.data(), td->width, out.data());
        else
            zvxWordsToCodes(reinterpret_cast<const uint32_t*>(v.data()), td->width, out.data());
        n = td->width;
        break;
    default: return "error no codes";
    }
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += zvxCodeLetter(out[i]);
    return s;
}

// The code decides which accessor is called and how its answer is printed. Codes not listed here
// go to the string accessor, so an unknown number is still passed to the library.
void attr(ZvxObj* sym, int code)
{
    switch (code) {
    case 11:
    case 13:
    case 17:
    case 20: std::printf("%d\n", zvxSymbolIntAttribute(sym, code)); return;
    case 7:
        std::printf("0x%016llx\n", static_cast<unsigned long long>(zvxSymbolTypeAttribute64(sym, code)));
        return;
    case 8: std::printf("%d\n", zvxSymbolPortAttribute(sym, code)); return;
    case 9:
    case 10:
    case 19: {
        ZvxObj* s = zvxSymbolSymbolAttribute(sym, code);
        std::printf("%s\n", s ? ObjGetPath(s, 0) : "NULL");
        return;
    }
    case 12: {
        auto* td = static_cast<type_desc*>(zvxSymbolPtrAttribute(sym, code));
        std::printf("%s\n", td ? td_kind_name(td) : "NULL");
        return;
    }
    default: {
        const char* s = zvxSymbolStringAttribute(sym, code);
        std::printf("%s\n", s ? s : "NULL");
    }
    }
}

void run(const std::string& line)
{
    std::stringstream ss(line);
    std::string cmd;
    ss >> cmd;
    // Blank lines and "#" lines print an empty line, so that output lines stay in step with input
    // lines.
    if (cmd.empty() || cmd[0] == '#') {
        std::printf("\n");
        return;
    }
    std::vector<std::string> args;
    if (cmd == "equal" || cmd == "equals" || cmd == "edge" || cmd == "codes" || cmd == "hasx") {
        // The type may contain blanks ("arr(0 to 3) of logic"): values are the last words.
        std::string rest;
        std::getline(ss, rest);
        std::vector<std::string> words;
        std::stringstream ws(rest);
        for (std::string w; ws >> w;)
            words.push_back(w);
        // The values are counted from the end and the remaining words are joined into the type. In
        // "equal arr(0 to 1) of logic =0203 =0203" the last two of seven words are the values and
        // the first five form the type.
        size_t nvals = (cmd == "codes" || cmd == "hasx") ? 1 : 2;
        if (words.size() <= nvals) {
            std::printf("error usage\n");
            return;
        }
        std::string typeText;
        for (size_t i = 0; i + nvals < words.size(); ++i)
            typeText += (i ? " " : "") + words[i];
        type_desc* td = typeFrom(typeText);
        if (!td) {
            std::printf("error type %s\n", typeText.c_str());
            return;
        }
        std::vector<uint8_t> a, b;
        if (!valueFrom(td, words[words.size() - nvals], a) ||
            (nvals == 2 && !valueFrom(td, words.back(), b))) {
            std::printf("error value\n");
            return;
        }
        zvxClearError();
        if (cmd == "equal" || cmd == "equals") {
            std::printf("%d\n",
                        zvxValuesEqualEx(td, td, a.data(), b.data(), nullptr, nullptr, cmd == "equals"));
        } else if (cmd == "edge") {
            // The mask keeps the low 32 bits, so a result of -1 prints as 4294967295 and not as a
            // negative number.
            long long r = zvxValueEdge(td, a.data(), b.data(), 0) & 0xffffffff;
            long long f = zvxValueEdge(td, a.data(), b.data(), 1) & 0xffffffff;
            std::printf("rising %lld falling %lld\n", r, f);
        } else if (cmd == "codes") {
            std::printf("%s\n", codesOf(td, a).c_str());
        } else {
            std::printf("%d\n", zvxValueHasX(td, a.data()));
        }
        return;
    }
    for (std::string w; ss >> w;)
        args.push_back(w);
    if (cmd == "kind" && args.size() == 1) {
        std::printf("0x%016llx\n", static_cast<unsigned long long>(ObjKindBit(std::atoi(args[0].c_str()))));
    } else if (cmd == "groups" && args.size() == 2) {
        dstr d;
        dstrInit(&d);
        zvxKindMaskGroupNames(static_cast<uint32_t>(std::strtoul(args[0].c_str(), nullptr, 0)),
                              static_cast<uint32_t>(std::strtoul(args[1].c_str(), nullptr, 0)), &d);
        std::printf("%s\n", dstrValue(&d));
        dstrFree(&d);
    } else if (cmd == "mask") {
        std::string list;
        for (const auto& a : args)
            list += (list.empty() ? "" : " ") + a;
        uint64_t mask = 0;
        dstr err;
        dstrInit(&err);
        if (zvxKindMaskFromList(list.c_str(), &mask, &err, 0))
            std::printf("ok 0x%llx\n", static_cast<unsigned long long>(mask));
        else
            std::printf("error %s\n", dstrValue(&err));
        dstrFree(&err);
    } else if (cmd == "region" && (args.size() == 3 || args.size() == 5)) {
        ZvxObj* parent = nullptr;
        if (!walk(args[0], &parent) || !parent) {
            std::printf("error no parent %s\n", args[0].c_str());
            return;
        }
        // The info record exists only in the five-argument form, and this branch must dispose of
        // it: it is freed when creation fails, linked to its owner when a region results, and
        // freed when the new object is of another sort.
        ZvxRegionInfo* info = nullptr;
        if (args.size() == 5)
            info = ObjCreateRegionInfo(g_file, args[3].c_str(), args[4].c_str(), nullptr);
        std::string name = args[1] == "-" ? std::string() : args[1];
        zvxClearError();
        ZvxObj* r = ObjNewRegionForKind(g_file, name.c_str(), std::atoi(args[2].c_str()), info);
        if (!r) {
            ObjRegionInfoFree(info);
            std::printf("error %s\n", lastError().c_str());
            return;
        }
        if (info && ObjAsRegion(r))
            info->owner = r;
        else
            ObjRegionInfoFree(info);
        // The result of appending is judged by the last error alone, so an older error must be
        // cleared first or a good region would be released.
        zvxClearError();
        ObjAppendChild(parent, r);
        if (zvxLastErrorCode()) {
            std::printf("error %s\n", lastError().c_str());
            ObjRelease(r);
        }
    } else if (cmd == "signal" && args.size() >= 4) {
        ZvxObj* parent = nullptr;
        if (!walk(args[0], &parent) || !parent) {
            std::printf("error no parent %s\n", args[0].c_str());
            return;
        }
        std::string typeText;
        // The type runs from the third argument to the one before last; the last is the first item
        // number. "signal / s arr(0 to 1) of logic 5" has the type "arr(0 to 1) of logic".
        for (size_t i = 2; i + 1 < args.size(); ++i)
            typeText += (i > 2 ? " " : "") + args[i];
        type_desc* td = typeFrom(typeText);
        if (!td) {
            std::printf("error type %s\n", typeText.c_str());
            return;
        }
        long first = std::strtol(args.back().c_str(), nullptr, 10);
        int64_t leaves = td_leaf_count(td);
        // Items are numbered consecutively, with one entry beyond the leaf count. Four leaves
        // starting at 5 give 5, 6, 7, 8 and 9. A leaf count of zero or less still gives two
        // entries.
        std::vector<uint32_t> an(static_cast<size_t>(leaves > 0 ? leaves : 1) + 1);
        for (size_t i = 0; i < an.size(); ++i)
            an[i] = static_cast<uint32_t>(first + static_cast<long>(i));
        std::string name = args[1] == "-" ? std::string() : args[1];
        zvxClearError();
        ZvxObj* s;
        if (td->kind == TD_NET) {
            s = ObjCreateVerilogNet(g_file, 1, name.c_str(), an.data(), nullptr, td, 0, 1);
        } else {
            // ObjCreateSignal takes the address of this pointer, so a separate variable is needed;
            // an.data() itself could not be passed that way.
            const uint32_t* cursor = an.data();
            s = ObjCreateSignal(g_file, 1, name.c_str(), 0, &cursor, nullptr, td, nullptr, 0, 1);
        }
        if (!s) {
            std::printf("error %s\n", lastError().c_str());
            return;
        }
        ObjAppendChild(parent, s);
        // Only code 14 undoes the signal. Any other error code leaves it in place and prints
        // nothing.
        if (zvxLastErrorCode() == 14) {
            std::printf("error %s\n", lastError().c_str());
            ObjRelease(s);
        }
    } else if ((cmd == "show" || cmd == "item") && args.size() == 1) {
        ZvxObj* sym = nullptr;
        if (!walk(args[0], &sym) || !sym) {
            std::printf("error no symbol %s\n", args[0].c_str());
            return;
        }
        if (cmd == "show")
            show(sym);
        else
            std::printf("%d\n", sym->itemIndex);
    } else if (cmd == "word" && args.size() == 2) {
        ZvxObj* sym = nullptr;
        if (!walk(args[0], &sym) || !sym) {
            std::printf("error no symbol %s\n", args[0].c_str());
            return;
        }
        // Starting from -1 gives a defined number to print even if the call does not set the bit.
        int32_t bit = -1;
        ZvxObj* w = ObjWordChildForBit(sym, std::atoi(args[1].c_str()), &bit);
        std::printf("%s %d\n", w && w->name ? w->name : "NULL", bit);
    } else if (cmd == "attr" && args.size() == 2) {
        ZvxObj* sym = nullptr;
        if (!walk(args[0], &sym)) {
            std::printf("error no symbol %s\n", args[0].c_str());
            return;
        }
        attr(sym, std::atoi(args[1].c_str()));
    } else if (cmd == "find" && args.size() >= 1) {
        std::string text;
        for (const auto& a : args)
            text += (text.empty() ? "" : " ") + a;
        const char* cursor = text.c_str();
        // Clearing first ties the error to this lookup, so a plain "NULL" means that no symbol was
        // found and no error was recorded.
        zvxClearError();
        ZvxObj* sym = zvxLookupDatasetPath(g_root, &cursor, nullptr);
        if (sym)
            std::printf("%s\n", ObjGetPath(sym, 0));
        else if (zvxLastErrorCode())
            std::printf("NULL %s\n", lastError().c_str());
        else
            std::printf("NULL\n");
    } else if (cmd == "comp" && args.size() == 2) {
        ZvxObj* ctx = nullptr;
        if (!walk(args[0], &ctx)) {
            std::printf("error no symbol %s\n", args[0].c_str());
            return;
        }
        ZvxObj* sym = zvxResolvePathComponent(ctx, args[1].c_str(), 0);
        std::printf("%s\n", sym ? ObjGetPath(sym, 0) : "NULL");
    } else {
        // Argument counts are part of the conditions above, so a known command with the wrong
        // number of words also ends here.
        std::printf("error unknown command %s\n", line.c_str());
    }
}

}  // namespace

// The exit status is 1 only if the file record cannot be made. Errors in commands are printed as
// answers and do not stop the loop.
int main()
{
    g_file = zvxiFileCreate("sym", 2);
    if (!g_file) {
        std::fprintf(stderr, "zvxsym: cannot make the file record\n");
        return 1;
    }
    zvxiFileRegister(g_file);
    g_file->channelCount = 1;
    // Channels are indexed by their number, so channel 1 needs an array of two entries.
    g_file->channels = static_cast<ZvxChannel**>(zvxAlloc(2 * sizeof(ZvxChannel*)));
    g_file->channels[1] = static_cast<ZvxChannel*>(zvxAlloc(sizeof(ZvxChannel)));
    g_file->channels[1]->number = 1;
    g_file->channels[1]->file = g_file;
    g_file->dataChannelCount = 1;
    g_file->items = static_cast<void**>(zvxAlloc(sizeof(void*) * kItems));
    g_file->itemArraySize = kItems;
    // With 1000 entries the indexes run from 0 to 999, and this is the highest of them.
    g_file->numSigs = kItems - 1;
    g_root = ObjNewRootRegion(g_file, "");
    g_file->topRegion = g_root;
    g_file->currentContext = g_root;
    zvxSetActiveDataset(g_file);

    for (std::string line; std::getline(std::cin, line);) {
        run(line);
        // Flushing after each line lets a program on the other end of a pipe read the answer
        // before it sends the next command.
        std::fflush(stdout);
    }

    // The tree is destroyed while the item array and file record still exist. The pointers are
    // then cleared so that the record no longer refers to freed memory when zvxiFileReset runs.
    ObjDestroyTree(g_root);
    zvxFree(g_file->items);
    g_file->items = nullptr;
    g_file->topRegion = nullptr;
    g_file->currentContext = nullptr;
    zvxiFileReset();
    return 0;
}
