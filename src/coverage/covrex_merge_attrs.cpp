// Scope data in a merge: tags, attributes, the exclusion comment and flags of a matched or
// created scope, with the per-key rules of the functional-coverage and assertion types
// (max, first, 64-bit max, the peak pair, sums of samples), test-plan tag commands
// rewritten for the path separator, crossed coverpoints and group ranges; then the rule
// of the scope's type (code coverage, design-unit checks of instances).
#include <cstring>

#include "coverage/covrex_annot.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_expr.h"
#include "coverage/covrex_formal.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_items.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_xbin_select.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

// Tested by equality in this file and treated as one more functional-coverage type beside
// covergroups, instances, coverpoints and crosses.
constexpr uint64_t kScope32 = 32ull << 32;

// The first input is exempt, so it can still fill the output. For later inputs,
// covrexi_merge_scope_data then skips tags, attributes and comments but still combines flags and
// runs the rule of the type.
bool noNew(const MergeCtx* ctx) { return ctx->no_new_scopes && !ctx->first_input; }

bool isFunctional(uint64_t t)
{
    return t == COVREX_COVERGROUP || t == COVREX_COVERINSTANCE || t == COVREX_COVERPOINT ||
           t == COVREX_CROSS || t == kScope32;
}

// Copy overwrites, so the last input wins. First keeps what the scope got when it was created. Max
// and Max64 keep the larger number. Peak moves two keys together. MergeInstances and PerInstance
// settle a disagreement at 1 and report it. Skip drops the key.
enum class Rule { Copy, Skip, Max, First, Max64, Peak, MergeInstances, PerInstance };

/// The rule of one key for the scope kind (column of the attribute table).
Rule ruleFor(const std::string& key, uint64_t t, bool underCovergroup)
{
    const bool cg = t == COVREX_COVERGROUP;
    const bool ci = t == COVREX_COVERINSTANCE;
    const bool point = t == COVREX_COVERPOINT;
    const bool cross = t == COVREX_CROSS;
    const bool s32 = t == kScope32;
    const bool functional = cg || ci || point || cross || s32;
    const bool assertion = t == COVREX_ASSERT;
    // The memory keys are tested before the general exit for non-functional scopes; behind it they
    // would be copied onto scope types they do not belong to.
    if (key == "PERSISTMEM_CVG" || key == "TRANSMEM_CVG")
        return functional ? Rule::Max64 : Rule::Skip;
    // TIME_PEAKMEM serves both peak kinds, so either key of a pair leads to the same rule and the
    // caller picks the peak key by scope type.
    if (key == "TRANSPEAK_CVG" || key == "TIME_PEAKMEM")
        return functional || assertion ? Rule::Peak : Rule::Skip;
    if (key == "MEM_ASSERT" || key == "CMLTTHREADS_ASRT")
        return assertion ? Rule::Max64 : Rule::Skip;
    if (key == "PEAKMEM_ASRT")
        return assertion ? Rule::Peak : Rule::Skip;
    if (key == "SEVERITY" && assertion)
        return Rule::Max;
    // From here on only functional-coverage types remain; on any other scope an ordinary attribute
    // is overwritten by each input.
    if (!functional)
        return Rule::Copy;
    if (key == "#GOAL#")
        return Rule::Max;
    // With 1 in the output and 4 in the input, a coverpoint ends at 4 in either merge order, while
    // a covergroup takes the later input's value.
    if (key == "ATLEAST")
        return cg ? Rule::Copy : Rule::Max;
    // A coverpoint directly under a covergroup is copied, while one under another parent follows
    // the instance rule. DETECTOVERLAP draws the same line.
    if (key == "AUTOBINMAX")
        return ci || (point && !underCovergroup) ? Rule::Max : Rule::Copy;
    if (key == "COMMENT")
        return Rule::First;
    if (key == "STROBE")
        return cg ? Rule::First : Rule::Copy;
    if (key == "MERGEINSTANCES")
        return cg ? Rule::MergeInstances : Rule::Copy;
    if (key == "DETECTOVERLAP")
        return ci || (point && !underCovergroup) ? Rule::First : Rule::Copy;
    if (key == "PRINTMISSING") {
        if (ci || (cross && !underCovergroup))
            return Rule::First;
        if (cross && underCovergroup)
            return Rule::Max;
        return Rule::Copy;
    }
    if (key == "GETINSTCOV")
        return ci ? Rule::First : Rule::Copy;
    if (key == "PERINSTANCE")
        return ci ? Rule::PerInstance : Rule::Copy;
    return Rule::Copy;
}

// Widens both integer kinds to 64 bits. For any other type it returns false and leaves *out alone;
// the Max rules then fall through to a plain copy.
bool valueInt(const covrexAttrValueT& v, int64_t* out)
{
    if (v.type == COVREX_ATTR_INT)
        *out = v.u.ivalue;
    else if (v.type == COVREX_ATTR_INT64)
        *out = v.u.i64value;
    else
        return false;
    return true;
}

/// The peak pair: the side with the larger peak brings its time along.
void mergePeak(MergeCtx* ctx, covrexT in, covrexScopeT inScope, covrexScopeT outScope, bool existing,
               const char* peakKey)
{
    covrexT out = ctx->out_db;
    int64_t inPeak = 0, inTime = 0;
    // Both halves must be readable in the input, otherwise nothing is taken: a peak without its
    // time would end up beside the time of another peak.
    if (!covrexi_mattr_int(in, inScope, -1, peakKey, &inPeak) ||
        !covrexi_mattr_int(in, inScope, -1, "TIME_PEAKMEM", &inTime))
        return;
    // A tie keeps the output's pair. With 500 at time 20 in the output, an input of 700 at 35
    // replaces both values, and one of 500 at 9 changes nothing. An output without a readable peak
    // takes the input's pair.
    int64_t outPeak = 0;
    if (existing && covrexi_mattr_int(out, outScope, -1, peakKey, &outPeak) && outPeak >= inPeak)
        return;
    covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, peakKey);
    covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "TIME_PEAKMEM");
}

// A new scope takes the input's mode as it is. For a matched one, 6 in the output is final, 0
// gives way to whatever the input has, and 4 gives way to anything but 0: 4 then 0 stays 4, 4 then
// 2 becomes 2.
void mergeFormalMode(MergeCtx* ctx, covrexT in, covrexScopeT inScope, covrexScopeT outScope, bool existing)
{
    covrexT out = ctx->out_db;
    int im = 0, om = 0;
    if (covrex_GetFormalMode(in, inScope, &im) != 0)
        return;
    int result = im;
    if (existing) {
        // An output mode that cannot be read counts as 0, so the input's mode is taken.
        if (covrex_GetFormalMode(out, outScope, &om) != 0)
            om = 0;
        // Input modes above 6 take no part in the combination and leave a matched scope unchanged.
        if (im > 6)
            return;
        if (om == 6)
            result = 6;
        else if (om == 0)
            result = im;
        else if (om == 4)
            result = im == 0 ? 4 : im;
        else if (im == 0 || im == 4)
            result = om;
        else if (im == 1)
            result = om == 1 ? 1 : om;
        else if (im == 6)
            result = 6;
        else
            result = om == 1 ? 6 : om;
        if (result == om)
            return;
    }
    covrex_SetFormalMode(out, outScope, result);
}

// Called for matched groups only. It checks that the two kinds agree and widens the output's range
// list where the input's differs. A result of -1 goes back through covrexi_merge_scope_data and
// makes the callback skip the scope.
int mergeGroupInfo(MergeCtx* ctx, covrexT in, covrexScopeT inScope, covrexScopeT outScope)
{
    covrexT out = ctx->out_db;
    if (noNew(ctx))
        return 0;
    int ik = 0, ok = 0, ic = 0, oc = 0;
    const char *iname = nullptr, *oname = nullptr;
    const int32_t *ir = nullptr, *orr = nullptr;
    if (covrex_GetGroupInfo(in, inScope, &ik, &iname, &ic, &ir) != 0)
        return -1;
    covrexSourceInfoT is{};
    covrex_GetScopeSourceInfo(in, inScope, &is);
    const std::string path = covrexi_merge_input_path();
    // The type is tested first, so group data is not requested from an output scope of another
    // type; the message names the type found there.
    if (covrex_GetScopeType(out, outScope) != COVREX_GROUP ||
        covrex_GetGroupInfo(out, outScope, &ok, &oname, &oc, &orr) != 0) {
        COVREX_REPORT(6821, ctx->input_path.c_str(), path.c_str(), "COVREX_GROUP",
                      covrexi_merge_file_name(in, is.filehandle), is.line,
                      covrexi_scope_type_name(covrex_GetScopeType(out, outScope)), "", 0);
        return -1;
    }
    // The kinds of each accepted pair differ only in bit 0x1000: 2 and 4098, 3 and 4099, 8196 and
    // 12292. The inner lambda's name hides the database parameter inside this body.
    auto compatible = [](int a, int b) {
        auto in = [](int v, int x, int y) { return v == x || v == y; };
        return a == b || (in(a, 2, 4098) && in(b, 2, 4098)) || (in(a, 3, 4099) && in(b, 3, 4099)) ||
               (in(a, 8196, 12292) && in(b, 8196, 12292));
    };
    // A roll-up within one database stays silent about differing kinds, but the compatibility test
    // applies to it as well.
    if (ik != ok) {
        if (!ctx->same_db)
            COVREX_REPORT(6821, ctx->input_path.c_str(), path.c_str(), "COVREX_GROUP",
                          covrexi_merge_file_name(in, is.filehandle), is.line, "COVREX_GROUP", "", 0);
        if (!compatible(ik, ok))
            return -1;
    }
    if ((ik & 0x2000) && ir) {
        // Counts are compared before the bytes, so memcmp stays inside both lists. Two empty lists
        // are equal even when the output's pointer is null.
        const bool equal =
            ic == oc &&
            (ic == 0 || (orr && std::memcmp(ir, orr, sizeof(int32_t) * 2 * static_cast<size_t>(ic)) == 0));
        if (!equal) {
            // Each range is two int32 values, so 3 ranges make 6 elements. The call works on this
            // private copy, not on the input's own array.
            std::vector<int32_t> copy(ir, ir + 2 * ic);
            covrex_ExpandOrderedGroupRangeList(out, outScope, ic, copy.data());
        }
    }
    // Clears one hint on the input and keeps the others. A group that returned early above leaves
    // the hint as it was.
    covrexi_set_merge_hint(in, covrexi_get_merge_hint(in) & ~COVREX_HINT_DROP_ZERO_TOGGLES);
    // Kinds that differ but are compatible get this far and have their ranges widened, yet the
    // result is still -1.
    return ik != ok ? -1 : 0;
}

}  // namespace

// Walks the text once and builds a new one. With input '/' and chosen '.', "/top/a.b" becomes
// ".top.a\. b": each '/' turns into '.', and a '.' that was part of a name is escaped with a
// backslash and a closing blank so it does not read as a separator.
bool covrexi_rewrite_tagcmd_separator(char chosen, char input, std::string& value)
{
    // A chosen separator of 0 means none was asked for.
    if (chosen == 0 || chosen == input)
        return false;
    std::string out;
    out.reserve(value.size() + 8);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Only two backslashes in a row open an escaped name; a single one is copied like any
        // other character. Separators inside the name are not translated.
        if (c == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
            // An escaped name: copied as it is up to and including the next blank.
            out += "\\\\";
            i += 2;
            while (i < value.size() && value[i] != ' ') {
                // A second double backslash also closes the escaped name, without a blank.
                if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
                    out += "\\\\";
                    // Stops on the second backslash of the pair; the outer loop's increment then
                    // steps past it.
                    i += 1;
                    break;
                }
                out += value[i++];
            }
            // The blank belongs to the escape. It is copied when present and added when the text
            // ends inside the name, so that alone can make the result differ.
            if (i < value.size() && value[i] == ' ')
                out += ' ';
            else if (i >= value.size())
                out += ' ';
            continue;
        }
        if (c == input)
            out += chosen;
        else if (c == chosen) {
            out += '\\';
            out += chosen;
            out += ' ';
        } else
            out += c;
    }
    // An unchanged text reports false, which sends the caller on to the ordinary attribute copy.
    if (out == value)
        return false;
    value = out;
    return true;
}

namespace {

/// The cross's expression: a new cross gets a copy of the input's; an existing one, when
/// both have one, the union of the two (a combination stays excluded only when both
/// exclude it), stored when it differs from what the output has.
void mergeCrossExpr(MergeCtx* ctx, covrexT in, covrexScopeT inScope, covrexScopeT outScope, bool existing)
{
    // The casts rely on both scopes being crosses; the caller comes here only for an input of that
    // type, with the output scope matched to it or made from it.
    covrexT out = ctx->out_db;
    auto* inCross = static_cast<covrexCrossScope*>(inScope);
    auto* outCross = static_cast<covrexCrossScope*>(outScope);
    auto* inExpr = static_cast<covrexExprT>(inCross->expr);
    if (!inExpr || ctx->same_db)
        return;
    // The copy is made in the output database because the input's records are released with the
    // input.
    if (!existing) {
        if (covrexExprT copy = covrexi_clone_expr(out, inExpr))
            outCross->expr = copy;
        return;
    }
    // The output's expression stays as it is when it has none to unite, when the input cross
    // carries flag 0x1000000, or when later inputs may not extend the output.
    auto* outExpr = static_cast<covrexExprT>(outCross->expr);
    if (!outExpr || (covrex_GetScopeFlags(in, inScope) & 0x1000000) ||
        (ctx->no_new_scopes && !ctx->first_input))
        return;
    // A compare result of 1 is taken as equal. Keeping the old pointer in that case avoids
    // swapping in an equivalent expression.
    covrexExprT merged = covrexi_xsel_merge(out, outExpr, in, inExpr);
    if (merged && merged != outExpr && covrexi_xsel_compare(out, merged, out, outExpr) != 1)
        outCross->expr = merged;
}

}  // namespace

// Adds the input's sample count to the output's total and, at level 2, records it per output test
// in "#SAMPLES#", an array of int32 indexed by output test. A scope without a total starts from
// the input's value.
void covrexi_merge_numsampled(MergeCtx* ctx, covrexScopeT outScope, covrexT in, covrexScopeT inScope,
                              int64_t value)
{
    covrexT out = ctx->out_db;
    const std::string path = covrexi_merge_input_path();
    covrexAttrValueT have{};
    int64_t sum = value;
    if (covrex_AttrGet(out, outScope, -1, "NUMSAMPLED", &have)) {
        int64_t o = 0;
        // An output total that is not an integer is reported and left alone, and the per-test
        // array is not touched either.
        if (!valueInt(have, &o)) {
            COVREX_REPORT(6838, ctx->input_path.c_str(), "NUMSAMPLED", path.c_str());
            return;
        }
        sum += o;
    }
    // The sum is formed in 64 bits and capped, as the attribute holds 32: 2147483000 plus 1000 is
    // stored as 2147483647 instead of wrapping negative.
    covrexi_mattr_set_int(out, outScope, -1, "NUMSAMPLED",
                          static_cast<int32_t>(sum > 2147483647 ? 2147483647 : sum));
    if (ctx->level->level != 2)
        return;
    const int tests = covrex_NumTests(out);
    if (tests <= 0)
        return;
    // Sized for the tests the output has now. A stored array from before the latest tests were
    // added is shorter, and the entries it lacks stay 0.
    std::vector<int32_t> samples(static_cast<size_t>(tests), 0);
    covrexAttrValueT cur{};
    if (covrex_AttrGet(out, outScope, -1, "#SAMPLES#", &cur) && cur.type == COVREX_ATTR_MEMBLK &&
        cur.u.mvalue.value) {
        const size_t n = std::min(samples.size(), static_cast<size_t>(cur.u.mvalue.size) / 4);
        std::memcpy(samples.data(), cur.u.mvalue.value, n * 4);
    }
    const MergeLevel* ml = ctx->level;
    // An input at level 0 or 1 has no split by test, so its whole value goes to its one test
    // record. With {10, 5, 0}, index 2 and value 40 the array becomes {10, 5, 40}. An index of -1
    // records nothing.
    if (ml->inputLevel <= 1) {
        if (ml->inputTestIndex >= 0 && ml->inputTestIndex < tests)
            samples[static_cast<size_t>(ml->inputTestIndex)] = static_cast<int32_t>(value);
    } else {
        // A higher-level input must bring its own array. Without one the problem is reported and
        // the output's array stays as it was, while the total stored above remains.
        covrexAttrValueT is{};
        if (!covrex_AttrGet(in, inScope, -1, "#SAMPLES#", &is) || is.type != COVREX_ATTR_MEMBLK) {
            COVREX_REPORT(6838, ctx->input_path.c_str(), "#SAMPLES#", path.c_str());
            return;
        }
        const MergeProcessState& st = covrexi_merge_state();
        const size_t n = static_cast<size_t>(is.u.mvalue.size) / 4;
        // testMap turns an input test index into an output one: with the map {2, 0}, input samples
        // {7, 9} land in entries 2 and 0. Entries mapped outside the output's tests are dropped.
        // memcpy is used because the block is a byte buffer.
        for (size_t i = 0; i < n && i < st.testMap.size(); ++i) {
            const int32_t to = st.testMap[i];
            if (to >= 0 && to < tests)
                std::memcpy(&samples[static_cast<size_t>(to)], is.u.mvalue.value + 4 * i, 4);
        }
    }
    covrexAttrValueT blk{};
    blk.type = COVREX_ATTR_MEMBLK;
    blk.u.mvalue.size = static_cast<int32_t>(samples.size() * 4);
    blk.u.mvalue.value = reinterpret_cast<uint8_t*>(samples.data());
    covrex_AttrAdd(out, outScope, -1, "#SAMPLES#", &blk);
}

// Works in three stages on the scope at the cursor: tags, attributes and comments, then the flags
// of functional types, then the rule of the scope's type, whose result is returned. The cursor
// must already point at the matched or created scope; existing tells which of the two it is and
// decides most of the rules.
int covrexi_merge_scope_data(MergeCtx* ctx, covrexT in, covrexScopeT inScope, bool existing)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    covrexScopeT outScope = st.cursor;
    if (!outScope)
        return -1;
    // The type comes from the input scope, but the parent is looked up in the output, where the
    // merged value will live.
    const uint64_t t = covrex_GetScopeType(in, inScope);
    const bool full = !noNew(ctx);
    covrexScopeT outParent = covrex_ScopeParent(out, outScope);
    const bool underCg = outParent && covrex_GetScopeType(out, outParent) == COVREX_COVERGROUP;
    if (full) {
        if (ctx->scope_merged && t != COVREX_TESTPLAN)
            *ctx->scope_merged = 1;
        if (!ctx->same_db)
            covrexi_mcopy_tags(out, outScope, -1, in, inScope, -1);
        if (ctx->same_db) {
            // A roll-up inside one database does not merge attributes in general; a new scope only
            // receives the key its type needs.
            if (!existing) {
                if (t == COVREX_CLASS)
                    covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "#CLASSTYPE#");
                else if (t == COVREX_FSM)
                    covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "FSMSTATEOBJ");
                else if (t == COVREX_EXPR || t == COVREX_COND)
                    covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "#COVSIG#");
            }
        } else {
            struct Pending {
                std::string key;
                covrexAttrValueT value;
                std::string text;
                std::vector<uint8_t> block;
            };
            // Gathers the attributes before any is merged, each with its own copy of text or
            // block, so that the walk over the input is finished before the output is written.
            std::vector<Pending> attrs;
            covrexAttrValueT* v = nullptr;
            for (const char* k = covrex_AttrNext(in, inScope, -1, covrex_GetLastPredefAttrKey(), &v); k;
                 k = covrex_AttrNext(in, inScope, -1, k, &v)) {
                if (!v)
                    continue;
                Pending p{k, *v, {}, {}};
                if (v->type == COVREX_ATTR_STRING)
                    p.text = v->u.svalue ? v->u.svalue : "";
                else if (v->type == COVREX_ATTR_MEMBLK && v->u.mvalue.size > 0)
                    p.block.assign(v->u.mvalue.value, v->u.mvalue.value + v->u.mvalue.size);
                attrs.push_back(std::move(p));
            }
            // Both keys of a peak pair lead to the same call, which handles the two together, so
            // the second key met is ignored.
            bool peakDone = false;
            for (Pending& p : attrs) {
                // The pointers are set here and not while gathering: growing the vector moves its
                // elements, and a short std::string keeps its characters inside the object, so an
                // earlier c_str() would dangle.
                if (p.value.type == COVREX_ATTR_STRING)
                    p.value.u.svalue = p.text.c_str();
                else if (p.value.type == COVREX_ATTR_MEMBLK)
                    p.value.u.mvalue.value = p.block.empty() ? nullptr : p.block.data();
                const std::string& key = p.key;
                if (t == COVREX_TESTPLAN && (key == "TAGCMD" || key == "#XMLLINKRULE#")) {
                    if (ctx->tagcmd_found)
                        *ctx->tagcmd_found = 1;
                    if (key == "TAGCMD" && p.value.type == COVREX_ATTR_STRING) {
                        std::string value = p.text;
                        // A rewritten command is stored directly. An unchanged one falls through
                        // to the rules below and is copied.
                        if (covrexi_rewrite_tagcmd_separator(ctx->path_separator, covrex_GetPathSeparator(in),
                                                             value)) {
                            covrexi_mattr_set_string(out, outScope, -1, "TAGCMD", value.c_str());
                            continue;
                        }
                    }
                }
                // Counts on these two types are summed, never overwritten; a value that is not an
                // integer is dropped.
                if ((t == COVREX_COVERGROUP || t == COVREX_COVERINSTANCE) && key == "NUMSAMPLED") {
                    int64_t value = 0;
                    if (valueInt(p.value, &value))
                        covrexi_merge_numsampled(ctx, outScope, in, inScope, value);
                    continue;
                }
                if (key == "#formal_attributes#")
                    continue;
                if (t == COVREX_CROSS && key == "#CROSSNUMBINS#") {
                    // Only a new cross receives the bin count, so later inputs do not overwrite
                    // it. It starts at 0 when the input cross carries flag 0x1000000.
                    if (!existing) {
                        if (covrex_GetScopeFlags(in, inScope) & 0x1000000)
                            covrexi_mattr_set_int(out, outScope, -1, key.c_str(), 0);
                        else
                            covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value);
                    }
                    continue;
                }
                if ((t == COVREX_CROSS || t == COVREX_COVERPOINT || t == kScope32) && key == "#TYPECOV#")
                    continue;
                if ((t == COVREX_CROSS || t == COVREX_COVERPOINT) && key == "#ORVANE_DAT_SCOPE_SIG#")
                    continue;
                const Rule rule = ruleFor(key, t, underCg);
                int64_t inValue = 0, outValue = 0;
                switch (rule) {
                case Rule::Skip: continue;
                case Rule::Peak:
                    if (!peakDone) {
                        peakDone = true;
                        mergePeak(ctx, in, inScope, outScope, existing,
                                  t == COVREX_ASSERT ? "PEAKMEM_ASRT" : "TRANSPEAK_CVG");
                    }
                    continue;
                case Rule::Max64:
                    // The output's value stays when it is equal or larger. If either side is
                    // missing or not an integer, the input's value is copied.
                    if (existing && valueInt(p.value, &inValue) &&
                        covrexi_mattr_int(out, outScope, -1, key.c_str(), &outValue) && outValue >= inValue)
                        continue;
                    covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value);
                    continue;
                case Rule::Max:
                    if (!full)
                        continue;
                    if (existing && valueInt(p.value, &inValue) &&
                        covrexi_mattr_int(out, outScope, -1, key.c_str(), &outValue) && outValue >= inValue)
                        continue;
                    covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value);
                    continue;
                case Rule::First:
                    // A key that was absent when the scope was created is not filled in by later
                    // inputs.
                    if (!existing)
                        covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value);
                    continue;
                case Rule::MergeInstances:
                    if (existing && valueInt(p.value, &inValue) &&
                        covrexi_mattr_int(out, outScope, -1, key.c_str(), &outValue)) {
                        // Any disagreement ends at 1, whichever side held which value, so the
                        // outcome does not depend on the input order.
                        if (inValue != outValue) {
                            covrexi_mattr_set_int(out, outScope, -1, key.c_str(), 1);
                            const std::string path = covrexi_merge_input_path();
                            COVREX_REPORT(6856, path.c_str());
                        }
                        continue;
                    }
                    covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value);
                    continue;
                case Rule::PerInstance:
                    if (existing && valueInt(p.value, &inValue) &&
                        covrexi_mattr_int(out, outScope, -1, key.c_str(), &outValue)) {
                        if (inValue != outValue) {
                            const std::string path = covrexi_merge_input_path();
                            msgPrintf(
                                MSG_F_WARNING,
                                "Mismatch in covergroup option.per_instance values for covergroup instance "
                                "%s "
                                "while merging covrex file %s. Setting the option.per_instance value to 1 in "
                                "the merged covergroup instance\n",
                                path.c_str(), ctx->input_path.c_str());
                            // A write is needed only for 0 against 1; with 1 against 0 the output
                            // already holds the value the message announces.
                            if (outValue == 0 && inValue == 1)
                                covrexi_mattr_set_int(out, outScope, -1, key.c_str(), 1);
                        }
                        continue;
                    }
                    covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value);
                    continue;
                case Rule::Copy: covrexi_mattr_copy(out, outScope, -1, key.c_str(), in, &p.value); continue;
                }
            }
        }
        if (covrexi_has_comments(in)) {
            // The last non-empty comment wins; an empty or missing one does not erase what the
            // output has.
            const char* c = covrex_GetComment(in, inScope, -1);
            if (c && *c) {
                std::string copy = c;
                covrex_SetComment(out, outScope, -1, copy.c_str());
            }
        }
        std::string plan;
        // Once raised, the flag is not tested again here.
        if (ctx->tplan_flag && !*ctx->tplan_flag &&
            covrexi_mattr_string(in, inScope, -1, "tplansection", &plan))
            *ctx->tplan_flag = 1;
        if (isFunctional(t)) {
            std::string comment;
            // Second way to raise the flag, tried only when a pattern was given: the text of the
            // COMMENT attribute contains the pattern or the word "tplansection".
            if (ctx->tplan_flag && ctx->has_comment_pattern &&
                covrexi_mattr_string(in, inScope, -1, "COMMENT", &comment) &&
                (comment.find(ctx->comment_pattern) != std::string::npos ||
                 comment.find("tplansection") != std::string::npos))
                *ctx->tplan_flag = 1;
            // One matched input without this flag clears it in the output, and a later input
            // carrying it does not set it again here.
            if (existing && !(covrex_GetScopeFlags(in, inScope) & 0x1000000))
                covrex_SetScopeFlag(out, outScope, 0x1000000, 0);
        }
    }
    // Flags are combined even for inputs that may not add new scopes.
    if (isFunctional(t)) {
        const uint32_t inF = covrex_GetScopeFlags(in, inScope);
        uint32_t f = covrex_GetScopeFlags(out, outScope);
        f |= inF & 0x200000;
        // 0x200000 is carried over whenever the input has it; 0x100000 is taken only from an input
        // that lacks 0x200000.
        if (!(inF & 0x200000))
            f |= inF & 0x100000;
        // 0x8000 survives on a matched scope only when both sides have it; a new scope simply
        // takes the input's.
        if (existing)
            f = (f & ~0x8000u) | (f & inF & 0x8000u);
        else
            f |= inF & 0x8000;
        const uint32_t exBits = 0x200 | 0x400 | 0x2000000 | 0x80;
        // With 0x600 in the output and 0x280 in the input, intersecting leaves 0x200 and uniting
        // gives 0x680. A new scope takes the input's marks in both modes, since intersecting with
        // its fresh flags could lose them.
        if (ctx->intersect_exclusions && existing)
            f = (f & ~exBits) | (f & inF & exBits);
        else
            f |= inF & exBits;
        covrex_SetScopeFlags(out, outScope, f);
    }

    // The rule of the scope's type.
    if (t == COVREX_COVERGROUP || t == COVREX_COVERINSTANCE || t == COVREX_COVERPOINT || t == kScope32 ||
        t == COVREX_GENERIC || t == COVREX_COVER || t == COVREX_TESTPLAN || covrexi_is_du_type(t))
        return 0;
    if (t == COVREX_CROSS) {
        // Asks for the cross completion pass when the input cross has flag 0x10000000 and the
        // matched output cross does not. Crosses directly under a covergroup do not trigger it.
        if (existing && !underCg && !(covrex_GetScopeFlags(out, outScope) & 0x10000000) &&
            (covrex_GetScopeFlags(in, inScope) & 0x10000000))
            ctx->need_cross_pass = 1;
        mergeCrossExpr(ctx, in, inScope, outScope, existing);
        return 0;
    }
    if (t == COVREX_ASSERT) {
        const uint32_t inF = covrex_GetScopeFlags(in, inScope);
        // Flag 0x10000000 on either side wins and clears 0x20000000, so the output does not keep
        // both.
        if (full && ((inF | covrex_GetScopeFlags(out, outScope)) & 0x10000000)) {
            covrex_SetScopeFlag(out, outScope, 0x10000000, 1);
            covrex_SetScopeFlag(out, outScope, 0x20000000, 0);
        }
        mergeFormalMode(ctx, in, inScope, outScope, existing);
        return 0;
    }
    if (t == COVREX_TOGGLE) {
        if (existing && ctx->level->level == 0) {
            const uint32_t inF = covrex_GetScopeFlags(in, inScope);
            const uint32_t outF = covrex_GetScopeFlags(out, outScope);
            // At level 0 one input without flag 0x10000 removes it from the output, and the
            // canonical name then comes from that input. It is interned in the output database so
            // that it outlives the input.
            if ((outF & 0x10000) && !(inF & 0x10000)) {
                covrex_SetScopeFlag(out, outScope, 0x10000, 0);
                const char* canon = nullptr;
                int kind = 0, dir = 0;
                if (covrex_GetToggleInfo(in, inScope, &canon, &kind, &dir) == 0 && canon)
                    static_cast<covrexToggleScope*>(outScope)->canonName =
                        covrexi_intern_canon_name(out, canon);
            }
        }
        return covrexi_merge_toggle_scope(ctx, in, inScope, existing);
    }
    if (t == COVREX_BRANCH)
        return covrexi_merge_branch_scope(ctx, in, inScope, existing);
    if (t == COVREX_EXPR || t == COVREX_COND)
        return covrexi_merge_expr_scope(ctx, in, inScope, existing);
    if (t == COVREX_FSM) {
        // Matters mainly for a roll-up, where the general attribute loop did not run.
        if (!existing)
            covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "#FSMID#");
        return 0;
    }
    if (t == COVREX_FSM_STATES || t == COVREX_FSM_TRANS)
        return 0;
    if (t & 0x2c0010) {
        if (existing)
            st.skipState = 0;
        return covrexi_merge_instance_du(ctx, in, inScope, existing, true);
    }
    if (t & (COVREX_PROCESS | COVREX_BLOCK | COVREX_FUNCTION | COVREX_FORKJOIN | COVREX_GENERATE |
             COVREX_CLASS | COVREX_TASK)) {
        // Matched processes, blocks, fork-joins and classes leave skipState as it is, unlike the
        // instance types above.
        if (existing && (t & (COVREX_FUNCTION | COVREX_GENERATE | COVREX_TASK)))
            st.skipState = 0;
        return covrexi_merge_instance_du(ctx, in, inScope, existing, false);
    }
    // A new group has no earlier kind or ranges to reconcile.
    if (t == COVREX_GROUP)
        return existing ? mergeGroupInfo(ctx, in, inScope, outScope) : 0;
    // A type without a rule makes the callback skip the scope, although its tags and attributes
    // may already have been merged by then.
    return -1;
}
