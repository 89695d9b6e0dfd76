// Kind, bin and language names; design-unit names; database switches.
#include "coverage/covrex_names.h"

#include <cstring>
#include <memory>
#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_file.h"
#include "types/cmd_tokens.h"

namespace {

/// The longest header line the probe reads.
constexpr size_t kProbeLine = 4096;

/// Reads one line of at most kProbeLine bytes into line (without its line end): 1, or 0
/// at the end of the data or when the line is longer.
template <typename Gets>
int probeLine(Gets gets, std::string& line)
{
    // Two bytes more than kProbeLine leave room for the line end and the terminator. A line of
    // 4096 bytes plus its line end gives n = 4097 and passes; 4097 bytes without a line end are
    // refused.
    char buffer[kProbeLine + 2];
    if (!gets(buffer, static_cast<int>(sizeof buffer)))
        return 0;
    size_t n = std::strlen(buffer);
    bool ended = n > 0 && buffer[n - 1] == '\n';
    if (!ended && n > kProbeLine)
        return 0;
    if (ended)
        --n;
    line.assign(buffer, n);
    return 1;
}

template <typename Gets>
int probeThirdLine(Gets gets)
{
    // Each read overwrites the same string, so after three reads it holds the third line. Fewer
    // than three readable lines give 0, and the comparison is exact, so a trailing blank fails.
    std::string line;
    for (int i = 0; i < 3; ++i)
        if (!probeLine(gets, line))
            return 0;
    return line == "ORVANE_COVREX_FILE" ? 1 : 0;
}

}  // namespace

const char* covrexi_obj_kind_name(covrexT db, covrexObjT obj)
{
    if (!obj)
        return "unknownscope";
    int32_t kind = 0;
    // History nodes are sorted out first because they are not covrexScope objects, and the type
    // read further down would be meaningless for them.
    if (covrexi_history_kind_of(obj, &kind)) {
        switch (kind) {
        case 1: {
            int64_t status = 0;
            // When TESTSTATUS is missing or cannot be read, the node is a plain "test"; only a
            // value of 4 changes the name.
            if (covrexi_obj_attr_int(db, obj, "TESTSTATUS", &status) == 0 && status == 4)
                return "potential_test";
            return "test";
        }
        case 2: return "mergee";
        case 4096: return "testplan";
        case 8192: return "attribute handle";
        case 0x4000: return "attribute array";
        default: break;
        }
    }
    switch (static_cast<covrexScope*>(obj)->type) {
    case COVREX_TOGGLE: return "toggle";
    case COVREX_BRANCH: return "branch";
    case COVREX_EXPR: return "expr";
    case COVREX_COND: return "cond";
    case COVREX_INSTANCE: return "instance";
    case COVREX_PROCESS: return "process";
    case COVREX_BLOCK: return "block";
    case COVREX_FUNCTION: return "function";
    case COVREX_FORKJOIN: return "forkjoin";
    case COVREX_GENERATE: return "generate";
    case COVREX_GENERIC: return "generic";
    case COVREX_CLASS: return "class";
    case COVREX_COVERGROUP: return "covergroup";
    case COVREX_COVERINSTANCE: return "coverinstance";
    case COVREX_COVERPOINT: return "coverpoint";
    case COVREX_CROSS: return "cross";
    case COVREX_COVER: return "cover";
    case COVREX_ASSERT: return "assert";
    case COVREX_PROGRAM: return "program";
    case COVREX_PACKAGE: return "package";
    case COVREX_TASK: return "task";
    case COVREX_INTERFACE: return "interface";
    case COVREX_FSM: return "fsm";
    case COVREX_TESTPLAN: return "testplan";
    case COVREX_DU_MODULE: return "du_module";
    case COVREX_DU_ARCH: return "du_arch";
    case COVREX_DU_PACKAGE: return "du_package";
    case COVREX_DU_PROGRAM: return "du_program";
    case COVREX_DU_INTERFACE: return "du_interface";
    case COVREX_FSM_STATES: return "fsm_states";
    case COVREX_FSM_TRANS: return "fsm_trans";
    case COVREX_GROUP: return "group";
    case COVREX_TRANSITION: return "transition";
    default: return "unknownscope";
    }
}

const char* covrexi_cover_type_text(uint64_t coverType)
{
    // The whole value is compared, not its bits, so a mask of several types such as 0x3 gives
    // "unknown bin".
    switch (coverType) {
    case 0x1: return "cvg bin";
    case 0x2: return "cover bin";
    case 0x4: return "assert bin";
    case 0x8: return "sc bin";
    case 0x10: return "dez bin";
    case 0x20: return "stmt bin";
    case 0x40: return "branch bin";
    case 0x80: return "expr bin";
    case 0x100: return "cond bin";
    case 0x200: return "toggle bin";
    case 0x400: return "pass bin";
    case 0x800: return "fsm bin";
    case 0x1000: return "user bin";
    case 0x2000: return "count bin";
    case 0x4000: return "fail bin";
    case 0x8000: return "vacuous bin";
    case 0x10000: return "disabled bin";
    case 0x20000: return "attempt bin";
    case 0x40000: return "active bin";
    case 0x80000: return "ignore bin";
    case 0x100000: return "illegal bin";
    case 0x200000: return "default bin";
    case 0x400000: return "peakactive bin";
    default: return "unknown bin";
    }
}

const char* covrexi_source_type_name(int64_t code)
{
    // The position in the table is the code, 0 to 18, so entries must not be moved. Codes 14 and
    // 15 share one name, which means a name cannot be turned back into a single code.
    static const char* const names[] = {"vhdl",     "vlog",   "sv",          "systemc",  "psl_vhdl",
                                        "psl_vlog", "psl_sv", "psl_systemc", "e",        "vera",
                                        "none",     "other",  "vlog_ams",    "vhdl_ams", "spice",
                                        "spice",    "matlab", "c",           "cpp"};
    if (code == -1)
        return "source_error";
    if (code >= 0 && code < static_cast<int64_t>(sizeof names / sizeof names[0]))
        return names[code];
    return "unknownscope";
}

int covrexi_is_covrex_file(const char* path)
{
    if (!path)
        return 0;
    int error = 0;
    covrexFileStream* file = covrexi_file_open(path, 0, 0, &error);
    if (!file)
        return 0;
    // The probe runs to its end before the stream is closed, so a short or foreign file is closed
    // as well. A path that cannot be opened has already answered 0.
    int result =
        probeThirdLine([&](char* buffer, int size) { return covrexi_file_gets(buffer, size, file); });
    covrexi_file_close(file, &error);
    return result;
}

const char* covrexi_du_name_default_lib(const char* name)
{
    char* library = nullptr;
    char* primary = nullptr;
    char* secondary = nullptr;
    covrex_ParseDUName(name, &library, &primary, &secondary);
    // The parts point into the parser's buffer; the composition copies them.
    std::string lib = library && *library ? library : "work";
    std::string prim = primary ? primary : "";
    std::string sec = secondary ? secondary : "";
    // A null secondary is passed on as null, which keeps an absent part distinct from an empty
    // one. The library is treated differently: absent and empty both become "work".
    return covrex_ComposeDUName(lib.c_str(), prim.c_str(), secondary ? sec.c_str() : nullptr);
}

int covrexi_du_name_match(const char* pattern, const char* name, int split, int language)
{
    // In the table of covrexi_source_type_name these three codes read vhdl, psl_vhdl and vhdl_ams;
    // the other languages compare with case.
    int exact = language == 0 || language == 4 || language == 13 ? 0 : 1;
    if (!pattern)
        return 0;
    if (!split) {
        // Without split, a missing or empty name is matched by the pattern "*" alone and never
        // reaches the glob matcher.
        if (!name || !*name)
            return std::strcmp(pattern, "*") == 0 ? 1 : 0;
        return hdl_glob_match_internal(pattern, name, exact);
    }
    if (!name)
        return 0;
    // Copies: the parser's buffer is shared by both splits.
    char* l = nullptr;
    char* p = nullptr;
    char* s = nullptr;
    covrex_ParseDUName(pattern, &l, &p, &s);
    // Which parts the pattern has must be noted now, because the second parse reuses l, p and s
    // for the name.
    bool patLib = l != nullptr, patSec = s != nullptr;
    std::string pl = l ? l : "", pp = p ? p : "", ps = s ? s : "";
    covrex_ParseDUName(name, &l, &p, &s);
    std::string nl = l ? l : "", np = p ? p : "", ns = s ? s : "";
    if (patLib && !hdl_glob_match_internal(pl.c_str(), nl.c_str(), exact))
        return 0;
    if (patSec && !hdl_glob_match_internal(ps.c_str(), ns.c_str(), exact))
        return 0;
    // The primary unit is compared in each case, even when the pattern has no such part and pp is
    // empty.
    return hdl_glob_match_internal(pp.c_str(), np.c_str(), exact) ? 1 : 0;
}

uint64_t covrexi_cover_mask_to_scope_mask(uint32_t m)
{
    // Results of the tests add up: mask 0x60 gives bit 60 from 0x20 together with COVREX_BRANCH
    // from 0x40. Bits from 0x800000 upward add nothing, so a mask of only those gives 0.
    uint64_t out = 0;
    if (m & (0x1 | 0x80000 | 0x100000 | 0x200000))
        out |= 0xf000 | COVREX_TRANSITION;
    if (m & 0x2)
        out |= COVREX_COVER;
    if (m & (0x4 | 0x400 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x400000))
        out |= COVREX_ASSERT;
    if (m & (0x8 | 0x10 | 0x1000 | 0x2000))
        out |= COVREX_GENERIC;
    // This is bit 60. The ull suffix is required, since shifting a 32-bit value by 32 is
    // undefined.
    if (m & 0x20)
        out |= 0x10000000ull << 32;
    if (m & 0x40)
        out |= COVREX_BRANCH;
    if (m & 0x80)
        out |= COVREX_EXPR;
    if (m & 0x100)
        out |= COVREX_COND;
    if (m & 0x200)
        out |= COVREX_TOGGLE;
    if (m & 0x800)
        out |= 0x60400000;
    return out;
}

int covrexi_get_suppress_modified(covrexT db) { return covrexi_handle_ok(db) ? db->suppressModified : 0; }

void covrexi_set_modified_since_sim(covrexT db)
{
    if (!covrexi_check_db(db))
        return;
    // The load step comes before the flag is set, so nothing it writes to the handle can undo the
    // mark.
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    db->modifiedSinceSim = 1;
}

covrexT covrexi_clear_modified(covrexT db)
{
    if (!covrexi_check_db(db))
        return nullptr;
    // Only isModified is cleared; modifiedSinceSim keeps its value. The handle is returned on
    // success and null for a bad one.
    db->isModified = 0;
    return db;
}

// A bad handle gives 0, which a valid handle may also hold as its mode; callers that must tell
// them apart check the handle first.
int covrexi_get_open_mode(covrexT db) { return covrexi_check_db(db) ? db->mode : 0; }

int32_t covrexi_get_client_version(covrexT db) { return covrexi_check_db(db) ? db->clientApiVersion : -1; }

bool covrexi_get_escaped_names(covrexT db) { return covrexi_check_db(db) ? db->escapedNames != 0 : false; }

extern "C" {

void covrex_SuppressModified(covrexT db, int flag)
{
    // Any non-zero flag is stored as 1, so the getter answers 0 or 1 after this call.
    if (covrexi_handle_ok(db))
        db->suppressModified = flag != 0;
}

void covrex_SetIterateAllCrossAutoBins(covrexT db, int value)
{
    // Stored as given, without reducing it to 0 or 1; the getter returns the same number.
    if (covrexi_check_db(db))
        db->iterateAllCrossAutoBins = value;
}

int covrex_GetIterateAllCrossAutoBins(covrexT db)
{
    return covrexi_check_db(db) ? db->iterateAllCrossAutoBins : 0;
}

}  // extern "C"
