// vlcalc's numeric-standard and packed UX01 lines.
//
// `ns [-bit] [-nodrop] [-arith] [-numeric] FUNC ARG...` calls numstd_FUNC with those
// switches set for the call; `ux FUNC ARG...` calls ux01v_FUNC; `ux words x:DIGITS`
// prints the pairs as "%08x:%08x", least significant first, and so does `ux fill x:DIGITS
// e:C` after the fill (`ux from_codes v:DIGITS e:C` takes the element as the default code). Arguments in the function's
// order: v:DIGITS an element vector (n-1 downto 0, digits from "UX01ZWLH-", `v:` null),
// b:DIGITS a BIT vector (sets bit mode), x:DIGITS a packed UX01 vector, e:C an element,
// d:N and db:N destinations of N elements filled with '-' codes, w:DIGITS a bit-value
// string (bytes 0 and 1), va:DIGITS an ascending element vector (0 to n-1), i2:N:V and
// i4:N:V:U packed two-state and four-state operands of N bits (hexadecimal value and
// unknown word), r2:N and r4:N packed results (words 0xa5a5a5a5 at first, printed as
// "%08x" words or "%08x:%08x" pairs, least significant first), integers and operator
// texts as they are. The division workers
// run the entry-point prologue from their first vector operand first, as their callers
// do; a call without a result prints its destination arguments after the call,
// blank-separated. Vectors print as digits ("null" without a buffer), integers in
// decimal (bits_less answers one), truth as TRUE or FALSE, elements as characters.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_compare.h"
#include "hdlvalue/numstd/numstd_convert.h"
#include "hdlvalue/numstd/numstd_divide.h"
#include "hdlvalue/numstd/numstd_dest.h"
#include "hdlvalue/numstd/numstd_match.h"
#include "hdlvalue/numstd/numstd_minmax.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_operators.h"
#include "hdlvalue/numstd/numstd_relations.h"
#include "hdlvalue/numstd/numstd_shift.h"
#include "hdlvalue/ux01v.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_report.h"
#include "types/zvx_alloc.h"
#include "types/type_desc.h"

namespace {

// The position of a character in this string is its element code: U is 0, X is 1, '0' is 2, '1' is
// 3, Z is 4, W is 5, L is 6, H is 7 and '-' is 8. Parsing searches the string for a character and
// printing indexes it with a code, so changing the order changes both directions at once. It has
// nine entries, which is why the printing code tests for a code below 9 before it indexes.
constexpr const char* kDigits = "UX01ZWLH-";

// Thrown for a malformed line by the argument readers, by some table entries and by call().
// vlcalc_ns_line catches it and turns it into the line's answer, "ERROR " followed by why, so a
// bad argument ends the line and not the program.
struct Bad {
    std::string why;
};

// Owns what a numstd_vec points to: the descriptor and one byte per element, leftmost element
// first. Both have to stay at the same address while the vector is in use. The bit strings read by
// bits() use the same type for its bytes and leave td zeroed.
struct Element {
    type_desc td{};
    std::vector<uint8_t> bytes;
};

// The typed arguments of one call, read by position.
class Args {
public:
    // The words are taken by value and moved in, so Args owns its own copy. That matters for
    // text(), which hands out pointers into these strings.
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}
    size_t size() const { return words_.size(); }

    // Builds a new vector on every call, even for the same position. An entry that needs the
    // buffer after the call, or needs td and buf apart, must therefore read the argument once into
    // a local variable: a second vec(k) gives a fresh copy of the text's digits, not the bytes
    // that the called function wrote.
    numstd_vec vec(size_t k)
    {
        // The prefix tests use rfind with start 0, which matches at the beginning of the word or
        // nowhere. "v:" does not match "va:0101", because the second character differs, so the
        // order of these tests does not matter.
        const std::string& w = word(k);
        bool bit = false;
        std::string digits;
        if (w.rfind("v:", 0) == 0) {
            digits = w.substr(2);
        } else if (w.rfind("va:", 0) == 0) {
            // Ascending vectors go straight to make(), as they are element vectors and not BIT
            // vectors. The digits are stored in the order written either way; the descriptor's
            // bounds and direction are what differ.
            return make(w.substr(3), false, true);
        } else if (w.rfind("b:", 0) == 0) {
            bit = true;
            digits = w.substr(2);
        } else if (w.rfind("d:", 0) == 0 || w.rfind("db:", 0) == 0) {
            // The second character tells the two destination forms apart and so also fixes where
            // the number starts: "d:4" is cut at 2, "db:4" at 3, and both leave "4".
            bit = w[1] == 'b';
            // The length is limited to 0 to 100000, so a mistyped number is answered with an error
            // and not with a huge allocation. Length 0 gives a null vector.
            long n = number(w.substr(bit ? 3 : 2), 0, 100000);
            return make(std::string(static_cast<size_t>(n), '-'), bit);
        } else {
            throw Bad{"not a vector: " + w};
        }
        // Shared by the v: and b: forms; bit decides whether '0' and '1' become the values 0 and 1
        // or the element codes 2 and 3.
        return make(digits, bit);
    }
    // The number may be written in decimal, in hexadecimal with 0x or in octal with a leading 0,
    // so "0x10" is 16 and "010" is 8. The range is that of a signed 32-bit integer: a bit pattern
    // such as 0xffffffff is refused and has to be given as -1.
    int32_t i32(size_t k) { return static_cast<int32_t>(number(word(k), INT32_MIN, INT32_MAX)); }
    // The byte returned depends on numstd_bit_mode at the time of the call, so call() has to set
    // that global before it runs a table entry. With bit mode off e:1 gives 3; with bit mode on it
    // gives 1.
    uint8_t elem(size_t k)
    {
        const std::string& w = word(k);
        // The size test comes first and guarantees that w[2] exists. An element is exactly one
        // character, so "e:" and "e:01" are both refused.
        if (w.size() != 3 || w.rfind("e:", 0) != 0)
            throw Bad{"not an element: " + w};
        // Bit mode changes '0' and '1' alone. Another character still gives its position in
        // kDigits, so e:Z is 4 in either mode.
        if (numstd_bit_mode && (w[2] == '0' || w[2] == '1'))
            return static_cast<uint8_t>(w[2] - '0');
        const char* p = std::strchr(kDigits, w[2]);
        if (!p)
            throw Bad{"bad element " + w};
        return static_cast<uint8_t>(p - kDigits);
    }
    // The pointer stays valid as long as this Args object, because words_ is not changed after
    // construction. The operator texts in the table are passed on this way.
    const char* text(size_t k) { return word(k).c_str(); }
    // i2:N:V, i4:N:V:U packed operands (value and unknown word in the lowest word or
    // pair); r2:N, r4:N packed results whose words start as 0xa5a5a5a5.
    numstd_vec packed(size_t k)
    {
        // The word is split at its colons first and judged afterwards, since the number of fields
        // depends on the kind: "i4:8:f0:0f" becomes "i4", "8", "f0" and "0f", while "r4:8" becomes
        // two fields.
        const std::string& w = word(k);
        std::vector<std::string> f;
        size_t start = 0;
        // The loop pushes the fields that are followed by a colon; the push after it adds the last
        // one. The list therefore has at least one entry even for a word without a colon, which
        // the reads of f[0] below rely on.
        for (size_t at; (at = w.find(':', start)) != std::string::npos; start = at + 1)
            f.push_back(w.substr(start, at - start));
        f.push_back(w.substr(start));
        // These flags are worked out before the kind is checked. That does no harm: an empty f[0]
        // yields the terminating zero for f[0][0], and an unknown kind is rejected two lines
        // further down before the flags choose a layout.
        bool two = f[0] == "i2" || f[0] == "r2", result = f[0][0] == 'r';
        // Fields expected, counting the kind itself: kind and width for a result, value added for
        // a two-state operand, value and unknown word added for a four-state one. An i2 with an
        // unknown word is refused and not silently cut.
        size_t need = result ? 2 : (two ? 3 : 4);
        if ((f[0] != "i2" && f[0] != "i4" && f[0] != "r2" && f[0] != "r4") || f.size() != need)
            throw Bad{"not a packed value: " + w};
        // Width 0 is refused, so there is at least one word below and p.words[0] exists. For i4
        // there are at least two words, so p.words[1] exists as well.
        auto n = static_cast<int32_t>(number(f[1], 1, 4096));
        // The width is rounded up to whole 32-bit words, and a four-state value takes two words
        // for each of them. For n = 40, (40 + 31) / 32 is 2, which gives 2 words for i2 or r2 and
        // 4 words for i4 or r4.
        size_t words = static_cast<size_t>((n + 31) / 32) * (two ? 1 : 2);
        // The descriptor and the words live in packed_ until Args is destroyed, because the
        // numstd_vec returned below holds bare pointers to both. Growing a deque at its end does
        // not move earlier entries, so a first operand stays in place while a second is read.
        Packed& p = packed_.emplace_back();
        // Results start from a pattern that is easy to recognise, so a word that the called
        // function did not write shows up in the output. Operands start from zero, and the
        // assignments below then fill in the lowest word or pair.
        p.words.assign(words, result ? 0xa5a5a5a5u : 0u);
        if (!result) {
            // Only the lowest word is taken from the text. For an operand wider than 32 bits the
            // higher words stay 0, so i2:40:ffffffff has bits 0 to 31 set and bits 32 to 39 clear.
            p.words[0] = static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 16));
            if (!two)
                p.words[1] = static_cast<uint32_t>(std::strtoul(f[3].c_str(), nullptr, 16));
        }
        // The bounds are n-1, 0 and direction -1, the same descending shape that make() gives a
        // non-null vector. The last argument is 1 for the two-state kinds and 0 for the four-state
        // ones.
        td_init_packed_vector(&p.td, 0, n - 1, 0, -1, td_builtin_std_ulogic(), two ? 1 : 0);
        // Size counts bits, while width counts 32-bit words, or pairs in the four-state layout.
        // packed_text loops over width, so width has to agree with the storage allocated above: n
        // = 33 gives width 2, which is 2 words for i2 and 2 pairs, or 4 words, for i4.
        p.td.size = n;
        p.td.width = static_cast<uint32_t>((n + 31) / 32);
        // numstd_vec carries a byte pointer, so the words travel as bytes and are cast back to
        // uint32_t where they are used. The storage really is an array of uint32_t, so alignment
        // and type are right after the cast back.
        return {&p.td, reinterpret_cast<uint8_t*>(p.words.data())};
    }
    // A w:DIGITS bit-value string, kept for printing after the call.
    std::vector<uint8_t>& bits(size_t k)
    {
        const std::string& w = word(k);
        if (w.rfind("w:", 0) != 0)
            throw Bad{"not a bit string: " + w};
        // The bytes go into store_, so the reference returned stays valid when a second bit string
        // is read. bits_sub depends on this: it holds two such references, passes both on and then
        // prints the first.
        Element& e = store_.emplace_back();
        for (char c : w.substr(2)) {
            if (c != '0' && c != '1')
                throw Bad{"bad bit in " + w};
            // Stores the values 0 and 1 whatever the bit mode is, leftmost digit at index 0.
            // Unlike make(), nothing is added at the end, so the size of the returned vector is
            // the number of digits, and the count checks in the table compare against that size.
            e.bytes.push_back(static_cast<uint8_t>(c - '0'));
        }
        return e.bytes;
    }
    // Goes by way of an element vector: the digits become one code per byte, and ux01v_from_codes
    // packs them. An empty "x:" passes a null vector to the same function.
    ux01v_val ux(size_t k)
    {
        const std::string& w = word(k);
        if (w.rfind("x:", 0) != 0)
            throw Bad{"not a packed vector: " + w};
        // Bit mode is passed as false on purpose. The packing function expects element codes, so
        // '0' has to arrive as 2 and '1' as 3 even on a line that has switched bit mode on.
        numstd_vec e = make(w.substr(2), false);
        // The last argument is the default code, here 2, the code of '0'. The from_codes entry
        // reaches the same function with a default chosen on the line.
        return ux01v_from_codes(e.td, e.buf, 2);
    }

private:
    // The common way to an argument. call() has already compared the number of words with the
    // entry's count, so this test catches an entry that reads beyond the count it declares: the
    // line then answers with an error where indexing would have run past the vector.
    const std::string& word(size_t k)
    {
        if (k >= words_.size())
            throw Bad{"too few arguments"};
        return words_[k];
    }
    // Accepts a word only when the whole of it is a number from lo to hi, both included. The
    // bounds come from the caller: the 32-bit range for integers, 0 to 100000 for destination
    // lengths and 1 to 4096 for packed widths.
    static long number(const std::string& s, long lo, long hi)
    {
        // strtol sets errno when a value overflows but does not clear it on success, so an old
        // error left by earlier code would make a good number look bad.
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 0);
        // Three kinds of failure meet here. An empty string needs its own test, because strtol
        // stops at once at the terminator and *end looks fine; "12x" stops at the x; and a value
        // too large for long sets errno. The range test then applies to what is left.
        if (s.empty() || *end || errno || v < lo || v > hi)
            throw Bad{"bad number " + s};
        return v;
    }
    // Turns digits into bytes plus a matching descriptor. The pointers returned refer to an entry
    // of store_ and stay valid until Args is destroyed.
    numstd_vec make(const std::string& digits, bool bit, bool ascending = false)
    {
        Element& e = store_.emplace_back();
        for (char c : digits) {
            // In a BIT vector '0' and '1' are stored as their values. A character that is not a
            // bit falls through to the element codes, which lets the '-' fill of a db: destination
            // be stored as 8, a value no bit can have.
            if (bit && (c == '0' || c == '1')) {
                e.bytes.push_back(static_cast<uint8_t>(c - '0'));
                continue;
            }
            const char* p = std::strchr(kDigits, c);
            // The test for a zero character is needed because strchr also finds the terminator of
            // kDigits. Without it a zero in the text would be stored as code 9, one past the last
            // element.
            if (!p || !c)
                throw Bad{"bad digit in " + digits};
            e.bytes.push_back(static_cast<uint8_t>(p - kDigits));
        }
        // The length is taken before the extra byte is appended further down, so that byte does
        // not count as an element.
        auto n = static_cast<int32_t>(e.bytes.size());
        type_desc* elem = bit ? td_builtin_bit() : td_builtin_std_ulogic();
        // With four digits the ascending form has bounds 0 to 3 and the other one 3 downto 0. An
        // empty ascending vector takes the second branch too, so there is one form of null vector.
        if (ascending && n)
            td_init_array(&e.td, 0, 0, n - 1, 1, elem);
        else
            td_init_array(&e.td, 0, n ? n - 1 : 0, n ? 0 : 1, -1, elem);
        // This is also the last change to the bytes: data() is read on the next line, after the
        // vector has finished growing, so the pointer does not go stale.
        e.bytes.push_back(0);  // a readable byte even for a null vector
        return {&e.td, e.bytes.data()};
    }
    // The packed counterpart of Element. It keeps uint32_t words and not bytes, because the packed
    // functions read and write whole words through this storage.
    struct Packed {
        type_desc td{};
        std::vector<uint32_t> words;
    };
    std::vector<std::string> words_;
    // A deque and not a vector, because the numstd_vec values handed out point at td inside these
    // entries. A table entry reads two or three arguments in a row, and a growing vector would
    // move the earlier descriptors while the deque leaves them where they are.
    std::deque<Element> store_;
    std::deque<Packed> packed_;
};

// Prints from the buffer in storage order, which is the order in which make() stored the digits,
// so an ascending and a descending vector with the same digits print the same. "null" stands for a
// missing descriptor or buffer; a vector that has a buffer but size 0 prints as empty text.
std::string vec_text(numstd_vec v)
{
    if (!v.td || !v.buf)
        return "null";
    // Chooses the alphabet from the vector's own descriptor and not from numstd_bit_mode, so BIT
    // and element vectors can appear on one line and both print correctly. The test compares
    // descriptor addresses: an element type equal to the built-in BIT in content but stored
    // elsewhere would print with the element characters.
    bool bit = v.td->u.elem == td_builtin_bit();
    std::string s;
    for (int32_t i = 0; i < v.td->size; ++i) {
        uint8_t b = v.buf[i];
        // The byte 1 prints as '1' in a BIT vector and as 'X' in an element vector. A byte outside
        // the alphabet becomes '?', so a bad value written by the called function is visible and
        // does not index past kDigits.
        s += bit ? (b <= 1 ? static_cast<char>('0' + b) : '?') : (b < 9 ? kDigits[b] : '?');
    }
    return s;
}

// Unpacks the value to one code per byte and prints those, so the output shows n elements and
// nothing of the unused bits in the last pair. words_text is the function that shows the raw
// storage.
std::string ux_text(ux01v_val v)
{
    int32_t n = ux01v_length(v.td);
    // Leaves before the descriptor is built, because n - 1 downto 0 would have a left bound of -1
    // for an empty value.
    if (n == 0)
        return "null";
    // A temporary descriptor for the unpacked codes, with bounds n-1 downto 0 like the vectors
    // made from arguments. It lives on the stack, which is enough because the codes are turned
    // into text before the function returns.
    type_desc etd{};
    td_init_array(&etd, 0, n - 1, 0, -1, td_builtin_std_ulogic());
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    ux01v_to_codes(v.td, v.data, &etd, codes.data());
    std::string s;
    for (uint8_t c : codes)
        s += c < 9 ? kDigits[c] : '?';
    return s;
}

// A packed value's pairs, least significant first.
std::string words_text(ux01v_val v)
{
    std::string s;
    // A value without a descriptor gives zero rounds and so "null". Pair p occupies words 2p and
    // 2p+1, so the second pair is in words 2 and 3.
    for (uint32_t p = 0; p < (v.td ? v.td->width : 0); ++p) {
        // The longest piece is a blank, eight digits, a colon and eight digits, 18 characters and
        // the terminator, so 32 bytes are enough.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%08x:%08x", p ? " " : "", v.data[2 * p], v.data[2 * p + 1]);
        s += buf;
    }
    return s.empty() ? "null" : s;
}

// The answer of one table entry, already turned into text. The text is built inside the entry,
// while the arguments and the results still exist; after that the line can release both. There is
// one maker for each kind of result, so an entry states by its choice of maker how its result is
// to be read.
struct Out {
    std::string text;
    static Out V(numstd_vec v) { return {vec_text(v)}; }
    static Out X(ux01v_val v) { return {ux_text(v)}; }
    static Out T(int t) { return {t ? "TRUE" : "FALSE"}; }
    static Out I(int32_t v) { return {std::to_string(v)}; }
    static Out U(uint32_t v) { return {std::to_string(v)}; }
    static Out L(int64_t v) { return {std::to_string(v)}; }
    static Out E(int c)
    {
        // Reads the global that call() set for this line, so the text has to be made before
        // vlcalc_ns_line clears the switches. In bit mode the low bit is printed; otherwise the
        // same number is taken as an element code, so 1 prints as "1" in bit mode and as "X"
        // outside it.
        if (numstd_bit_mode)
            return {std::string(1, static_cast<char>('0' + (c & 1)))};
        return {std::string(1, c >= 0 && c < 9 ? kDigits[c] : '?')};
    }
};

// Only the low bit of a byte is printed, so a byte holding 2 would show as '0'. Empty strings give
// "null", which keeps the output column from vanishing.
std::string bits_text(const std::vector<uint8_t>& b)
{
    std::string s;
    for (uint8_t x : b)
        s += static_cast<char>('0' + (x & 1));
    return s.empty() ? "null" : s;
}

// A packed value's words, least significant first ("%08x", or "%08x:%08x" pairs).
std::string packed_text(numstd_vec v)
{
    // Reads the layout from the descriptor's flags: bit 0 set with bit 1 clear means one word per
    // unit of width, and everything else is printed as pairs. The descriptor is that of the value
    // handed in, so for the functions that return a vector it is the returned one that decides,
    // not the destination argument.
    bool two = (v.td->sub_flags & 1) && !(v.td->sub_flags & 2);
    // Reverses the cast made in packed(). The number of words read follows from width and from the
    // layout chosen above: width words for two-state, twice that for pairs.
    auto* w = reinterpret_cast<const uint32_t*>(v.buf);
    std::string s;
    for (uint32_t i = 0; i < v.td->width; ++i) {
        char buf[32];
        if (two)
            std::snprintf(buf, sizeof buf, "%s%08x", i ? " " : "", w[i]);
        else
            std::snprintf(buf, sizeof buf, "%s%08x:%08x", i ? " " : "", w[2 * i], w[2 * i + 1]);
        s += buf;
    }
    return s;
}

// The workers' destinations, printed after the call.
Out Dest(numstd_vec a) { return {vec_text(a)}; }
// For a worker that fills two vectors. The order of the parameters is the order of the output, so
// divmod prints the vector from its first argument and then the one from its second.
Out Dest(numstd_vec a, numstd_vec b) { return {vec_text(a) + " " + vec_text(b)}; }

// One callable function. name is what the line says, without the numstd_ or ux01v_ prefix; args is
// the exact number of words that must follow it. call is a plain function pointer, so the table's
// lambdas cannot capture anything and get all they need from Args and the global switches.
struct Entry {
    const char* name;
    size_t args;
    Out (*call)(Args&);
};

// Searched from the top by call(), so a repeated name would hide the later entry. To add a
// function, give the count that matches the highest position read, and pick the Args reader and
// the Out maker by the types in its signature. Names ending in A take one more vector than their
// namesakes, as the last argument, and print the vector returned. C++ leaves open in which order
// the readers inside one call run; each has its own storage, so at most the choice between two
// error messages depends on it.
const Entry kNumstd[] = {
    {"add_uu", 2, [](Args& a) { return Out::V(numstd_add_uu(a.vec(0), a.vec(1))); }},
    {"add_ss", 2, [](Args& a) { return Out::V(numstd_add_ss(a.vec(0), a.vec(1))); }},
    {"add_us", 2, [](Args& a) { return Out::V(numstd_add_us(a.vec(0), a.vec(1))); }},
    {"add_su", 2, [](Args& a) { return Out::V(numstd_add_su(a.vec(0), a.vec(1))); }},
    {"add_ui", 2, [](Args& a) { return Out::V(numstd_add_ui(a.vec(0), a.i32(1))); }},
    {"add_iu", 2, [](Args& a) { return Out::V(numstd_add_iu(a.i32(0), a.vec(1))); }},
    {"add_si", 2, [](Args& a) { return Out::V(numstd_add_si(a.vec(0), a.i32(1))); }},
    {"add_is", 2, [](Args& a) { return Out::V(numstd_add_is(a.i32(0), a.vec(1))); }},
    {"add_ul", 2, [](Args& a) { return Out::V(numstd_add_ul(a.vec(0), a.elem(1))); }},
    {"add_lu", 2, [](Args& a) { return Out::V(numstd_add_lu(a.elem(0), a.vec(1))); }},
    {"add_sl", 2, [](Args& a) { return Out::V(numstd_add_sl(a.vec(0), a.elem(1))); }},
    {"add_ls", 2, [](Args& a) { return Out::V(numstd_add_ls(a.elem(0), a.vec(1))); }},
    {"add_uuA", 3, [](Args& a) { return Out::V(numstd_add_uuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"add_ssA", 3, [](Args& a) { return Out::V(numstd_add_ssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"add_usA", 3, [](Args& a) { return Out::V(numstd_add_usA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"add_suA", 3, [](Args& a) { return Out::V(numstd_add_suA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"add_uiA", 3, [](Args& a) { return Out::V(numstd_add_uiA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"add_iuA", 3, [](Args& a) { return Out::V(numstd_add_iuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"add_siA", 3, [](Args& a) { return Out::V(numstd_add_siA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"add_isA", 3, [](Args& a) { return Out::V(numstd_add_isA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"add_ulA", 3, [](Args& a) { return Out::V(numstd_add_ulA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"add_luA", 3, [](Args& a) { return Out::V(numstd_add_luA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"add_slA", 3, [](Args& a) { return Out::V(numstd_add_slA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"add_lsA", 3, [](Args& a) { return Out::V(numstd_add_lsA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"sub_uu", 2, [](Args& a) { return Out::V(numstd_sub_uu(a.vec(0), a.vec(1))); }},
    {"sub_ss", 2, [](Args& a) { return Out::V(numstd_sub_ss(a.vec(0), a.vec(1))); }},
    {"sub_us", 2, [](Args& a) { return Out::V(numstd_sub_us(a.vec(0), a.vec(1))); }},
    {"sub_su", 2, [](Args& a) { return Out::V(numstd_sub_su(a.vec(0), a.vec(1))); }},
    {"sub_ui", 2, [](Args& a) { return Out::V(numstd_sub_ui(a.vec(0), a.i32(1))); }},
    {"sub_iu", 2, [](Args& a) { return Out::V(numstd_sub_iu(a.i32(0), a.vec(1))); }},
    {"sub_si", 2, [](Args& a) { return Out::V(numstd_sub_si(a.vec(0), a.i32(1))); }},
    {"sub_is", 2, [](Args& a) { return Out::V(numstd_sub_is(a.i32(0), a.vec(1))); }},
    {"sub_ul", 2, [](Args& a) { return Out::V(numstd_sub_ul(a.vec(0), a.elem(1))); }},
    {"sub_lu", 2, [](Args& a) { return Out::V(numstd_sub_lu(a.elem(0), a.vec(1))); }},
    {"sub_sl", 2, [](Args& a) { return Out::V(numstd_sub_sl(a.vec(0), a.elem(1))); }},
    {"sub_ls", 2, [](Args& a) { return Out::V(numstd_sub_ls(a.elem(0), a.vec(1))); }},
    {"sub_uuA", 3, [](Args& a) { return Out::V(numstd_sub_uuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"sub_ssA", 3, [](Args& a) { return Out::V(numstd_sub_ssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"sub_usA", 3, [](Args& a) { return Out::V(numstd_sub_usA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"sub_suA", 3, [](Args& a) { return Out::V(numstd_sub_suA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"sub_uiA", 3, [](Args& a) { return Out::V(numstd_sub_uiA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"sub_iuA", 3, [](Args& a) { return Out::V(numstd_sub_iuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"sub_siA", 3, [](Args& a) { return Out::V(numstd_sub_siA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"sub_isA", 3, [](Args& a) { return Out::V(numstd_sub_isA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"sub_ulA", 3, [](Args& a) { return Out::V(numstd_sub_ulA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"sub_luA", 3, [](Args& a) { return Out::V(numstd_sub_luA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"sub_slA", 3, [](Args& a) { return Out::V(numstd_sub_slA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"sub_lsA", 3, [](Args& a) { return Out::V(numstd_sub_lsA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"neg", 1, [](Args& a) { return Out::V(numstd_neg(a.vec(0))); }},
    {"abs", 1, [](Args& a) { return Out::V(numstd_abs(a.vec(0))); }},
    {"pos_u", 1, [](Args& a) { return Out::V(numstd_pos_u(a.vec(0))); }},
    {"pos_s", 1, [](Args& a) { return Out::V(numstd_pos_s(a.vec(0))); }},
    {"negA", 2, [](Args& a) { return Out::V(numstd_negA(a.vec(0), a.vec(1))); }},
    {"absA", 2, [](Args& a) { return Out::V(numstd_absA(a.vec(0), a.vec(1))); }},
    {"mul_uu", 2, [](Args& a) { return Out::V(numstd_mul_uu(a.vec(0), a.vec(1))); }},
    {"mul_uuA", 3, [](Args& a) { return Out::V(numstd_mul_uuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mul_ss", 2, [](Args& a) { return Out::V(numstd_mul_ss(a.vec(0), a.vec(1))); }},
    {"mul_ssA", 3, [](Args& a) { return Out::V(numstd_mul_ssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mul_us", 2, [](Args& a) { return Out::V(numstd_mul_us(a.vec(0), a.vec(1))); }},
    {"mul_usA", 3, [](Args& a) { return Out::V(numstd_mul_usA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mul_su", 2, [](Args& a) { return Out::V(numstd_mul_su(a.vec(0), a.vec(1))); }},
    {"mul_suA", 3, [](Args& a) { return Out::V(numstd_mul_suA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"less_uu", 2, [](Args& a) { return Out::T(numstd_less_uu(a.vec(0), a.vec(1))); }},
    {"less_ss", 2, [](Args& a) { return Out::T(numstd_less_ss(a.vec(0), a.vec(1))); }},
    {"less_us", 2, [](Args& a) { return Out::T(numstd_less_us(a.vec(0), a.vec(1))); }},
    {"less_su", 2, [](Args& a) { return Out::T(numstd_less_su(a.vec(0), a.vec(1))); }},
    {"less_ui", 2, [](Args& a) { return Out::T(numstd_less_ui(a.vec(0), a.i32(1))); }},
    {"less_si", 2, [](Args& a) { return Out::T(numstd_less_si(a.vec(0), a.i32(1))); }},
    {"less_iu", 2, [](Args& a) { return Out::T(numstd_less_iu(a.i32(0), a.vec(1))); }},
    {"less_is", 2, [](Args& a) { return Out::T(numstd_less_is(a.i32(0), a.vec(1))); }},
    {"lesseq_uu", 2, [](Args& a) { return Out::T(numstd_lesseq_uu(a.vec(0), a.vec(1))); }},
    {"lesseq_ss", 2, [](Args& a) { return Out::T(numstd_lesseq_ss(a.vec(0), a.vec(1))); }},
    {"lesseq_us", 2, [](Args& a) { return Out::T(numstd_lesseq_us(a.vec(0), a.vec(1))); }},
    {"lesseq_su", 2, [](Args& a) { return Out::T(numstd_lesseq_su(a.vec(0), a.vec(1))); }},
    {"lesseq_ui", 2, [](Args& a) { return Out::T(numstd_lesseq_ui(a.vec(0), a.i32(1))); }},
    {"lesseq_si", 2, [](Args& a) { return Out::T(numstd_lesseq_si(a.vec(0), a.i32(1))); }},
    {"lesseq_iu", 2, [](Args& a) { return Out::T(numstd_lesseq_iu(a.i32(0), a.vec(1))); }},
    {"lesseq_is", 2, [](Args& a) { return Out::T(numstd_lesseq_is(a.i32(0), a.vec(1))); }},
    {"greater_uu", 2, [](Args& a) { return Out::T(numstd_greater_uu(a.vec(0), a.vec(1))); }},
    {"greater_ss", 2, [](Args& a) { return Out::T(numstd_greater_ss(a.vec(0), a.vec(1))); }},
    {"greater_us", 2, [](Args& a) { return Out::T(numstd_greater_us(a.vec(0), a.vec(1))); }},
    {"greater_su", 2, [](Args& a) { return Out::T(numstd_greater_su(a.vec(0), a.vec(1))); }},
    {"greater_ui", 2, [](Args& a) { return Out::T(numstd_greater_ui(a.vec(0), a.i32(1))); }},
    {"greater_si", 2, [](Args& a) { return Out::T(numstd_greater_si(a.vec(0), a.i32(1))); }},
    {"greater_iu", 2, [](Args& a) { return Out::T(numstd_greater_iu(a.i32(0), a.vec(1))); }},
    {"greater_is", 2, [](Args& a) { return Out::T(numstd_greater_is(a.i32(0), a.vec(1))); }},
    {"greatereq_uu", 2, [](Args& a) { return Out::T(numstd_greatereq_uu(a.vec(0), a.vec(1))); }},
    {"greatereq_ss", 2, [](Args& a) { return Out::T(numstd_greatereq_ss(a.vec(0), a.vec(1))); }},
    {"greatereq_us", 2, [](Args& a) { return Out::T(numstd_greatereq_us(a.vec(0), a.vec(1))); }},
    {"greatereq_su", 2, [](Args& a) { return Out::T(numstd_greatereq_su(a.vec(0), a.vec(1))); }},
    {"greatereq_ui", 2, [](Args& a) { return Out::T(numstd_greatereq_ui(a.vec(0), a.i32(1))); }},
    {"greatereq_si", 2, [](Args& a) { return Out::T(numstd_greatereq_si(a.vec(0), a.i32(1))); }},
    {"greatereq_iu", 2, [](Args& a) { return Out::T(numstd_greatereq_iu(a.i32(0), a.vec(1))); }},
    {"greatereq_is", 2, [](Args& a) { return Out::T(numstd_greatereq_is(a.i32(0), a.vec(1))); }},
    {"equal_uu", 2, [](Args& a) { return Out::T(numstd_equal_uu(a.vec(0), a.vec(1))); }},
    {"equal_ss", 2, [](Args& a) { return Out::T(numstd_equal_ss(a.vec(0), a.vec(1))); }},
    {"equal_us", 2, [](Args& a) { return Out::T(numstd_equal_us(a.vec(0), a.vec(1))); }},
    {"equal_su", 2, [](Args& a) { return Out::T(numstd_equal_su(a.vec(0), a.vec(1))); }},
    {"equal_ui", 2, [](Args& a) { return Out::T(numstd_equal_ui(a.vec(0), a.i32(1))); }},
    {"equal_si", 2, [](Args& a) { return Out::T(numstd_equal_si(a.vec(0), a.i32(1))); }},
    {"equal_iu", 2, [](Args& a) { return Out::T(numstd_equal_iu(a.i32(0), a.vec(1))); }},
    {"equal_is", 2, [](Args& a) { return Out::T(numstd_equal_is(a.i32(0), a.vec(1))); }},
    {"unequal_uu", 2, [](Args& a) { return Out::T(numstd_unequal_uu(a.vec(0), a.vec(1))); }},
    {"unequal_ss", 2, [](Args& a) { return Out::T(numstd_unequal_ss(a.vec(0), a.vec(1))); }},
    {"unequal_us", 2, [](Args& a) { return Out::T(numstd_unequal_us(a.vec(0), a.vec(1))); }},
    {"unequal_su", 2, [](Args& a) { return Out::T(numstd_unequal_su(a.vec(0), a.vec(1))); }},
    {"unequal_ui", 2, [](Args& a) { return Out::T(numstd_unequal_ui(a.vec(0), a.i32(1))); }},
    {"unequal_si", 2, [](Args& a) { return Out::T(numstd_unequal_si(a.vec(0), a.i32(1))); }},
    {"unequal_iu", 2, [](Args& a) { return Out::T(numstd_unequal_iu(a.i32(0), a.vec(1))); }},
    {"unequal_is", 2, [](Args& a) { return Out::T(numstd_unequal_is(a.i32(0), a.vec(1))); }},
    {"conv_integer_i", 1, [](Args& a) { return Out::I(numstd_conv_integer_i(a.i32(0))); }},
    {"conv_integer31", 1, [](Args& a) { return Out::I(numstd_conv_integer31(a.vec(0))); }},
    {"conv_integer32", 1, [](Args& a) { return Out::I(numstd_conv_integer32(a.vec(0))); }},
    {"conv_integer_u", 2, [](Args& a) { return Out::I(numstd_conv_integer_u(a.vec(0), a.i32(1))); }},
    {"conv_integer", 1, [](Args& a) { return Out::I(numstd_conv_integer(a.vec(0))); }},
    {"conv_integer_l", 1, [](Args& a) { return Out::I(numstd_conv_integer_l(a.elem(0))); }},
    {"conv_integer64_u", 1, [](Args& a) { return Out::L(numstd_conv_integer64_u(a.vec(0))); }},
    {"conv_integer64_s", 1, [](Args& a) { return Out::L(numstd_conv_integer64_s(a.vec(0))); }},
    {"conv_unsigned_i", 2, [](Args& a) { return Out::V(numstd_conv_unsigned_i(a.i32(0), a.i32(1))); }},
    {"conv_unsigned_u", 2, [](Args& a) { return Out::V(numstd_conv_unsigned_u(a.vec(0), a.i32(1))); }},
    {"conv_unsigned_s", 2, [](Args& a) { return Out::V(numstd_conv_unsigned_s(a.vec(0), a.i32(1))); }},
    {"conv_unsigned_l", 2, [](Args& a) { return Out::V(numstd_conv_unsigned_l(a.elem(0), a.i32(1))); }},
    {"conv_unsigned_iA", 3, [](Args& a) { return Out::V(numstd_conv_unsigned_iA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"conv_unsigned_uA", 3, [](Args& a) { return Out::V(numstd_conv_unsigned_uA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"conv_unsigned_sA", 3, [](Args& a) { return Out::V(numstd_conv_unsigned_sA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"conv_unsigned_lA", 3, [](Args& a) { return Out::V(numstd_conv_unsigned_lA(a.elem(0), a.i32(1), a.vec(2))); }},
    {"conv_signed_i", 2, [](Args& a) { return Out::V(numstd_conv_signed_i(a.i32(0), a.i32(1))); }},
    {"conv_signed_u", 2, [](Args& a) { return Out::V(numstd_conv_signed_u(a.vec(0), a.i32(1))); }},
    {"conv_signed_s", 2, [](Args& a) { return Out::V(numstd_conv_signed_s(a.vec(0), a.i32(1))); }},
    {"conv_signed_l", 2, [](Args& a) { return Out::V(numstd_conv_signed_l(a.elem(0), a.i32(1))); }},
    {"conv_signed_iA", 3, [](Args& a) { return Out::V(numstd_conv_signed_iA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"conv_signed_uA", 3, [](Args& a) { return Out::V(numstd_conv_signed_uA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"conv_signed_sA", 3, [](Args& a) { return Out::V(numstd_conv_signed_sA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"conv_signed_lA", 3, [](Args& a) { return Out::V(numstd_conv_signed_lA(a.elem(0), a.i32(1), a.vec(2))); }},
    {"conv_slv_i", 2, [](Args& a) { return Out::V(numstd_conv_slv_i(a.i32(0), a.i32(1))); }},
    {"conv_slv_u", 2, [](Args& a) { return Out::V(numstd_conv_slv_u(a.vec(0), a.i32(1))); }},
    {"conv_slv_s", 2, [](Args& a) { return Out::V(numstd_conv_slv_s(a.vec(0), a.i32(1))); }},
    {"conv_slv_l", 2, [](Args& a) { return Out::V(numstd_conv_slv_l(a.elem(0), a.i32(1))); }},
    {"conv_slv_iA", 3, [](Args& a) { return Out::V(numstd_conv_slv_iA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"conv_slv_uA", 3, [](Args& a) { return Out::V(numstd_conv_slv_uA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"conv_slv_sA", 3, [](Args& a) { return Out::V(numstd_conv_slv_sA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"conv_slv_lA", 3, [](Args& a) { return Out::V(numstd_conv_slv_lA(a.elem(0), a.i32(1), a.vec(2))); }},
    {"ext", 2, [](Args& a) { return Out::V(numstd_ext(a.vec(0), a.i32(1))); }},
    {"sxt", 2, [](Args& a) { return Out::V(numstd_sxt(a.vec(0), a.i32(1))); }},
    {"extA", 3, [](Args& a) { return Out::V(numstd_extA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"sxtA", 3, [](Args& a) { return Out::V(numstd_sxtA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"identity", 1, [](Args& a) { return Out::V(numstd_identity(a.vec(0))); }},
    {"shl_u", 2, [](Args& a) { return Out::V(numstd_shl_u(a.vec(0), a.vec(1))); }},
    {"shl_uA", 3, [](Args& a) { return Out::V(numstd_shl_uA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"shl_s", 2, [](Args& a) { return Out::V(numstd_shl_s(a.vec(0), a.vec(1))); }},
    {"shl_sA", 3, [](Args& a) { return Out::V(numstd_shl_sA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"shr_u", 2, [](Args& a) { return Out::V(numstd_shr_u(a.vec(0), a.vec(1))); }},
    {"shr_uA", 3, [](Args& a) { return Out::V(numstd_shr_uA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"shr_s", 2, [](Args& a) { return Out::V(numstd_shr_s(a.vec(0), a.vec(1))); }},
    {"shr_sA", 3, [](Args& a) { return Out::V(numstd_shr_sA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"and_reduce", 1, [](Args& a) { return Out::E(numstd_and_reduce(a.vec(0))); }},
    {"nand_reduce", 1, [](Args& a) { return Out::E(numstd_nand_reduce(a.vec(0))); }},
    {"or_reduce", 1, [](Args& a) { return Out::E(numstd_or_reduce(a.vec(0))); }},
    {"nor_reduce", 1, [](Args& a) { return Out::E(numstd_nor_reduce(a.vec(0))); }},
    {"xor_reduce", 1, [](Args& a) { return Out::E(numstd_xor_reduce(a.vec(0))); }},
    {"xnor_reduce", 1, [](Args& a) { return Out::E(numstd_xnor_reduce(a.vec(0))); }},
    {"cmp_vv", 6, [](Args& a) { return Out::T(numstd_cmp_vv(a.i32(0), a.vec(1), a.vec(2), a.i32(3), a.text(4), a.i32(5))); }},
    {"cmp_vi", 7, [](Args& a) { return Out::T(numstd_cmp_vi(a.i32(0), a.i32(1), a.vec(2), a.i32(3), a.text(4), a.i32(5), a.i32(6))); }},
    {"eq_vv", 5, [](Args& a) { return Out::T(numstd_eq_vv(a.vec(0), a.vec(1), a.i32(2), a.text(3), a.i32(4))); }},
    {"eq_vi", 5, [](Args& a) { return Out::T(numstd_eq_vi(a.i32(0), a.vec(1), a.i32(2), a.text(3), a.i32(4))); }},
    {"unsigned_bits", 1, [](Args& a) { return Out::I(numstd_unsigned_bits(a.i32(0))); }},
    {"signed_bits", 1, [](Args& a) { return Out::I(numstd_signed_bits(a.i32(0))); }},
    {"to_integer_u", 1, [](Args& a) { return Out::I(numstd_to_integer_u(a.vec(0))); }},
    {"to_integer_s", 1, [](Args& a) { return Out::I(numstd_to_integer_s(a.vec(0))); }},
    {"to_unsigned", 2, [](Args& a) { return Out::V(numstd_to_unsigned(a.i32(0), a.i32(1))); }},
    {"to_unsignedA", 3, [](Args& a) { return Out::V(numstd_to_unsignedA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"to_unsigned_bit", 2, [](Args& a) { return Out::V(numstd_to_unsigned_bit(a.i32(0), a.i32(1))); }},
    {"to_unsigned_bitA", 3, [](Args& a) { return Out::V(numstd_to_unsigned_bitA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"to_signed", 2, [](Args& a) { return Out::V(numstd_to_signed(a.i32(0), a.i32(1))); }},
    {"to_signedA", 3, [](Args& a) { return Out::V(numstd_to_signedA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"to_signed_bit", 2, [](Args& a) { return Out::V(numstd_to_signed_bit(a.i32(0), a.i32(1))); }},
    {"to_signed_bitA", 3, [](Args& a) { return Out::V(numstd_to_signed_bitA(a.i32(0), a.i32(1), a.vec(2))); }},
    {"to_unsigned_sr", 2, [](Args& a) { return Out::V(numstd_to_unsigned_sr(a.i32(0), a.vec(1))); }},
    {"to_unsigned_srA", 3, [](Args& a) { return Out::V(numstd_to_unsigned_srA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"to_unsigned_sr_bit", 2, [](Args& a) { return Out::V(numstd_to_unsigned_sr_bit(a.i32(0), a.vec(1))); }},
    {"to_unsigned_sr_bitA", 3, [](Args& a) { return Out::V(numstd_to_unsigned_sr_bitA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"to_signed_sr", 2, [](Args& a) { return Out::V(numstd_to_signed_sr(a.i32(0), a.vec(1))); }},
    {"to_signed_srA", 3, [](Args& a) { return Out::V(numstd_to_signed_srA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"to_signed_sr_bit", 2, [](Args& a) { return Out::V(numstd_to_signed_sr_bit(a.i32(0), a.vec(1))); }},
    {"to_signed_sr_bitA", 3, [](Args& a) { return Out::V(numstd_to_signed_sr_bitA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"nat_to_temp", 3, [](Args& a) { return Out::V(numstd_nat_to_temp(a.i32(0), a.i32(1), a.i32(2))); }},
    {"int_to_temp", 3, [](Args& a) { return Out::V(numstd_int_to_temp(a.i32(0), a.i32(1), a.i32(2))); }},
    {"int_bit0_set", 1, [](Args& a) { return Out::I(numstd_int_bit0_set(a.i32(0))); }},
    {"int_to_vec8", 1, [](Args& a) { return Out::V(numstd_int_to_vec8(a.i32(0))); }},
    {"bool_to_vec", 1, [](Args& a) { return Out::V(numstd_bool_to_vec(a.i32(0))); }},
    {"resize_sA", 3, [](Args& a) { return Out::V(numstd_resize_sA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"resize_uA", 3, [](Args& a) { return Out::V(numstd_resize_uA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"resize_s_srA", 3, [](Args& a) { return Out::V(numstd_resize_s_srA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"resize_u_srA", 3, [](Args& a) { return Out::V(numstd_resize_u_srA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"to_01_u", 2, [](Args& a) { return Out::V(numstd_to_01_u(a.vec(0), a.elem(1))); }},
    {"to_01_s", 2, [](Args& a) { return Out::V(numstd_to_01_s(a.vec(0), a.elem(1))); }},
    {"to_01_uA", 3, [](Args& a) { return Out::V(numstd_to_01_uA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"to_01_sA", 3, [](Args& a) { return Out::V(numstd_to_01_sA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"to_x01_u", 1, [](Args& a) { return Out::V(numstd_to_x01_u(a.vec(0))); }},
    {"to_x01_uA", 2, [](Args& a) { return Out::V(numstd_to_x01_uA(a.vec(0), a.vec(1))); }},
    {"to_x01_s", 1, [](Args& a) { return Out::V(numstd_to_x01_s(a.vec(0))); }},
    {"to_x01_sA", 2, [](Args& a) { return Out::V(numstd_to_x01_sA(a.vec(0), a.vec(1))); }},
    {"to_x01z_u", 1, [](Args& a) { return Out::V(numstd_to_x01z_u(a.vec(0))); }},
    {"to_x01z_uA", 2, [](Args& a) { return Out::V(numstd_to_x01z_uA(a.vec(0), a.vec(1))); }},
    {"to_x01z_s", 1, [](Args& a) { return Out::V(numstd_to_x01z_s(a.vec(0))); }},
    {"to_x01z_sA", 2, [](Args& a) { return Out::V(numstd_to_x01z_sA(a.vec(0), a.vec(1))); }},
    {"to_ux01_u", 1, [](Args& a) { return Out::V(numstd_to_ux01_u(a.vec(0))); }},
    {"to_ux01_uA", 2, [](Args& a) { return Out::V(numstd_to_ux01_uA(a.vec(0), a.vec(1))); }},
    {"to_ux01_s", 1, [](Args& a) { return Out::V(numstd_to_ux01_s(a.vec(0))); }},
    {"to_ux01_sA", 2, [](Args& a) { return Out::V(numstd_to_ux01_sA(a.vec(0), a.vec(1))); }},
    {"is_meta_u", 1, [](Args& a) { return Out::I(numstd_is_meta_u(a.vec(0))); }},
    {"is_meta_s", 1, [](Args& a) { return Out::I(numstd_is_meta_s(a.vec(0))); }},
    {"add_uuu", 2, [](Args& a) { return Out::V(numstd_add_uuu(a.vec(0), a.vec(1))); }},
    {"add_sss", 2, [](Args& a) { return Out::V(numstd_add_sss(a.vec(0), a.vec(1))); }},
    {"add_ulu", 2, [](Args& a) { return Out::V(numstd_add_ulu(a.vec(0), a.elem(1))); }},
    {"add_luu", 2, [](Args& a) { return Out::V(numstd_add_luu(a.elem(0), a.vec(1))); }},
    {"add_sls", 2, [](Args& a) { return Out::V(numstd_add_sls(a.vec(0), a.elem(1))); }},
    {"add_lss", 2, [](Args& a) { return Out::V(numstd_add_lss(a.elem(0), a.vec(1))); }},
    {"add_unu", 2, [](Args& a) { return Out::V(numstd_add_unu(a.vec(0), a.i32(1))); }},
    {"add_nuu", 2, [](Args& a) { return Out::V(numstd_add_nuu(a.i32(0), a.vec(1))); }},
    {"add_sis", 2, [](Args& a) { return Out::V(numstd_add_sis(a.vec(0), a.i32(1))); }},
    {"add_iss", 2, [](Args& a) { return Out::V(numstd_add_iss(a.i32(0), a.vec(1))); }},
    {"sub_uuu", 2, [](Args& a) { return Out::V(numstd_sub_uuu(a.vec(0), a.vec(1))); }},
    {"sub_sss", 2, [](Args& a) { return Out::V(numstd_sub_sss(a.vec(0), a.vec(1))); }},
    {"sub_ulu", 2, [](Args& a) { return Out::V(numstd_sub_ulu(a.vec(0), a.elem(1))); }},
    {"sub_luu", 2, [](Args& a) { return Out::V(numstd_sub_luu(a.elem(0), a.vec(1))); }},
    {"sub_sls", 2, [](Args& a) { return Out::V(numstd_sub_sls(a.vec(0), a.elem(1))); }},
    {"sub_lss", 2, [](Args& a) { return Out::V(numstd_sub_lss(a.elem(0), a.vec(1))); }},
    {"sub_unu", 2, [](Args& a) { return Out::V(numstd_sub_unu(a.vec(0), a.i32(1))); }},
    {"sub_nuu", 2, [](Args& a) { return Out::V(numstd_sub_nuu(a.i32(0), a.vec(1))); }},
    {"sub_sis", 2, [](Args& a) { return Out::V(numstd_sub_sis(a.vec(0), a.i32(1))); }},
    {"sub_iss", 2, [](Args& a) { return Out::V(numstd_sub_iss(a.i32(0), a.vec(1))); }},
    {"abs_ss", 1, [](Args& a) { return Out::V(numstd_abs_ss(a.vec(0))); }},
    {"neg_ss", 1, [](Args& a) { return Out::V(numstd_neg_ss(a.vec(0))); }},
    {"mul_uuu", 2, [](Args& a) { return Out::V(numstd_mul_uuu(a.vec(0), a.vec(1))); }},
    {"mul_sss", 2, [](Args& a) { return Out::V(numstd_mul_sss(a.vec(0), a.vec(1))); }},
    {"mul_unu", 2, [](Args& a) { return Out::V(numstd_mul_unu(a.vec(0), a.i32(1))); }},
    {"mul_nuu", 2, [](Args& a) { return Out::V(numstd_mul_nuu(a.i32(0), a.vec(1))); }},
    {"mul_sis", 2, [](Args& a) { return Out::V(numstd_mul_sis(a.vec(0), a.i32(1))); }},
    {"mul_iss", 2, [](Args& a) { return Out::V(numstd_mul_iss(a.i32(0), a.vec(1))); }},
    {"div_uuu", 2, [](Args& a) { return Out::V(numstd_div_uuu(a.vec(0), a.vec(1))); }},
    {"div_sss", 2, [](Args& a) { return Out::V(numstd_div_sss(a.vec(0), a.vec(1))); }},
    {"div_unu", 2, [](Args& a) { return Out::V(numstd_div_unu(a.vec(0), a.i32(1))); }},
    {"div_nuu", 2, [](Args& a) { return Out::V(numstd_div_nuu(a.i32(0), a.vec(1))); }},
    {"div_sis", 2, [](Args& a) { return Out::V(numstd_div_sis(a.vec(0), a.i32(1))); }},
    {"div_iss", 2, [](Args& a) { return Out::V(numstd_div_iss(a.i32(0), a.vec(1))); }},
    {"rem_uuu", 2, [](Args& a) { return Out::V(numstd_rem_uuu(a.vec(0), a.vec(1))); }},
    {"rem_sss", 2, [](Args& a) { return Out::V(numstd_rem_sss(a.vec(0), a.vec(1))); }},
    {"rem_unu", 2, [](Args& a) { return Out::V(numstd_rem_unu(a.vec(0), a.i32(1))); }},
    {"rem_nuu", 2, [](Args& a) { return Out::V(numstd_rem_nuu(a.i32(0), a.vec(1))); }},
    {"rem_sis", 2, [](Args& a) { return Out::V(numstd_rem_sis(a.vec(0), a.i32(1))); }},
    {"rem_iss", 2, [](Args& a) { return Out::V(numstd_rem_iss(a.i32(0), a.vec(1))); }},
    {"mod_uuu", 2, [](Args& a) { return Out::V(numstd_mod_uuu(a.vec(0), a.vec(1))); }},
    {"mod_sss", 2, [](Args& a) { return Out::V(numstd_mod_sss(a.vec(0), a.vec(1))); }},
    {"mod_unu", 2, [](Args& a) { return Out::V(numstd_mod_unu(a.vec(0), a.i32(1))); }},
    {"mod_nuu", 2, [](Args& a) { return Out::V(numstd_mod_nuu(a.i32(0), a.vec(1))); }},
    {"mod_sis", 2, [](Args& a) { return Out::V(numstd_mod_sis(a.vec(0), a.i32(1))); }},
    {"mod_iss", 2, [](Args& a) { return Out::V(numstd_mod_iss(a.i32(0), a.vec(1))); }},
    {"lt_uu", 2, [](Args& a) { return Out::T(numstd_lt_uu(a.vec(0), a.vec(1))); }},
    {"lt_ss", 2, [](Args& a) { return Out::T(numstd_lt_ss(a.vec(0), a.vec(1))); }},
    {"lt_un", 2, [](Args& a) { return Out::T(numstd_lt_un(a.vec(0), a.i32(1))); }},
    {"lt_nu", 2, [](Args& a) { return Out::T(numstd_lt_nu(a.i32(0), a.vec(1))); }},
    {"lt_si", 2, [](Args& a) { return Out::T(numstd_lt_si(a.vec(0), a.i32(1))); }},
    {"lt_is", 2, [](Args& a) { return Out::T(numstd_lt_is(a.i32(0), a.vec(1))); }},
    {"le_uu", 2, [](Args& a) { return Out::T(numstd_le_uu(a.vec(0), a.vec(1))); }},
    {"le_ss", 2, [](Args& a) { return Out::T(numstd_le_ss(a.vec(0), a.vec(1))); }},
    {"le_un", 2, [](Args& a) { return Out::T(numstd_le_un(a.vec(0), a.i32(1))); }},
    {"le_nu", 2, [](Args& a) { return Out::T(numstd_le_nu(a.i32(0), a.vec(1))); }},
    {"le_si", 2, [](Args& a) { return Out::T(numstd_le_si(a.vec(0), a.i32(1))); }},
    {"le_is", 2, [](Args& a) { return Out::T(numstd_le_is(a.i32(0), a.vec(1))); }},
    {"gt_uu", 2, [](Args& a) { return Out::T(numstd_gt_uu(a.vec(0), a.vec(1))); }},
    {"gt_ss", 2, [](Args& a) { return Out::T(numstd_gt_ss(a.vec(0), a.vec(1))); }},
    {"gt_un", 2, [](Args& a) { return Out::T(numstd_gt_un(a.vec(0), a.i32(1))); }},
    {"gt_nu", 2, [](Args& a) { return Out::T(numstd_gt_nu(a.i32(0), a.vec(1))); }},
    {"gt_si", 2, [](Args& a) { return Out::T(numstd_gt_si(a.vec(0), a.i32(1))); }},
    {"gt_is", 2, [](Args& a) { return Out::T(numstd_gt_is(a.i32(0), a.vec(1))); }},
    {"ge_uu", 2, [](Args& a) { return Out::T(numstd_ge_uu(a.vec(0), a.vec(1))); }},
    {"ge_ss", 2, [](Args& a) { return Out::T(numstd_ge_ss(a.vec(0), a.vec(1))); }},
    {"ge_un", 2, [](Args& a) { return Out::T(numstd_ge_un(a.vec(0), a.i32(1))); }},
    {"ge_nu", 2, [](Args& a) { return Out::T(numstd_ge_nu(a.i32(0), a.vec(1))); }},
    {"ge_si", 2, [](Args& a) { return Out::T(numstd_ge_si(a.vec(0), a.i32(1))); }},
    {"ge_is", 2, [](Args& a) { return Out::T(numstd_ge_is(a.i32(0), a.vec(1))); }},
    {"eq_uu", 2, [](Args& a) { return Out::T(numstd_eq_uu(a.vec(0), a.vec(1))); }},
    {"eq_ss", 2, [](Args& a) { return Out::T(numstd_eq_ss(a.vec(0), a.vec(1))); }},
    {"eq_un", 2, [](Args& a) { return Out::T(numstd_eq_un(a.vec(0), a.i32(1))); }},
    {"eq_nu", 2, [](Args& a) { return Out::T(numstd_eq_nu(a.i32(0), a.vec(1))); }},
    {"eq_si", 2, [](Args& a) { return Out::T(numstd_eq_si(a.vec(0), a.i32(1))); }},
    {"eq_is", 2, [](Args& a) { return Out::T(numstd_eq_is(a.i32(0), a.vec(1))); }},
    {"ne_uu", 2, [](Args& a) { return Out::T(numstd_ne_uu(a.vec(0), a.vec(1))); }},
    {"ne_ss", 2, [](Args& a) { return Out::T(numstd_ne_ss(a.vec(0), a.vec(1))); }},
    {"ne_un", 2, [](Args& a) { return Out::T(numstd_ne_un(a.vec(0), a.i32(1))); }},
    {"ne_nu", 2, [](Args& a) { return Out::T(numstd_ne_nu(a.i32(0), a.vec(1))); }},
    {"ne_si", 2, [](Args& a) { return Out::T(numstd_ne_si(a.vec(0), a.i32(1))); }},
    {"ne_is", 2, [](Args& a) { return Out::T(numstd_ne_is(a.i32(0), a.vec(1))); }},
    {"mgt_uu", 2, [](Args& a) { return Out::E(numstd_mgt_uu(a.vec(0), a.vec(1))); }},
    {"mgt_ss", 2, [](Args& a) { return Out::E(numstd_mgt_ss(a.vec(0), a.vec(1))); }},
    {"mgt_un", 2, [](Args& a) { return Out::E(numstd_mgt_un(a.vec(0), a.i32(1))); }},
    {"mgt_nu", 2, [](Args& a) { return Out::E(numstd_mgt_nu(a.i32(0), a.vec(1))); }},
    {"mgt_si", 2, [](Args& a) { return Out::E(numstd_mgt_si(a.vec(0), a.i32(1))); }},
    {"mgt_is", 2, [](Args& a) { return Out::E(numstd_mgt_is(a.i32(0), a.vec(1))); }},
    {"mge_uu", 2, [](Args& a) { return Out::E(numstd_mge_uu(a.vec(0), a.vec(1))); }},
    {"mge_ss", 2, [](Args& a) { return Out::E(numstd_mge_ss(a.vec(0), a.vec(1))); }},
    {"mge_un", 2, [](Args& a) { return Out::E(numstd_mge_un(a.vec(0), a.i32(1))); }},
    {"mge_nu", 2, [](Args& a) { return Out::E(numstd_mge_nu(a.i32(0), a.vec(1))); }},
    {"mge_si", 2, [](Args& a) { return Out::E(numstd_mge_si(a.vec(0), a.i32(1))); }},
    {"mge_is", 2, [](Args& a) { return Out::E(numstd_mge_is(a.i32(0), a.vec(1))); }},
    {"mlt_uu", 2, [](Args& a) { return Out::E(numstd_mlt_uu(a.vec(0), a.vec(1))); }},
    {"mlt_ss", 2, [](Args& a) { return Out::E(numstd_mlt_ss(a.vec(0), a.vec(1))); }},
    {"mlt_un", 2, [](Args& a) { return Out::E(numstd_mlt_un(a.vec(0), a.i32(1))); }},
    {"mlt_nu", 2, [](Args& a) { return Out::E(numstd_mlt_nu(a.i32(0), a.vec(1))); }},
    {"mlt_si", 2, [](Args& a) { return Out::E(numstd_mlt_si(a.vec(0), a.i32(1))); }},
    {"mlt_is", 2, [](Args& a) { return Out::E(numstd_mlt_is(a.i32(0), a.vec(1))); }},
    {"mle_uu", 2, [](Args& a) { return Out::E(numstd_mle_uu(a.vec(0), a.vec(1))); }},
    {"mle_ss", 2, [](Args& a) { return Out::E(numstd_mle_ss(a.vec(0), a.vec(1))); }},
    {"mle_un", 2, [](Args& a) { return Out::E(numstd_mle_un(a.vec(0), a.i32(1))); }},
    {"mle_nu", 2, [](Args& a) { return Out::E(numstd_mle_nu(a.i32(0), a.vec(1))); }},
    {"mle_si", 2, [](Args& a) { return Out::E(numstd_mle_si(a.vec(0), a.i32(1))); }},
    {"mle_is", 2, [](Args& a) { return Out::E(numstd_mle_is(a.i32(0), a.vec(1))); }},
    {"meq_uu", 2, [](Args& a) { return Out::E(numstd_meq_uu(a.vec(0), a.vec(1))); }},
    {"meq_ss", 2, [](Args& a) { return Out::E(numstd_meq_ss(a.vec(0), a.vec(1))); }},
    {"meq_un", 2, [](Args& a) { return Out::E(numstd_meq_un(a.vec(0), a.i32(1))); }},
    {"meq_nu", 2, [](Args& a) { return Out::E(numstd_meq_nu(a.i32(0), a.vec(1))); }},
    {"meq_si", 2, [](Args& a) { return Out::E(numstd_meq_si(a.vec(0), a.i32(1))); }},
    {"meq_is", 2, [](Args& a) { return Out::E(numstd_meq_is(a.i32(0), a.vec(1))); }},
    {"mne_uu", 2, [](Args& a) { return Out::E(numstd_mne_uu(a.vec(0), a.vec(1))); }},
    {"mne_ss", 2, [](Args& a) { return Out::E(numstd_mne_ss(a.vec(0), a.vec(1))); }},
    {"mne_un", 2, [](Args& a) { return Out::E(numstd_mne_un(a.vec(0), a.i32(1))); }},
    {"mne_nu", 2, [](Args& a) { return Out::E(numstd_mne_nu(a.i32(0), a.vec(1))); }},
    {"mne_si", 2, [](Args& a) { return Out::E(numstd_mne_si(a.vec(0), a.i32(1))); }},
    {"mne_is", 2, [](Args& a) { return Out::E(numstd_mne_is(a.i32(0), a.vec(1))); }},
    {"resize_s", 2, [](Args& a) { return Out::V(numstd_resize_s(a.vec(0), a.i32(1))); }},
    {"resize_u", 2, [](Args& a) { return Out::V(numstd_resize_u(a.vec(0), a.i32(1))); }},
    {"resize_s_sr", 2, [](Args& a) { return Out::V(numstd_resize_s_sr(a.vec(0), a.vec(1))); }},
    {"resize_u_sr", 2, [](Args& a) { return Out::V(numstd_resize_u_sr(a.vec(0), a.vec(1))); }},
    {"add_uuuA", 3, [](Args& a) { return Out::V(numstd_add_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"add_sssA", 3, [](Args& a) { return Out::V(numstd_add_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"add_uluA", 3, [](Args& a) { return Out::V(numstd_add_uluA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"add_luuA", 3, [](Args& a) { return Out::V(numstd_add_luuA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"add_slsA", 3, [](Args& a) { return Out::V(numstd_add_slsA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"add_lssA", 3, [](Args& a) { return Out::V(numstd_add_lssA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"add_unuA", 3, [](Args& a) { return Out::V(numstd_add_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"add_nuuA", 3, [](Args& a) { return Out::V(numstd_add_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"add_sisA", 3, [](Args& a) { return Out::V(numstd_add_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"add_issA", 3, [](Args& a) { return Out::V(numstd_add_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"sub_uuuA", 3, [](Args& a) { return Out::V(numstd_sub_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"sub_sssA", 3, [](Args& a) { return Out::V(numstd_sub_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"sub_uluA", 3, [](Args& a) { return Out::V(numstd_sub_uluA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"sub_luuA", 3, [](Args& a) { return Out::V(numstd_sub_luuA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"sub_slsA", 3, [](Args& a) { return Out::V(numstd_sub_slsA(a.vec(0), a.elem(1), a.vec(2))); }},
    {"sub_lssA", 3, [](Args& a) { return Out::V(numstd_sub_lssA(a.elem(0), a.vec(1), a.vec(2))); }},
    {"sub_unuA", 3, [](Args& a) { return Out::V(numstd_sub_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"sub_nuuA", 3, [](Args& a) { return Out::V(numstd_sub_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"sub_sisA", 3, [](Args& a) { return Out::V(numstd_sub_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"sub_issA", 3, [](Args& a) { return Out::V(numstd_sub_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"abs_ssA", 2, [](Args& a) { return Out::V(numstd_abs_ssA(a.vec(0), a.vec(1))); }},
    {"neg_ssA", 2, [](Args& a) { return Out::V(numstd_neg_ssA(a.vec(0), a.vec(1))); }},
    {"mul_uuuA", 3, [](Args& a) { return Out::V(numstd_mul_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mul_sssA", 3, [](Args& a) { return Out::V(numstd_mul_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mul_unuA", 3, [](Args& a) { return Out::V(numstd_mul_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"mul_nuuA", 3, [](Args& a) { return Out::V(numstd_mul_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"mul_sisA", 3, [](Args& a) { return Out::V(numstd_mul_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"mul_issA", 3, [](Args& a) { return Out::V(numstd_mul_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"div_uuuA", 3, [](Args& a) { return Out::V(numstd_div_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"div_sssA", 3, [](Args& a) { return Out::V(numstd_div_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"div_unuA", 3, [](Args& a) { return Out::V(numstd_div_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"div_nuuA", 3, [](Args& a) { return Out::V(numstd_div_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"div_sisA", 3, [](Args& a) { return Out::V(numstd_div_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"div_issA", 3, [](Args& a) { return Out::V(numstd_div_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"rem_uuuA", 3, [](Args& a) { return Out::V(numstd_rem_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"rem_sssA", 3, [](Args& a) { return Out::V(numstd_rem_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"rem_unuA", 3, [](Args& a) { return Out::V(numstd_rem_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"rem_nuuA", 3, [](Args& a) { return Out::V(numstd_rem_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"rem_sisA", 3, [](Args& a) { return Out::V(numstd_rem_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"rem_issA", 3, [](Args& a) { return Out::V(numstd_rem_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"mod_uuuA", 3, [](Args& a) { return Out::V(numstd_mod_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mod_sssA", 3, [](Args& a) { return Out::V(numstd_mod_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"mod_unuA", 3, [](Args& a) { return Out::V(numstd_mod_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"mod_nuuA", 3, [](Args& a) { return Out::V(numstd_mod_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"mod_sisA", 3, [](Args& a) { return Out::V(numstd_mod_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"mod_issA", 3, [](Args& a) { return Out::V(numstd_mod_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"add_int", 5, [](Args& a) {
         // Both vectors are held in variables, because d has to be the same buffer in the worker
         // call and in Dest. Writing a.vec(0) twice would print a new, still unwritten '-' fill.
         numstd_vec d = a.vec(0), v = a.vec(1);
         // Has to come before the worker. It takes v, the source operand at position 1, and not
         // the destination, which stands first here.
         numstd_entry_prologue(v);
         numstd_add_int(d, v, a.i32(2), a.i32(3), a.i32(4));
         // Prints the whole destination, so elements that the worker did not write still show the
         // fill.
         return Dest(d);
     }},
    {"sub_int", 6, [](Args& a) {
         // Follows the same steps as add_int, with one more integer passed to the worker.
         numstd_vec d = a.vec(0), v = a.vec(1);
         numstd_entry_prologue(v);
         numstd_sub_int(d, v, a.i32(2), a.i32(3), a.i32(4), a.i32(5));
         return Dest(d);
     }},
    {"min_uuu", 2, [](Args& a) { return Out::V(numstd_min_uuu(a.vec(0), a.vec(1))); }},
    {"min_unu", 2, [](Args& a) { return Out::V(numstd_min_unu(a.vec(0), a.i32(1))); }},
    {"min_nuu", 2, [](Args& a) { return Out::V(numstd_min_nuu(a.i32(0), a.vec(1))); }},
    {"min_uuuA", 3, [](Args& a) { return Out::V(numstd_min_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"min_unuA", 3, [](Args& a) { return Out::V(numstd_min_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"min_nuuA", 3, [](Args& a) { return Out::V(numstd_min_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"min_uuu_bit", 2, [](Args& a) { return Out::V(numstd_min_uuu_bit(a.vec(0), a.vec(1))); }},
    {"min_unu_bit", 2, [](Args& a) { return Out::V(numstd_min_unu_bit(a.vec(0), a.i32(1))); }},
    {"min_nuu_bit", 2, [](Args& a) { return Out::V(numstd_min_nuu_bit(a.i32(0), a.vec(1))); }},
    {"min_uuu_bitA", 3, [](Args& a) { return Out::V(numstd_min_uuu_bitA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"min_unu_bitA", 3, [](Args& a) { return Out::V(numstd_min_unu_bitA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"min_nuu_bitA", 3, [](Args& a) { return Out::V(numstd_min_nuu_bitA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"min_sss", 2, [](Args& a) { return Out::V(numstd_min_sss(a.vec(0), a.vec(1))); }},
    {"min_sis", 2, [](Args& a) { return Out::V(numstd_min_sis(a.vec(0), a.i32(1))); }},
    {"min_iss", 2, [](Args& a) { return Out::V(numstd_min_iss(a.i32(0), a.vec(1))); }},
    {"min_sssA", 3, [](Args& a) { return Out::V(numstd_min_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"min_sisA", 3, [](Args& a) { return Out::V(numstd_min_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"min_issA", 3, [](Args& a) { return Out::V(numstd_min_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"min_sss_bit", 2, [](Args& a) { return Out::V(numstd_min_sss_bit(a.vec(0), a.vec(1))); }},
    {"min_sis_bit", 2, [](Args& a) { return Out::V(numstd_min_sis_bit(a.vec(0), a.i32(1))); }},
    {"min_iss_bit", 2, [](Args& a) { return Out::V(numstd_min_iss_bit(a.i32(0), a.vec(1))); }},
    {"min_sss_bitA", 3, [](Args& a) { return Out::V(numstd_min_sss_bitA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"min_sis_bitA", 3, [](Args& a) { return Out::V(numstd_min_sis_bitA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"min_iss_bitA", 3, [](Args& a) { return Out::V(numstd_min_iss_bitA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"max_uuu", 2, [](Args& a) { return Out::V(numstd_max_uuu(a.vec(0), a.vec(1))); }},
    {"max_unu", 2, [](Args& a) { return Out::V(numstd_max_unu(a.vec(0), a.i32(1))); }},
    {"max_nuu", 2, [](Args& a) { return Out::V(numstd_max_nuu(a.i32(0), a.vec(1))); }},
    {"max_uuuA", 3, [](Args& a) { return Out::V(numstd_max_uuuA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"max_unuA", 3, [](Args& a) { return Out::V(numstd_max_unuA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"max_nuuA", 3, [](Args& a) { return Out::V(numstd_max_nuuA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"max_uuu_bit", 2, [](Args& a) { return Out::V(numstd_max_uuu_bit(a.vec(0), a.vec(1))); }},
    {"max_unu_bit", 2, [](Args& a) { return Out::V(numstd_max_unu_bit(a.vec(0), a.i32(1))); }},
    {"max_nuu_bit", 2, [](Args& a) { return Out::V(numstd_max_nuu_bit(a.i32(0), a.vec(1))); }},
    {"max_uuu_bitA", 3, [](Args& a) { return Out::V(numstd_max_uuu_bitA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"max_unu_bitA", 3, [](Args& a) { return Out::V(numstd_max_unu_bitA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"max_nuu_bitA", 3, [](Args& a) { return Out::V(numstd_max_nuu_bitA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"max_sss", 2, [](Args& a) { return Out::V(numstd_max_sss(a.vec(0), a.vec(1))); }},
    {"max_sis", 2, [](Args& a) { return Out::V(numstd_max_sis(a.vec(0), a.i32(1))); }},
    {"max_iss", 2, [](Args& a) { return Out::V(numstd_max_iss(a.i32(0), a.vec(1))); }},
    {"max_sssA", 3, [](Args& a) { return Out::V(numstd_max_sssA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"max_sisA", 3, [](Args& a) { return Out::V(numstd_max_sisA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"max_issA", 3, [](Args& a) { return Out::V(numstd_max_issA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"max_sss_bit", 2, [](Args& a) { return Out::V(numstd_max_sss_bit(a.vec(0), a.vec(1))); }},
    {"max_sis_bit", 2, [](Args& a) { return Out::V(numstd_max_sis_bit(a.vec(0), a.i32(1))); }},
    {"max_iss_bit", 2, [](Args& a) { return Out::V(numstd_max_iss_bit(a.i32(0), a.vec(1))); }},
    {"max_sss_bitA", 3, [](Args& a) { return Out::V(numstd_max_sss_bitA(a.vec(0), a.vec(1), a.vec(2))); }},
    {"max_sis_bitA", 3, [](Args& a) { return Out::V(numstd_max_sis_bitA(a.vec(0), a.i32(1), a.vec(2))); }},
    {"max_iss_bitA", 3, [](Args& a) { return Out::V(numstd_max_iss_bitA(a.i32(0), a.vec(1), a.vec(2))); }},
    {"std_match_l", 2, [](Args& a) { return Out::T(numstd_std_match_l(a.elem(0), a.elem(1))); }},
    {"std_match", 2, [](Args& a) { return Out::T(numstd_std_match(a.vec(0), a.vec(1))); }},
    {"find_leftmost_u", 2, [](Args& a) { return Out::I(numstd_find_leftmost_u(a.vec(0), a.elem(1))); }},
    {"find_leftmost_u_bit", 2, [](Args& a) { return Out::I(numstd_find_leftmost_u_bit(a.vec(0), a.elem(1))); }},
    {"find_leftmost_s", 2, [](Args& a) { return Out::I(numstd_find_leftmost_s(a.vec(0), a.elem(1))); }},
    {"find_leftmost_s_bit", 2, [](Args& a) { return Out::I(numstd_find_leftmost_s_bit(a.vec(0), a.elem(1))); }},
    {"find_rightmost_u", 2, [](Args& a) { return Out::I(numstd_find_rightmost_u(a.vec(0), a.elem(1))); }},
    {"find_rightmost_u_bit", 2, [](Args& a) { return Out::I(numstd_find_rightmost_u_bit(a.vec(0), a.elem(1))); }},
    {"find_rightmost_s", 2, [](Args& a) { return Out::I(numstd_find_rightmost_s(a.vec(0), a.elem(1))); }},
    {"find_rightmost_s_bit", 2, [](Args& a) { return Out::I(numstd_find_rightmost_s_bit(a.vec(0), a.elem(1))); }},
    {"is_one", 1, [](Args& a) { return Out::I(numstd_is_one(a.i32(0))); }},
    {"is_zero", 1, [](Args& a) { return Out::I(numstd_is_zero(a.i32(0))); }},
    {"pass", 1, [](Args& a) { return Out::I(numstd_pass(a.i32(0))); }},
    {"bit_to_logic", 1, [](Args& a) { return Out::E(numstd_bit_to_logic(a.i32(0))); }},
    {"not_to_logic", 1, [](Args& a) { return Out::E(numstd_not_to_logic(a.i32(0))); }},
    {"logic_is_high", 1, [](Args& a) { return Out::I(numstd_logic_is_high(a.elem(0))); }},
    {"logic_is_low", 1, [](Args& a) { return Out::I(numstd_logic_is_low(a.elem(0))); }},
    {"all_equal", 3, [](Args& a) {
         // Held in a variable because both its descriptor, for the length, and its buffer are
         // needed, and they have to belong to the same vector.
         numstd_vec v = a.vec(0);
         int32_t n = a.i32(2);
         // The function receives a bare pointer and a count, so it has no length of its own to
         // check against. v:0101 with count 5 is stopped here with an error; count 4 goes through.
         if (n > numstd_length(v)) throw Bad{"count beyond the vector"};
         return Out::I(numstd_all_equal(v.buf, a.elem(1), n));
     }},
    {"int_known", 1, [](Args& a) { numstd_vec v = a.packed(0); return Out::I(numstd_int_known(v.td, reinterpret_cast<uint32_t*>(v.buf))); }},
    {"int_abs", 2, [](Args& a) { numstd_vec v = a.packed(0), r = a.packed(1); return Out{packed_text(numstd_int_abs(v, r))}; }},
    {"int_neg", 2, [](Args& a) { numstd_vec v = a.packed(0), r = a.packed(1); return Out{packed_text(numstd_int_neg(v, r))}; }},
    {"int_add", 3, [](Args& a) { numstd_vec v = a.packed(0), w = a.packed(1), r = a.packed(2); return Out{packed_text(numstd_int_add(v, w, r))}; }},
    {"sign_extend", 2, [](Args& a) { return Out::I(numstd_sign_extend(a.i32(0), a.i32(1))); }},
    {"divmod", 5, [](Args& a) {
         // The two destinations come first and the two operands after them, so the first vector
         // operand is at position 2. That is why the prologue below gets l and not q.
         numstd_vec q = a.vec(0), r = a.vec(1), l = a.vec(2), d = a.vec(3);
         numstd_entry_prologue(l);
         numstd_divmod(q, r, l, d, a.i32(4));
         // Both outputs are printed from one call, q before r: with d:4 and d:4 as destinations
         // the answer is two groups of four characters with a blank between them.
         return Dest(q, r);
     }},
    {"div_signed", 4, [](Args& a) {
         // The order differs from divmod: operands first, then an integer, with the destination
         // last at position 3. The local d is therefore read from position 3, while the integer at
         // position 2 is read in the call itself.
         numstd_vec l = a.vec(0), r = a.vec(1), d = a.vec(3);
         numstd_entry_prologue(l);
         numstd_div_signed(l, r, a.i32(2), d);
         return Dest(d);
     }},
    {"rem_signed", 4, [](Args& a) {
         // Takes its arguments in the same order as div_signed, so the three signed workers can be
         // tried on one set of arguments by changing just the name.
         numstd_vec l = a.vec(0), r = a.vec(1), d = a.vec(3);
         numstd_entry_prologue(l);
         numstd_rem_signed(l, r, a.i32(2), d);
         return Dest(d);
     }},
    {"mod_signed", 4, [](Args& a) {
         // The prologue is run for this worker on its own left operand; what an earlier line did
         // is not relied on.
         numstd_vec l = a.vec(0), r = a.vec(1), d = a.vec(3);
         numstd_entry_prologue(l);
         numstd_mod_signed(l, r, a.i32(2), d);
         return Dest(d);
     }},
    {"remmod_un", 4, [](Args& a) {
         // The right operand is an integer here, so l is the one vector operand and the prologue
         // takes it. The word at position 2 is passed on as written, as the operator text.
         numstd_vec l = a.vec(0), d = a.vec(3);
         numstd_entry_prologue(l);
         numstd_remmod_un(l, a.i32(1), a.text(2), d);
         return Dest(d);
     }},
    {"remmod_nu", 4, [](Args& a) {
         // The mirror image of remmod_un: the integer is on the left at position 0, so the first
         // vector operand is at position 1 and the prologue gets r.
         numstd_vec r = a.vec(1), d = a.vec(3);
         numstd_entry_prologue(r);
         numstd_remmod_nu(a.i32(0), r, a.text(2), d);
         return Dest(d);
     }},
    {"negated_temp", 2, [](Args& a) {
         // The integer comes before the vector on the line, so the operand for the prologue is at
         // position 1. This function returns its vector, so the result is printed by V and there
         // is no destination argument.
         numstd_vec v = a.vec(1);
         numstd_entry_prologue(v);
         return Out::V(numstd_negated_temp(a.i32(0), v));
     }},
    {"bits_less", 4, [](Args& a) {
         // References and not copies, so the pointers given to the function are those of the
         // strings kept in Args. Reading the second string leaves the first reference valid,
         // because store_ is a deque.
         std::vector<uint8_t>& x = a.bits(2);
         std::vector<uint8_t>& y = a.bits(3);
         int32_t n = a.i32(1);
         // The function gets two bare pointers and one count, so the count must fit the shorter
         // string: with w:0101 and w:01 the largest count accepted is 2.
         if (n > static_cast<int32_t>(std::min(x.size(), y.size()))) throw Bad{"count beyond the strings"};
         return Out::I(numstd_bits_less(a.i32(0), n, x.data(), y.data()));
     }},
    {"bits_sub", 3, [](Args& a) {
         // x is both an operand and the place where the result is looked for. It has to be a
         // reference to the kept string, because a copy would not show what the call changed.
         std::vector<uint8_t>& x = a.bits(0);
         std::vector<uint8_t>& y = a.bits(1);
         int32_t n = a.i32(2);
         // Applied before the call, which could otherwise read or write past the shorter of the
         // two strings.
         if (n > static_cast<int32_t>(std::min(x.size(), y.size()))) throw Bad{"count beyond the strings"};
         numstd_bits_sub(x.data(), y.data(), n);
         // Prints the first string in full, whatever count was given, so digits beyond the count
         // are part of the answer too.
         return Out{bits_text(x)};
     }},
};

// The counterpart of kNumstd for ux lines, with the same rules for names and counts. Packed
// results are unpacked to digits by X. The words form is not listed because call() handles it
// before the search. Elements are read by elem() here as well, so a line without a b: or db:
// argument passes element codes: e:1 arrives as 3.
const Entry kUx01v[] = {
    {"and", 2, [](Args& a) { return Out::X(ux01v_and(a.ux(0), a.ux(1))); }},
    {"and_elem", 2, [](Args& a) { return Out::X(ux01v_and_elem(a.ux(0), a.elem(1))); }},
    {"elem_and", 2, [](Args& a) { return Out::X(ux01v_elem_and(a.elem(0), a.ux(1))); }},
    {"reduce_and", 1, [](Args& a) { return Out::E(ux01v_reduce_and(a.ux(0))); }},
    {"or", 2, [](Args& a) { return Out::X(ux01v_or(a.ux(0), a.ux(1))); }},
    {"or_elem", 2, [](Args& a) { return Out::X(ux01v_or_elem(a.ux(0), a.elem(1))); }},
    {"elem_or", 2, [](Args& a) { return Out::X(ux01v_elem_or(a.elem(0), a.ux(1))); }},
    {"reduce_or", 1, [](Args& a) { return Out::E(ux01v_reduce_or(a.ux(0))); }},
    {"xor", 2, [](Args& a) { return Out::X(ux01v_xor(a.ux(0), a.ux(1))); }},
    {"xor_elem", 2, [](Args& a) { return Out::X(ux01v_xor_elem(a.ux(0), a.elem(1))); }},
    {"elem_xor", 2, [](Args& a) { return Out::X(ux01v_elem_xor(a.elem(0), a.ux(1))); }},
    {"reduce_xor", 1, [](Args& a) { return Out::E(ux01v_reduce_xor(a.ux(0))); }},
    {"nand", 2, [](Args& a) { return Out::X(ux01v_nand(a.ux(0), a.ux(1))); }},
    {"nand_elem", 2, [](Args& a) { return Out::X(ux01v_nand_elem(a.ux(0), a.elem(1))); }},
    {"elem_nand", 2, [](Args& a) { return Out::X(ux01v_elem_nand(a.elem(0), a.ux(1))); }},
    {"reduce_nand", 1, [](Args& a) { return Out::E(ux01v_reduce_nand(a.ux(0))); }},
    {"nor", 2, [](Args& a) { return Out::X(ux01v_nor(a.ux(0), a.ux(1))); }},
    {"nor_elem", 2, [](Args& a) { return Out::X(ux01v_nor_elem(a.ux(0), a.elem(1))); }},
    {"elem_nor", 2, [](Args& a) { return Out::X(ux01v_elem_nor(a.elem(0), a.ux(1))); }},
    {"reduce_nor", 1, [](Args& a) { return Out::E(ux01v_reduce_nor(a.ux(0))); }},
    {"xnor", 2, [](Args& a) { return Out::X(ux01v_xnor(a.ux(0), a.ux(1))); }},
    {"xnor_elem", 2, [](Args& a) { return Out::X(ux01v_xnor_elem(a.ux(0), a.elem(1))); }},
    {"elem_xnor", 2, [](Args& a) { return Out::X(ux01v_elem_xnor(a.elem(0), a.ux(1))); }},
    {"reduce_xnor", 1, [](Args& a) { return Out::E(ux01v_reduce_xnor(a.ux(0))); }},
    {"not", 1, [](Args& a) { return Out::X(ux01v_not(a.ux(0))); }},
    {"equal", 2, [](Args& a) { return Out::T(ux01v_equal(a.ux(0), a.ux(1))); }},
    {"not_equal", 2, [](Args& a) { return Out::T(ux01v_not_equal(a.ux(0), a.ux(1))); }},
    {"concat", 2, [](Args& a) { return Out::X(ux01v_concat(a.ux(0), a.ux(1))); }},
    {"concat_elem", 2, [](Args& a) { return Out::X(ux01v_concat_elem(a.ux(0), a.elem(1))); }},
    {"concat_elem_first", 2, [](Args& a) { return Out::X(ux01v_concat_elem_first(a.elem(0), a.ux(1))); }},
    {"concat_elems", 2, [](Args& a) { return Out::X(ux01v_concat_elems(a.elem(0), a.elem(1))); }},
    {"shift_left", 2, [](Args& a) { return Out::X(ux01v_shift_left(a.ux(0), a.i32(1))); }},
    {"shift_right", 2, [](Args& a) { return Out::X(ux01v_shift_right(a.ux(0), a.i32(1))); }},
    {"rotate_left", 2, [](Args& a) { return Out::X(ux01v_rotate_left(a.ux(0), a.i32(1))); }},
    {"rotate_right", 2, [](Args& a) { return Out::X(ux01v_rotate_right(a.ux(0), a.i32(1))); }},
    {"from_codes", 2,
     [](Args& a) {
         // The vector is read once and then split into descriptor and buffer. Calling a.vec(0) for
         // each half would join the descriptor of one copy with the buffer of another.
         numstd_vec v = a.vec(0);
         // The element at position 1 is passed as the default code, where ux() fixes it at '0'.
         return Out::X(ux01v_from_codes(v.td, v.buf, a.elem(1)));
     }},
    {"from_codes_strict", 1,
     [](Args& a) {
         // This variant has no default code to pass, so the vector is its single argument.
         numstd_vec v = a.vec(0);
         return Out::X(ux01v_from_codes_strict(v.td, v.buf));
     }},
    {"fill", 2,
     [](Args& a) {
         // The fill writes into the storage of the operand itself, so the value is held in a
         // variable and printed from there after the call.
         ux01v_val v = a.ux(0);
         ux01v_fill(v.td, v.data, a.elem(1));
         // Printed as words and not as digits, so the bits beyond the vector's length in the last
         // pair are visible as well. Digits would show just the elements inside the length.
         return Out{words_text(v)};
     }},
    {"from_int", 2, [](Args& a) { return Out::X(ux01v_from_int(a.i32(0), a.i32(1))); }},
    {"to_unsigned", 1,
     [](Args& a) {
         // Printed through U, so a result with its top bit set appears as a large positive number
         // and not as a negative one.
         ux01v_val v = a.ux(0);
         return Out::U(ux01v_to_unsigned(v.td, v.data));
     }},
    {"to_signed", 1,
     [](Args& a) {
         // The signed reading of a packed value, printed through I. Together with to_unsigned it
         // shows both readings of the same digits.
         ux01v_val v = a.ux(0);
         return Out::I(ux01v_to_signed(v.td, v.data));
     }},
};

// Where capture() puts the reports of the line being run. The dispatcher's signature has no room
// for a context pointer, so the target has to be a global. It is null between lines, and capture()
// then drops the text.
std::string* g_reports = nullptr;

// Stands in for the message dispatcher while a line runs. It formats the report and appends it to
// the line's reports, each one led by a tab, so a report becomes another column of the output.
int capture(const MsgOrigin*, int number, uint32_t flags, va_list args)
{
    int level = 0;
    // level is filled in because the formatter asks for a place to put it; nothing here reads it
    // afterwards.
    const char* t = msgVFormatText(number, &level, flags | 0x70, -1, args);
    // Both tests are needed: the caller may have passed a null reports pointer, and the formatter
    // may give no text. In either case the report is dropped and the line goes on.
    if (g_reports && t) {
        std::string s = t;
        // A report may span several lines, while the answer has to stay on one. Line breaks become
        // blanks, and trailing blanks are then removed: "a\nb\n" is appended as a tab and "a b".
        for (char& c : s)
            if (c == '\n' || c == '\r')
                c = ' ';
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        *g_reports += '\t' + s;
    }
    return 0;
}

// Reads the words from left to right: the command, then for ns the switches, then the function
// name, then its arguments. It throws Bad for a malformed line and leaves the clearing of the
// global switches to vlcalc_ns_line, which does it on success and on failure alike.
std::string call(const std::vector<std::string>& w)
{
    // Word 0 is the command, already checked by vlcalc_ns_line, so reading starts at word 1 and
    // w[0] can be read without a test.
    size_t i = 1;
    bool ns = w[0] == "ns";
    int bit = 0, nodrop = 0, arith = 0, numeric = 0;
    // A word counts as a switch when it starts with '-' and goes on with something other than a
    // digit, so "-5" or a lone "-" ends the switches. On a ux line the loop is not entered, and a
    // switch given there is taken as the function name and reported as unknown.
    while (ns && i < w.size() && w[i][0] == '-' && w[i].size() > 1 &&
           !std::isdigit(static_cast<unsigned char>(w[i][1]))) {
        if (w[i] == "-bit")
            bit = 1;
        else if (w[i] == "-nodrop")
            nodrop = 1;
        else if (w[i] == "-arith")
            arith = 1;
        else if (w[i] == "-numeric")
            numeric = 1;
        else
            throw Bad{"unknown switch " + w[i]};
        ++i;
    }
    // Reached when the line holds just the command, or the command and switches.
    if (i >= w.size())
        throw Bad{"no function"};
    // Steps past the name, so that the words from i on are the arguments.
    std::string fn = w[i++];
    std::vector<std::string> rest(w.begin() + static_cast<long>(i), w.end());
    // This scan has to run before an argument is parsed, because the element reader depends on bit
    // mode and an element may stand before the b: vector on the line. It applies to ux lines too,
    // so a b: vector there also changes how e: arguments are read.
    for (const std::string& a : rest)
        if (a.rfind("b:", 0) == 0 || a.rfind("db:", 0) == 0)
            bit = 1;
    // Args gets a copy, as rest is still needed below for its size.
    Args args(rest);
    // Handled apart from the table because its point is to print the packed words rather than to
    // call a function. The switches are not set on this path, and ux() does not read them.
    if (!ns && fn == "words") {
        if (rest.size() != 1)
            throw Bad{"wrong number of arguments for words"};
        return words_text(args.ux(0));
    }
    const Entry* table = ns ? kNumstd : kUx01v;
    size_t count = ns ? std::size(kNumstd) : std::size(kUx01v);
    for (size_t k = 0; k < count; ++k) {
        if (fn != table[k].name)
            continue;
        // The count has to match exactly. Too many words are an error as well, so a stray argument
        // is not silently ignored.
        if (rest.size() != table[k].args)
            throw Bad{"wrong number of arguments for " + fn};
        // The four switches have to be set before the entry runs: elem() and Out::E read the first
        // of them while the entry is working. They are assigned on every table call, zeros
        // included, so each line starts from its own switches.
        numstd_bit_mode = bit;
        numstd_no_drop_check = nodrop;
        numstd_arith_nowarn = arith;
        numstd_numeric_nowarn = numeric;
        // The entry parses its arguments, calls the function and makes the text in one go. args is
        // destroyed when this function returns, which is fine because out.text is a string of its
        // own and keeps no pointer into it.
        Out out = table[k].call(args);
        return out.text;
    }
    throw Bad{"unknown function " + fn};
}

// The blocks of the ns results a line makes: only its text outlives the line.
std::vector<void*>& lineResults()
{
    // Holds the blocks handed out while the current line runs. lineResultAlloc adds to it and
    // releaseLineResults empties it, so it is empty again when a line is finished.
    static std::vector<void*> blocks;
    return blocks;
}

// Installed as the allocator for numstd results, so a function that makes its own result vector
// gets the memory here and the table entries need not free it.
void* lineResultAlloc(size_t size)
{
    void* block = zvxAlloc(size);
    // A failed allocation is not recorded, and the null is passed on to the function that asked.
    if (block)
        lineResults().push_back(block);
    return block;
}

// May run only after the answer has been turned into text, because it ends the life of the result
// vectors made during the line.
void releaseLineResults()
{
    for (void* block : lineResults())
        zvxFree(block);
    // Without this the next line would free the same blocks a second time.
    lineResults().clear();
}

}  // namespace

// One ns or ux line: the output text (reports appended to *reports), or NULL when the
// line is neither.
const std::string* vlcalc_ns_line(const std::vector<std::string>& w, std::string* reports)
{
    // Static, so the returned pointer stays valid after the function ends. The next ns or ux line
    // overwrites it, so a caller that wants to keep an answer has to copy it before then.
    static std::string out;
    // Leaves before any setup, so lines for other commands touch neither the message system nor
    // the numstd state, and the caller can try another handler.
    if (w.empty() || (w[0] != "ns" && w[0] != "ux"))
        return nullptr;
    // The setup runs once, on the first ns or ux line. The allocator is installed before the first
    // call, so the results of that line are recorded and released like those of later ones.
    static bool up = false;
    if (!up) {
        msgInitialize();
        numstd_set_result_alloc(lineResultAlloc);
        up = true;
    }
    // Saved before it is replaced, because the reports of other commands should go on reaching
    // whatever handler was in place before this line.
    msg_dispatch_fn previous = msgGetDispatcher();
    msgSetDispatcher(capture);
    // Has to be set before call() runs, since reports come in while the function is working.
    g_reports = reports;
    try {
        // Parsing errors and a normal answer both end in out, and the cleanup below runs for both.
        // Reports captured before an error stay in *reports, next to the ERROR text.
        out = call(w);
    } catch (const Bad& b) {
        out = "ERROR " + b.why;
    }
    // Cleared so that a later report is not appended to a string that belongs to the caller of an
    // earlier line.
    g_reports = nullptr;
    // When the handler found before was msgFallbackDispatch itself, null is passed back in place
    // of its address; another handler is put back as it was.
    msgSetDispatcher(previous == &msgFallbackDispatch ? nullptr : previous);
    // Clears the switches for the next line. It is needed after an error too, when call() was left
    // by an exception with some of them still set.
    numstd_bit_mode = numstd_no_drop_check = numstd_arith_nowarn = numstd_numeric_nowarn = 0;
    // The arena is reset after the text is made and not before, as the packed values are read
    // while printing. out owns its characters and does not depend on the arena.
    ux01v_arena_reset();
    // The depth is put back to zero together with the arena, whatever value the call left in it,
    // so each line starts from the same state.
    ux01v_alloc_depth = 0;
    // Last of the cleanup steps that concern results: once the blocks are freed, the text in out
    // is what remains of the line.
    releaseLineResults();
    return &out;
}
