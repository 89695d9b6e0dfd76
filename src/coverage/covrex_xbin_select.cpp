// Select expressions of crosses: value sets of bins, exclusion vectors, and the
// comparison and merge of exclusion expressions.
//
// The exclusion vector has one bit per combination. For a coverpoint at position p with
// A the product of the bin counts from p on and B the product of those before it, the
// combinations whose bin for p has ordinal o are, in every period of A bits, the run of
// A/n_p bits starting at o*A/n_p; one period is built and then copied by doubling.
#include "coverage/covrex_xbin_select.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "coverage/covrex_xbin_model.h"

namespace {

// The casts are needed because isspace is undefined for negative values, which a plain char can
// have.
std::string_view trim(std::string_view t)
{
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

// An empty text counts as all digits, so callers must test for emptiness themselves.
bool allDigits(std::string_view t)
{
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Stops at the first character that is not a digit. "-12" is read as 12 and negated as unsigned 0
// - 12, which converts to -12 without signed overflow.
int64_t decimal(std::string_view t)
{
    // Wrap-around on overflow, computed unsigned.
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    uint64_t v = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return static_cast<int64_t>(negative ? 0 - v : v);
}

/// A based literal "'b101" or "'d12": true with *value; false for other texts.
bool based(std::string_view t, int64_t* value)
{
    if (t.empty() || t.front() != '\'')
        return false;
    *value = 0;
    if (t.size() >= 2 && (t[1] == 'b' || t[1] == 'B')) {
        // Each digit shifts the value left: "'b101" goes through 1, 2 and 5. With more than 64
        // digits the leading ones are shifted out.
        uint64_t v = 0;
        for (char c : t.substr(2))
            v = (v << 1) | (c == '1' ? 1u : 0u);
        *value = static_cast<int64_t>(v);
    } else if (t.size() >= 2 && (t[1] == 'd' || t[1] == 'D')) {
        *value = decimal(trim(t.substr(2)));
    }
    return true;
}

/// A range bound: a based literal or a signed decimal number; anything else reads as 0.
int64_t bound(std::string_view t)
{
    t = trim(t);
    int64_t v = 0;
    if (based(t, &v))
        return v;
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    // The test for emptiness catches a lone sign, which allDigits would accept.
    if (digits.empty() || !allDigits(digits))
        return 0;
    return decimal(t);
}

/// The part of an item that gives its values: after the last "=>" of a transition, the
/// bracketed text or the text before a repetition suffix.
std::string_view chosenText(std::string_view item)
{
    // Searching from the end picks the final step: "1=>2=>3" gives "3". A text without an arrow is
    // returned whole.
    size_t arrow = item.rfind("=>");
    if (arrow == std::string_view::npos)
        return trim(item);
    std::string_view last = trim(item.substr(arrow + 2));
    // For "[4:5]" the closing bracket is at 4, so three characters from position 1 give "4:5",
    // which the caller then splits as a range.
    if (!last.empty() && last.front() == '[') {
        size_t close = last.find(']');
        return trim(last.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    // A repetition such as "3[*2]" is cut to "3".
    size_t bracket = last.find('[');
    return trim(bracket == std::string_view::npos ? last : last.substr(0, bracket));
}

// --- vectors ---

class Vectors {
public:
    // words is the length of each vector in this evaluation. Storage is allocated when a slot is
    // first taken, so unused slots cost nothing.
    Vectors(covrexCrossBinCtx* ctx, covrexXbinCross* cross, int64_t words)
        : ctx_(ctx), cross_(cross), words_(words)
    {
    }

    /// A free slot, or -1 when all are in use.
    int take()
    {
        // A slot used before keeps its old bits, so the taker must call fill or selectOrdinals
        // before reading it. The mask has 64 bits, so slot numbers must stay below 64.
        for (int i = 0; i < COVREX_XSEL_MAX_VECTORS; ++i) {
            if (!(used_ & (uint64_t{1} << i))) {
                used_ |= uint64_t{1} << i;
                if (slots_[i].size() != static_cast<size_t>(words_))
                    slots_[i].assign(static_cast<size_t>(words_), 0);
                return i;
            }
        }
        return -1;
    }
    // Clears the mark alone; the storage stays for the next take.
    void release(int slot) { used_ &= ~(uint64_t{1} << slot); }
    // The slots are a fixed array, so a reference to one stays valid while others are taken or
    // released.
    std::vector<uint64_t>& at(int slot) { return slots_[slot]; }
    // Whole words are written, so bits past the last combination are set as well. That does no
    // harm because enumeration reads bits below the combination count.
    void fill(int slot, bool set)
    {
        std::fill(slots_[slot].begin(), slots_[slot].end(), set ? ~uint64_t{0} : 0);
    }

    /// Sets, in slot, the combinations whose bin for position p is one of chosen.
    void selectOrdinals(int slot, int p, const std::vector<char>& chosen)
    {
        std::vector<uint64_t>& v = slots_[slot];
        std::fill(v.begin(), v.end(), 0);
        // With bin counts 2 and 3, position 1 gives a = 3 and b = 2, and position 0 gives a = 6
        // and b = 1. Position p itself belongs to a.
        int64_t a = 1, b = 1;
        for (int j = 0; j < cross_->count; ++j) {
            if (j >= p)
                a *= cross_->points[j]->binCount;
            else
                b *= cross_->points[j]->binCount;
        }
        // The run is the number of neighbouring combinations sharing a bin of p. For counts 2 and
        // 3, ordinal 1 of position 1 sets bit 1, copied to bit 4; ordinal 1 of position 0 sets
        // bits 3 to 5. The division needs a non-empty coverpoint, which covrexi_xsel_exclusions
        // ensures by returning early when there are no combinations.
        int64_t run = a / cross_->points[p]->binCount;
        for (size_t o = 0; o < chosen.size(); ++o)
            if (chosen[o])
                setRange(v, static_cast<int64_t>(o) * run, run);
        // Copy the first period into the others, doubling the filled length each time.
        int64_t filled = a, total = a * b;
        // With a = 3 and b = 5 the filled length goes 3, 6, 12, 15; the minimum cuts the last copy
        // short. The source always lies before the destination, so it is complete when read.
        while (filled < total) {
            int64_t n = std::min(filled, total - filled);
            copyBits(v, 0, filled, n);
            filled += n;
        }
    }

    covrexCrossBinCtx* ctx() const { return ctx_; }
    covrexXbinCross* cross() const { return cross_; }

private:
    // Sets n bits from a position, one word at a time: 10 bits from 60 set bits 60 to 63 of the
    // first word and 0 to 5 of the next. A full word has its own mask because shifting by 64 is
    // undefined.
    static void setRange(std::vector<uint64_t>& v, int64_t from, int64_t n)
    {
        while (n > 0) {
            int64_t word = from >> 6, bit = from & 63;
            int64_t take = std::min<int64_t>(64 - bit, n);
            uint64_t mask = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << bit;
            v[static_cast<size_t>(word)] |= mask;
            from += take;
            n -= take;
        }
    }
    // Reads up to 64 bits that may straddle two words. The second word is touched just when the
    // run crosses into it, which avoids reading past the end of the vector for a run ending in the
    // last word.
    static uint64_t getBits(const std::vector<uint64_t>& v, int64_t from, int n)
    {
        int64_t word = from >> 6, bit = from & 63;
        uint64_t value = v[static_cast<size_t>(word)] >> bit;
        if (bit && bit + n > 64)
            value |= v[static_cast<size_t>(word + 1)] << (64 - bit);
        return n == 64 ? value : value & ((uint64_t{1} << n) - 1);
    }
    // Combines by OR, so the target bits must still be 0; selectOrdinals clears the vector first
    // for this reason.
    static void putBits(std::vector<uint64_t>& v, int64_t from, int n, uint64_t value)
    {
        int64_t word = from >> 6, bit = from & 63;
        uint64_t mask = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        v[static_cast<size_t>(word)] |= (value & mask) << bit;
        if (bit && bit + n > 64)
            v[static_cast<size_t>(word + 1)] |= (value & mask) >> (64 - bit);
    }
    // Copies forward in pieces of up to 64 bits. Source and destination may start at different bit
    // offsets, since a period need not be a multiple of 64.
    static void copyBits(std::vector<uint64_t>& v, int64_t src, int64_t dst, int64_t n)
    {
        while (n > 0) {
            int take = static_cast<int>(std::min<int64_t>(64, n));
            putBits(v, dst, take, getBits(v, src, take));
            src += take;
            dst += take;
            n -= take;
        }
    }

    covrexCrossBinCtx* ctx_;
    covrexXbinCross* cross_;
    // Length of each vector in 64-bit words.
    int64_t words_;
    // Bit i is set while slot i is taken.
    uint64_t used_ = 0;
    std::vector<uint64_t> slots_[COVREX_XSEL_MAX_VECTORS];
};

/// The crossed position of a coverpoint name (first match), or -1.
int positionOf(covrexXbinCross* cross, const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < cross->count; ++i)
        if (cross->points[i]->name == name)
            return i;
    return -1;
}

// Finds a bin group by base name, so "a" stands for all of a[0], a[1] and so on. NULL finds
// nothing.
covrexXbinGroup* groupNamed(covrexXbinPoint* point, const char* base)
{
    if (!base)
        return nullptr;
    for (covrexXbinGroup* g = point->first; g; g = g->next)
        if (g->base == base)
            return g;
    return nullptr;
}

// Parses a bin's value text on first use and keeps the result in the bin, so several elements or
// crosses share one parse. parsed is set even when there is no text; such a bin has empty value
// sets.
const covrexXselValues* valuesOf(covrexXbinBin* bin)
{
    if (!bin->parsed) {
        bin->parsed = true;
        if (bin->hasValueText)
            covrexi_xsel_parse_values(bin->valueText.c_str(), &bin->values);
    }
    return &bin->values;
}

int evaluate(covrexT db, Vectors& vs, covrexExprT e);

/// Selects the combinations whose bin for position p (of group g when given) meets y
/// (does not meet it when negate).
int intersectOne(covrexT db, Vectors& vs, int p, covrexXbinGroup* g, covrexExprT y, bool negate)
{
    int slot = vs.take();
    if (slot < 0)
        return -1;
    covrexXbinPoint* point = vs.cross()->points[p];
    // One flag per ordinal, the form selectOrdinals expects.
    std::vector<char> chosen(static_cast<size_t>(point->binCount), 0);
    for (covrexXbinGroup* grp = point->first; grp; grp = grp->next) {
        if (g && grp != g)
            continue;
        for (covrexXbinBin* b = grp->first; b; b = b->next) {
            bool meets = covrexi_xsel_matches(db, valuesOf(b), y) != 0;
            // A bin is taken when its answer differs from negate: a match for the plain form, a
            // mismatch for the negated one. A bin without values matches nothing and is therefore
            // chosen by the negated form.
            if (meets != negate && b->ordinal >= 0 && b->ordinal < point->binCount)
                chosen[static_cast<size_t>(b->ordinal)] = 1;
        }
    }
    vs.selectOrdinals(slot, p, chosen);
    return slot;
}

// Evaluates "x intersect y". x names a crossed coverpoint, or a coverpoint with one of its bin
// groups, and y is a single element or a list. The result is a slot the caller must release, or -1
// when none is free.
int intersect(covrexT db, Vectors& vs, covrexExprT x, covrexExprT y, bool negate)
{
    covrexXbinCross* cross = vs.cross();
    int p = -1;
    covrexXbinGroup* g = nullptr;
    bool groupMissing = false;
    int kind = covrex_GetExprType(db, x);
    if (kind == COVREX_EXPR_NAME) {
        p = positionOf(cross, covrex_GetExprName(db, x));
    } else if (kind == COVREX_EXPR_IDENTIFIER) {
        const char* first = nullptr;
        const char* second = nullptr;
        covrex_GetExprIdentifier(db, x, &first, &second);
        p = positionOf(cross, first);
        if (p >= 0 && second) {
            g = groupNamed(cross->points[p], second);
            groupMissing = !g;
        }
    }
    if (p < 0 || groupMissing) {
        // A coverpoint the cross does not cross, or a bin group it lacks: nothing.
        int slot = vs.take();
        if (slot >= 0)
            vs.fill(slot, false);
        return slot;
    }
    if (covrex_GetExprType(db, y) != COVREX_EXPR_LIST)
        return intersectOne(db, vs, p, g, y, negate);
    int acc = vs.take();
    if (acc < 0)
        return -1;
    // The start value is neutral for the combination below: all ones for AND, all zeros for OR. An
    // empty list thus selects nothing, or everything when negated.
    vs.fill(acc, negate);
    for (covrexExprT el = covrex_NextSubExpr(db, y, nullptr); el; el = covrex_NextSubExpr(db, y, el)) {
        int one = intersectOne(db, vs, p, g, el, negate);
        if (one < 0)
            return -1;
        auto& a = vs.at(acc);
        const auto& o = vs.at(one);
        // A bin is outside a list when it misses each element, hence AND for the negated form. For
        // bins with values 1, 2, 3 and the list {1,2}, the mismatches {2,3} and {1,3} leave {3};
        // OR would leave all three.
        for (size_t w = 0; w < a.size(); ++w)
            a[w] = negate ? (a[w] & o[w]) : (a[w] | o[w]);
        // Releasing each element's slot keeps the need at two slots however long the list is.
        vs.release(one);
    }
    return acc;
}

// Turns an expression into a bit vector and returns its slot, which then belongs to the caller. On
// -1, slots already taken are not handed back; covrexi_xsel_exclusions gives up the whole Vectors
// object in that case.
int evaluate(covrexT db, Vectors& vs, covrexExprT e)
{
    int kind = covrex_GetExprType(db, e);
    switch (kind) {
    // A bare coverpoint name stands for any of its bins, so it restricts nothing.
    case COVREX_EXPR_NAME: {
        int slot = vs.take();
        if (slot >= 0)
            vs.fill(slot, true);
        return slot;
    }
    case COVREX_EXPR_IDENTIFIER: {
        const char* first = nullptr;
        const char* second = nullptr;
        covrex_GetExprIdentifier(db, e, &first, &second);
        int slot = vs.take();
        if (slot < 0)
            return -1;
        int p = positionOf(vs.cross(), first);
        covrexXbinGroup* g = p >= 0 ? groupNamed(vs.cross()->points[p], second) : nullptr;
        if (!g) {
            vs.fill(slot, false);
            return slot;
        }
        // The whole group is chosen, so naming "a" covers each element a[i].
        std::vector<char> chosen(static_cast<size_t>(vs.cross()->points[p]->binCount), 0);
        for (covrexXbinBin* b = g->first; b; b = b->next)
            if (b->ordinal >= 0 && static_cast<size_t>(b->ordinal) < chosen.size())
                chosen[static_cast<size_t>(b->ordinal)] = 1;
        vs.selectOrdinals(slot, p, chosen);
        return slot;
    }
    case COVREX_EXPR_UNARY: {
        int slot = evaluate(db, vs, covrex_NextSubExpr(db, e, nullptr));
        // The inversion is done in place on the operand's slot and also flips the unused bits at
        // the end of the last word, which enumeration does not read. Other unary operators pass
        // the operand through.
        if (slot >= 0 && covrex_GetExprOperator(db, e) == COVREX_EXPR_OP_NOT)
            for (uint64_t& w : vs.at(slot))
                w = ~w;
        return slot;
    }
    case COVREX_EXPR_BINARY: {
        int op = covrex_GetExprOperator(db, e);
        covrexExprT left = covrex_NextSubExpr(db, e, nullptr);
        covrexExprT right = covrex_NextSubExpr(db, e, left);
        if (op == COVREX_EXPR_OP_IN || op == COVREX_EXPR_OP_NOT_IN)
            return intersect(db, vs, left, right, op == COVREX_EXPR_OP_NOT_IN);
        if (op == COVREX_EXPR_OP_AND || op == COVREX_EXPR_OP_OR) {
            // The left result holds its slot while the right side is evaluated. A chain nested to
            // the left such as (x&&y)&&z needs two slots for plain operands, but x&&(y&&z) needs
            // three, one more for each level.
            int a = evaluate(db, vs, left);
            if (a < 0)
                return -1;
            int b = evaluate(db, vs, right);
            if (b < 0)
                return -1;
            auto& into = vs.at(b);
            const auto& from = vs.at(a);
            // The result is built in the right operand's slot, so the left one can be released at
            // once.
            for (size_t w = 0; w < into.size(); ++w)
                into[w] = op == COVREX_EXPR_OP_AND ? (into[w] & from[w]) : (into[w] | from[w]);
            vs.release(a);
            return b;
        }
        int slot = vs.take();
        if (slot >= 0)
            vs.fill(slot, false);
        return slot;
    }
    case COVREX_EXPR_LIST: {
        int acc = vs.take();
        if (acc < 0)
            return -1;
        // A list selects the union of its elements, starting from nothing.
        vs.fill(acc, false);
        for (covrexExprT el = covrex_NextSubExpr(db, e, nullptr); el; el = covrex_NextSubExpr(db, e, el)) {
            int one = evaluate(db, vs, el);
            if (one < 0)
                return -1;
            auto& a = vs.at(acc);
            const auto& o = vs.at(one);
            for (size_t w = 0; w < a.size(); ++w)
                a[w] |= o[w];
            vs.release(one);
        }
        return acc;
    }
    default: {
        int slot = vs.take();
        if (slot >= 0)
            vs.fill(slot, false);
        return slot;
    }
    }
}

// --- comparison ---

bool isValueElement(covrexT db, covrexExprT e)
{
    // Integers and ranges can be compared by their bounds. boundsOf relies on this test, or on an
    // equal check of the operator, having been made.
    int k = covrex_GetExprType(db, e);
    return k == COVREX_EXPR_INT ||
           (k == COVREX_EXPR_BINARY && covrex_GetExprOperator(db, e) == COVREX_EXPR_OP_RANGE);
}

/// The inclusive bounds of an integer or range element.
std::pair<int64_t, int64_t> boundsOf(covrexT db, covrexExprT e)
{
    if (covrex_GetExprType(db, e) == COVREX_EXPR_INT) {
        int64_t v = covrex_GetExprIntValue(db, e);
        return {v, v};
    }
    covrexExprT lo = covrex_NextSubExpr(db, e, nullptr);
    covrexExprT hi = covrex_NextSubExpr(db, e, lo);
    return {covrex_GetExprIntValue(db, lo), covrex_GetExprIntValue(db, hi)};
}

/// Every element of list a equals or lies within an element of list b.
bool listWithin(covrexT dba, covrexExprT a, covrexT dbb, covrexExprT b)
{
    // An empty list a lies within any b, while an element of a that is neither integer nor range
    // gives false.
    for (covrexExprT x = covrex_NextSubExpr(dba, a, nullptr); x; x = covrex_NextSubExpr(dba, a, x)) {
        if (!isValueElement(dba, x))
            return false;
        auto [xl, xh] = boundsOf(dba, x);
        bool inside = false;
        // An element must fit into a single element of b: 1:4 is not found within {1:2, 3:4},
        // although the two together cover it.
        for (covrexExprT y = covrex_NextSubExpr(dbb, b, nullptr); y && !inside;
             y = covrex_NextSubExpr(dbb, b, y)) {
            if (!isValueElement(dbb, y))
                continue;
            auto [yl, yh] = boundsOf(dbb, y);
            inside = yl <= xl && xh <= yh;
        }
        if (!inside)
            return false;
    }
    return true;
}

/// Combines the results of two operands compared pairwise. Equal only when both are:
/// an equal left with a narrower right is narrower (answering "equal" there made a merge
/// keep the wider of two exclusions).
int combinePair(int l, int r)
{
    // 0 means no relation, 1 equal, 2 left expression narrower, 3 right expression narrower; one 0
    // decides the pair. 2 with 1 gives 2, but 2 with 3 gives 0, as each expression is then
    // narrower in one operand.
    if (l == 0 || r == 0)
        return 0;
    if (l == 1 && r == 1)
        return 1;
    if (l != 3 && r != 3)
        return 2;
    if (l != 2 && r != 2)
        return 3;
    return 0;
}

// Two NULL texts are equal; NULL and a text are not.
bool sameText(const char* a, const char* b) { return a && b ? std::strcmp(a, b) == 0 : a == b; }

}  // namespace

// Sorts the items of a text separated by ";" into single values, ranges and names:
// "1;3:5;'b11;idle" gives values 1 and 3, range 3 to 5 and name "idle". An empty or NULL text
// returns false and leaves out as it was.
bool covrexi_xsel_parse_values(const char* text, covrexXselValues* out)
{
    if (!text || !*text || !out)
        return false;
    *out = covrexXselValues{};
    std::string_view all(text);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t semi = all.find(';', pos);
        std::string_view item =
            all.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        // Moving past the end after the last item ends the loop, whose condition still admits pos
        // equal to the size; that yields an empty item after a final ";", skipped below.
        pos = semi == std::string_view::npos ? all.size() + 1 : semi + 1;
        std::string_view t = chosenText(item);
        if (t.empty())
            continue;
        // The colon is looked for before a based literal is tried, because the bounds of a range
        // may themselves be based: "'b1:'b11" is the range 1 to 3.
        size_t colon = t.find(':');
        int64_t v = 0;
        if (colon != std::string_view::npos) {
            out->ranges.emplace_back(bound(t.substr(0, colon)), bound(t.substr(colon + 1)));
        } else if (based(t, &v)) {
            out->values.push_back(v);
        } else {
            std::string_view body = t;
            if (body.front() == '-')
                body.remove_prefix(1);
            if (!body.empty() && allDigits(body))
                out->values.push_back(decimal(t));
            else
                out->names.emplace_back(body);
        }
    }
    return true;
}

// Tells whether a bin's values meet one element: 1 when they share a value or name, else 0. NULL
// values or a NULL expression meet nothing.
int covrexi_xsel_matches(covrexT db, const covrexXselValues* values, covrexExprT expr)
{
    if (!values || !expr)
        return 0;
    switch (covrex_GetExprType(db, expr)) {
    case COVREX_EXPR_INT: {
        int64_t v = covrex_GetExprIntValue(db, expr);
        for (int64_t x : values->values)
            if (x == v)
                return 1;
        for (auto [a, b] : values->ranges)
            if (a <= v && v <= b)
                return 1;
        return 0;
    }
    case COVREX_EXPR_BINARY: {
        if (covrex_GetExprOperator(db, expr) != COVREX_EXPR_OP_RANGE)
            return 0;
        auto [lo, hi] = boundsOf(db, expr);
        for (int64_t x : values->values)
            if (lo <= x && x <= hi)
                return 1;
        // Two ranges overlap when an end of the element lies in the bin's range or the bin's start
        // lies in the element. The last test is for a bin range wholly inside: 3:5 against 1:9
        // contains neither 1 nor 9.
        for (auto [a, b] : values->ranges)
            if ((a <= lo && lo <= b) || (a <= hi && hi <= b) || (lo <= a && a <= hi))
                return 1;
        return 0;
    }
    case COVREX_EXPR_NAME: {
        const char* name = covrex_GetExprName(db, expr);
        for (const std::string& n : values->names)
            if (name && n == name)
                return 1;
        return 0;
    }
    case COVREX_EXPR_LIST:
        // One matching element is enough.
        for (covrexExprT el = covrex_NextSubExpr(db, expr, nullptr); el;
             el = covrex_NextSubExpr(db, expr, el))
            if (covrexi_xsel_matches(db, values, el))
                return 1;
        return 0;
    default: return 0;
    }
}

// Evaluates the current cross's expression into the context's exclusion vector: the combinations
// it selects are the ones covrexi_xbin_generate leaves out. Returns 0 without a vector when there
// is no expression or no combination, and -1 when the cross is too big or the slots run out.
int covrexi_xsel_exclusions(covrexCrossBinCtx* ctx)
{
    covrexXbinCross* cross = covrexi_xbin_current_cross(ctx);
    ctx->hasExclusions = false;
    ctx->exclusions.clear();
    if (!cross || !cross->expr)
        return 0;
    int64_t n = covrexi_xbin_count(cross);
    if (n > COVREX_XBIN_MAX_COMBINATIONS) {
        ctx->exclusionWords = -1;
        return -1;
    }
    if (n == 0)
        return 0;
    // Rounds up to whole words: 64 combinations need one, 65 need two.
    int64_t words = (n + 63) / 64;
    Vectors vs(ctx, cross, words);
    int slot = evaluate(ctx->db, vs, cross->expr);
    if (slot < 0) {
        // The expression needs more vectors than an evaluation holds: the cross is refused.
        ctx->exclusionWords = -1;
        return -1;
    }
    // The bits are moved instead of copied, as the other slots are freed on return.
    ctx->exclusions = std::move(vs.at(slot));
    ctx->exclusionWords = words;
    ctx->hasExclusions = true;
    return 0;
}

// Compares the shape of two expressions: 1 equal, 2 when e1 is the narrower, 3 when e2 is, 0 when
// no relation is found. A 0 does not prove the selections differ, since "x && y" against "y && x"
// with different names also gives it.
int covrexi_xsel_compare(covrexT db1, covrexExprT e1, covrexT db2, covrexExprT e2)
{
    int k1 = covrex_GetExprType(db1, e1);
    int k2 = covrex_GetExprType(db2, e2);
    bool empty1 = !e1 || k1 == COVREX_EXPR_EMPTY;
    bool empty2 = !e2 || k2 == COVREX_EXPR_EMPTY;
    // A missing or empty expression excludes nothing, so it counts as narrower than any other.
    if (empty1)
        return empty2 ? 1 : 2;
    if (empty2)
        return 3;
    if (k1 != k2)
        return 0;
    switch (k1) {
    case COVREX_EXPR_UNARY:
        if (covrex_GetExprOperator(db1, e1) != covrex_GetExprOperator(db2, e2))
            return 0;
        return covrexi_xsel_compare(db1, covrex_NextSubExpr(db1, e1, nullptr), db2,
                                    covrex_NextSubExpr(db2, e2, nullptr));
    case COVREX_EXPR_BINARY: {
        int op = covrex_GetExprOperator(db1, e1);
        if (op != covrex_GetExprOperator(db2, e2))
            return 0;
        // Containment decides: 2:3 against 1:5 gives 2, the reverse gives 3, and 1:3 against 2:5
        // gives 0 because neither holds the other.
        if (op == COVREX_EXPR_OP_RANGE) {
            auto [a1, b1] = boundsOf(db1, e1);
            auto [a2, b2] = boundsOf(db2, e2);
            if (a1 == a2 && b1 == b2)
                return 1;
            if (a2 <= a1 && b1 <= b2)
                return 2;
            if (a1 <= a2 && b2 <= b1)
                return 3;
            return 0;
        }
        covrexExprT l1 = covrex_NextSubExpr(db1, e1, nullptr);
        covrexExprT r1 = covrex_NextSubExpr(db1, e1, l1);
        covrexExprT l2 = covrex_NextSubExpr(db2, e2, nullptr);
        covrexExprT r2 = covrex_NextSubExpr(db2, e2, l2);
        return combinePair(covrexi_xsel_compare(db1, l1, db2, l2), covrexi_xsel_compare(db1, r1, db2, r2));
    }
    case COVREX_EXPR_INT: return covrex_GetExprIntValue(db1, e1) == covrex_GetExprIntValue(db2, e2) ? 1 : 0;
    case COVREX_EXPR_NAME: return sameText(covrex_GetExprName(db1, e1), covrex_GetExprName(db2, e2)) ? 1 : 0;
    case COVREX_EXPR_IDENTIFIER: {
        const char *f1 = nullptr, *s1 = nullptr, *f2 = nullptr, *s2 = nullptr;
        covrex_GetExprIdentifier(db1, e1, &f1, &s1);
        covrex_GetExprIdentifier(db2, e2, &f2, &s2);
        if (!sameText(f1, f2))
            return 0;
        // A coverpoint without a bin name covers all its bins, so the side that names a bin is the
        // narrower.
        if (!s1)
            return s2 ? 3 : 1;
        if (!s2)
            return 2;
        return std::strcmp(s1, s2) == 0 ? 1 : 0;
    }
    case COVREX_EXPR_LIST: {
        covrexExprT first1 = covrex_NextSubExpr(db1, e1, nullptr);
        covrexExprT first2 = covrex_NextSubExpr(db2, e2, nullptr);
        // The first element decides whether a list is treated as values, compared by containment
        // in any order, or as expressions, compared in step below.
        bool values1 = first1 && isValueElement(db1, first1);
        bool values2 = first2 && isValueElement(db2, first2);
        if (values1 != values2 && first1 && first2)
            return 0;
        if (values1 && values2) {
            if (listWithin(db1, e1, db2, e2))
                return 2;
            if (listWithin(db2, e2, db1, e1))
                return 3;
            return 0;
        }
        if (!first1)
            return 1;
        bool saw2 = false, saw3 = false, allEqual = true;
        covrexExprT a = first1, b = first2;
        // Expressions are compared position by position. One unrelated pair, or pairs pointing in
        // opposite directions, leaves no order between the lists.
        while (a && b) {
            int r = covrexi_xsel_compare(db1, a, db2, b);
            if (r == 0)
                return 0;
            saw2 |= r == 2;
            saw3 |= r == 3;
            allEqual &= r == 1;
            if (saw2 && saw3)
                return 0;
            a = covrex_NextSubExpr(db1, e1, a);
            b = covrex_NextSubExpr(db2, e2, b);
        }
        // The list that ends first selects less, being a union of fewer elements: {x} against {x,
        // y} gives 2. This holds unless an earlier pair made the longer list the narrower one.
        if (!a && b)
            return saw3 ? 0 : 2;
        if (a && !b)
            return saw2 ? 0 : 3;
        if (allEqual)
            return 1;
        return saw2 ? 2 : 3;
    }
    default: return 0;
    }
}

namespace {

/// Within the and-tree e1 (of db1): replaces an operand that contains e2 by e2, or
/// finds one already contained in it. true when e2 was absorbed.
bool absorbIntoAnd(covrexT db1, covrexExprT andNode, covrexT db2, covrexExprT e2)
{
    for (covrexExprT op = covrex_NextSubExpr(db1, andNode, nullptr); op;
         op = covrex_NextSubExpr(db1, andNode, op)) {
        // Nested ANDs are searched as well, since their operands restrict the whole expression
        // just as directly.
        if (covrex_GetExprType(db1, op) == COVREX_EXPR_BINARY &&
            covrex_GetExprOperator(db1, op) == COVREX_EXPR_OP_AND) {
            if (absorbIntoAnd(db1, op, db2, e2))
                return true;
            continue;
        }
        int r = covrexi_xsel_compare(db1, op, db2, e2);
        if (r == 1 || r == 2)
            return true;  // the operand already selects no more than e2
        // The operand contains e2, so operand AND e2 equals e2 and the replacement loses nothing.
        // The walk must stop here because op is no longer a child to continue from.
        if (r == 3) {
            covrexExprT copy = db1 == db2 ? e2 : covrexi_clone_expr(db1, e2);
            covrexi_replace_sub_expr(db1, andNode, op, copy);
            return true;
        }
    }
    return false;
}

}  // namespace

// Merges two exclusions into one that excludes no more than either, returned as an expression of
// db1. When one is narrower it is the result; otherwise both are joined by AND, so a combination
// stays excluded just where both exclude it. e1 may be altered in place.
covrexExprT covrexi_xsel_merge(covrexT db1, covrexExprT e1, covrexT db2, covrexExprT e2)
{
    int r = covrexi_xsel_compare(db1, e1, db2, e2);
    if (r == 1 || r == 2)
        return e1;
    if (r == 3)
        return db1 == db2 ? e2 : covrexi_clone_expr(db1, e2);
    // Absorbing e2 into an existing AND keeps repeated merges from growing the expression: merging
    // the same e2 again finds it among the operands.
    if (covrex_GetExprType(db1, e1) == COVREX_EXPR_BINARY &&
        covrex_GetExprOperator(db1, e1) == COVREX_EXPR_OP_AND && absorbIntoAnd(db1, e1, db2, e2))
        return e1;
    // Nodes from another database are cloned into db1 first, so that the new node does not refer
    // to db2.
    covrexExprT copy = db1 == db2 ? e2 : covrexi_clone_expr(db1, e2);
    return covrex_NewExprBinary(db1, COVREX_EXPR_OP_AND, e1, copy);
}
