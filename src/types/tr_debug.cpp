// Transaction debug switches, the indented debug log and the debug dumps.
#include "types/tr_debug.h"

#include "types/int64_text.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads debug switches from environment variables, writes an indented text log and dumps type
// descriptors to it. All state sits in the single g_dbg record: a switch is read from the
// environment on first use and then answered from its cached value, and the log is opened by the
// first call that needs it. Text goes through tr_dbg_printf, which adds the indent at line starts
// and hands the result to write_raw. The type dump recurses through nested types, pushing the
// indent around each level. tr_debug_reset puts everything back to unread and closed.
enum Switch {
    S_TR,
    S_TLM,
    S_ONE_FIBER,
    S_STREAM_TDS,
    S_FIBER_TDS,
    S_OBJECT_DB,
    S_STREAM_SOURCE,
    S_TAG_TDS,
    S_STREAM_CREATION,
    S_WAVE_DETAILS,
    S_GUI_UPDATE,
    S_TRACE,
    S_TRACE_API,
    S_TRACE_ENG_API,
    S_TRACE_SPECIAL,
    S_CLONE_ATTRIBUTES,
    S_CHECK_CY_STREAMS,
    S_CONCURRENCY,
    S_ARRAY_ELEMENTS,
    S_CORRECT_FIT,
    S_TRY_1,
    // Sizes both the name table and the cache, so new switches go in before it.
    S_COUNT
};

// Indexed by Switch, so the order must match the enum exactly. A list that is too short still
// compiles and leaves NULL entries, which switch_on would pass to getenv.
constexpr const char* kSwitchNames[S_COUNT] = {
    "QZT_TR",
    "QZT_TLM",
    "QZT_TR_SHOW_ONE_FIBER",
    "QZT_TR_DBG_STREAM_TDS",
    "QZT_TR_DBG_FIBER_TDS",
    "QZT_TR_DBG_OBJECT_DB",
    "QZT_TR_DBG_STREAM_SOURCE",
    "QZT_TR_DBG_TAG_TDS",
    "QZT_TR_DBG_STREAM_CREATION",
    "QZT_TR_DBG_WAVE_DETAILS",
    "QZT_TR_DBG_GUI_UPDATE",
    "QZT_TR_DBG_TRACE",
    "QZT_TR_DBG_TRACE_API",
    "QZT_TR_DBG_TRACE_ENG_API",
    "QZT_TR_DBG_TRACE_SPECIAL",
    "QZT_TR_DBG_CLONE_ATTRIBUTES",
    "QZT_TR_DBG_CHECK_CY_STREAMS",
    "QZT_TR_DBG_CONCURRENCY",
    "QZT_TR_DBG_ARRAY_ELEMENTS",
    "QZT_TR_DBG_CORRECT_FIT",
    "QZT_TR_DBG_TRY_1",
};

// Cached text variable. read tells "not looked up yet" from "looked up", and set tells an unset
// variable from one set to an empty text.
struct TextSwitch {
    bool read = false;
    bool set = false;
    std::string value;
};

// In switches and draw_letters -1 means not read yet; after that they hold 0 or 1. The char arrays
// back the texts returned by the helpers below, so such a text lasts only until the same helper
// formats again or the state is reset.
struct DebugState {
    int switches[S_COUNT];
    TextSwitch wave, draw;
    int draw_letters[5] = {-1, -1, -1, -1, -1};
    int flag = 0;
    bool watched = false;
    int* watch_address = nullptr;
    int watch_value = 0;
    // the log
    FILE* out = nullptr;
    // True only for a file opened here by name, so that tr_debug_reset never closes stderr or
    // stdout.
    bool own_file = false;
    std::string indent;
    int level = 0;
    // True while the last output left its line open; the next tr_dbg_printf then continues that
    // line without an indent.
    bool mid_line = false;
    char hex[32] = {};
    char mark[16] = {};
    char kind_name[48] = {};
    DebugState()
    {
        for (int& s : switches)
            s = -1;
    }
};
DebugState g_dbg;

// Only the exact text "1" turns a switch on; "0", "yes" or an empty value turn it off. When the
// variable is unset, S_TR and S_TLM are on and the others off. Later changes to the environment go
// unnoticed until tr_debug_reset.
int switch_on(Switch s)
{
    int& cached = g_dbg.switches[s];
    if (cached < 0) {
        const char* v = std::getenv(kSwitchNames[s]);
        const bool default_on = s == S_TR || s == S_TLM;
        cached = v ? (std::strcmp(v, "1") == 0) : default_on;
    }
    return cached;
}

// Gives NULL for an unset variable and "" for one set to nothing. The value is copied because the
// text getenv returns may change when the environment does; the returned pointer holds until
// tr_debug_reset.
const char* text_switch(TextSwitch& t, const char* name)
{
    if (!t.read) {
        const char* v = std::getenv(name);
        t.set = v != nullptr;
        if (v)
            t.value = v;
        t.read = true;
    }
    return t.set ? t.value.c_str() : nullptr;
}

// A letter found in the disable text switches its part off. With the text "TL", indexes 0 and 1
// give 0 and the other three give 1; an unset variable leaves all five on. The match is
// case-sensitive.
int draw_enabled(int index, char letter)
{
    int& cached = g_dbg.draw_letters[index];
    if (cached < 0) {
        const char* v = tr_disable_wave_draw_value();
        cached = v && std::strchr(v, letter) ? 0 : 1;
    }
    return cached;
}

void write_raw(const std::string& text)
{
    tr_dbg_open();
    std::fwrite(text.data(), 1, text.size(), g_dbg.out);
    // Flushed after every write, so the log is complete up to the last message even if the process
    // dies.
    std::fflush(g_dbg.out);
}

void dump(const type_desc* td, bool children);

}  // namespace

int tr_on() { return switch_on(S_TR); }
int tr_tlm_on() { return switch_on(S_TLM); }
int tr_enabled() { return tr_on() || tr_tlm_on(); }
int tr_show_one_fiber_on() { return switch_on(S_ONE_FIBER); }
int tr_dbg_stream_tds_on() { return switch_on(S_STREAM_TDS); }
int tr_dbg_fiber_tds_on() { return switch_on(S_FIBER_TDS); }
int tr_dbg_object_db_on() { return switch_on(S_OBJECT_DB); }
int tr_dbg_stream_source_on() { return switch_on(S_STREAM_SOURCE); }
int tr_dbg_tag_tds_on() { return switch_on(S_TAG_TDS); }
int tr_dbg_stream_creation_on() { return switch_on(S_STREAM_CREATION); }
int tr_dbg_wave_details_on() { return switch_on(S_WAVE_DETAILS); }
int tr_dbg_gui_update_on() { return switch_on(S_GUI_UPDATE); }
int tr_dbg_trace_on() { return switch_on(S_TRACE); }
int tr_dbg_trace_api_on() { return switch_on(S_TRACE_API); }
int tr_dbg_trace_eng_api_on() { return switch_on(S_TRACE_ENG_API); }
int tr_dbg_trace_special_on() { return switch_on(S_TRACE_SPECIAL); }
int tr_dbg_clone_attributes_on() { return switch_on(S_CLONE_ATTRIBUTES); }
int tr_dbg_check_cy_streams_on() { return switch_on(S_CHECK_CY_STREAMS); }
int tr_dbg_concurrency_on() { return switch_on(S_CONCURRENCY); }
int tr_dbg_array_elements_on() { return switch_on(S_ARRAY_ELEMENTS); }
int tr_dbg_correct_fit_on() { return switch_on(S_CORRECT_FIT); }
int tr_dbg_try_1_on() { return switch_on(S_TRY_1); }

const char* tr_dbg_wave_value() { return text_switch(g_dbg.wave, "QZT_TR_DBG_WAVE"); }
const char* tr_disable_wave_draw_value() { return text_switch(g_dbg.draw, "QZT_TR_DISABLE_WAVE_DRAW"); }
const char* tr_disable_wave_draw_text()
{
    const char* v = tr_disable_wave_draw_value();
    return v ? v : "";
}
int tr_draw_t_enabled() { return draw_enabled(0, 'T'); }
int tr_draw_l_enabled() { return draw_enabled(1, 'L'); }
int tr_draw_b_enabled() { return draw_enabled(2, 'B'); }
int tr_draw_r_enabled() { return draw_enabled(3, 'R'); }
int tr_draw_k_enabled() { return draw_enabled(4, 'K'); }

int tr_dbg_flag() { return g_dbg.flag; }
int tr_dbg_set_flag(int value) { return g_dbg.flag = value != 0; }
// The first call wins, even with a NULL address; later calls change nothing until tr_debug_reset.
// The stored value is a snapshot from that moment and is not read again.
void tr_dbg_watch_word(int* address)
{
    if (g_dbg.watched)
        return;
    g_dbg.watched = true;
    g_dbg.watch_address = address;
    g_dbg.watch_value = address ? *address : 0;
}
int* tr_dbg_watched_address() { return g_dbg.watch_address; }
int tr_dbg_watched_value() { return g_dbg.watch_value; }

void tr_dbg_open()
{
    if (g_dbg.out)
        return;
    // Set only at the first opening, which is why the indent functions open the log before they
    // change the indent; otherwise this line would discard their change.
    g_dbg.indent = "--";
    g_dbg.out = stderr;
    const char* name = std::getenv("QZT_TR_DBG_FILE");
    if (!name || std::strcmp(name, "stderr") == 0)
        return;
    if (std::strcmp(name, "stdout") == 0) {
        g_dbg.out = stdout;
        return;
    }
    // Appends to the named file. If it cannot be opened, output stays on stderr, so out is
    // non-NULL after this function in every case.
    if (FILE* f = std::fopen(name, "a")) {
        g_dbg.out = f;
        g_dbg.own_file = true;
    }
}

void tr_dbg_printf(const char* format, ...)
{
    tr_dbg_open();
    std::string text;
    if (!g_dbg.mid_line)
        text = g_dbg.indent + " ";
    va_list args;
    va_start(args, format);
    va_list copy;
    // The arguments are walked twice, once to measure and once to format, and a va_list cannot be
    // reused after vsnprintf, so the measuring pass takes a copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result or a format error (n <= 0) adds no body, though an indent already in text is
    // still written.
    if (n > 0) {
        std::string body(static_cast<size_t>(n), '\0');
        // For n = 5 the body holds 5 characters and vsnprintf gets size 6; its closing NUL lands
        // on the string's own terminator.
        std::vsnprintf(body.data(), body.size() + 1, format, args);
        text += body;
    }
    va_end(args);
    const size_t flen = std::strlen(format);
    // Judged by the format, not by the produced text: a newline that arrives through a "%s"
    // argument still leaves the line marked as open.
    g_dbg.mid_line = !(flen > 0 && format[flen - 1] == '\n');
    write_raw(text);
}

void tr_dbg_end_line()
{
    if (!g_dbg.mid_line)
        return;
    write_raw("\n");
    g_dbg.mid_line = false;
}

void tr_dbg_indent_push()
{
    tr_dbg_open();
    g_dbg.indent += "--";
    ++g_dbg.level;
}

// The base indent of two characters is never removed, so surplus pops do nothing. level moves only
// together with the indent: "----" at level 1 becomes "--" at level 0.
void tr_dbg_indent_pop()
{
    tr_dbg_open();
    if (g_dbg.indent.size() > 2) {
        g_dbg.indent.resize(g_dbg.indent.size() - 2);
        --g_dbg.level;
    }
}

void tr_dbg_begin(const char* name)
{
    if (!tr_dbg_trace_on())
        return;
    // Pushed before the begin line, while tr_dbg_end pops after its line, so both lines stand at
    // the same depth as the output between them.
    tr_dbg_indent_push();
    tr_dbg_printf("%s begin:\n", name ? name : "");
}

void tr_dbg_end(const char* name)
{
    if (!tr_dbg_trace_on())
        return;
    tr_dbg_printf("%s end.\n", name ? name : "");
    tr_dbg_indent_pop();
}

void tr_dbg_print_int64(int64_t value)
{
    char buf[INT64_TEXT_SIZE];
    tr_dbg_printf("%s", int64_to_dec(value, buf, sizeof buf));
}

// Returns a shared buffer, so two calls within one printf would show the same address twice. Eight
// digits is a minimum width; longer addresses print in full.
const char* tr_dbg_hex_pointer(const void* pointer)
{
    std::snprintf(g_dbg.hex, sizeof g_dbg.hex, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
    return g_dbg.hex;
}

void tr_dbg_hex_dump(const void* bytes, size_t count)
{
    if (!bytes || count == 0)
        return;
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        // Each row holds 16 bytes after its address. For 20 bytes, the row ends at i = 15, a new
        // address is printed at i = 16, and the check after the loop closes the short row of 4.
        if (i % 16 == 0)
            tr_dbg_printf("%s:  ", tr_dbg_hex_pointer(b + i));
        tr_dbg_printf("%02X ", b[i]);
        if (i % 16 == 15)
            tr_dbg_printf("\n");
    }
    if (count % 16 != 0)
        tr_dbg_printf("\n");
}

const char* td_debug_kind_name(const type_desc* td)
{
    if (!td)
        return "NULL TD";
    switch (td->kind) {
    case 0: return "TD_SCALAR";
    case 1: return "TD_ARRAY";
    case 2:
        // Bit 0x04 suppresses both special names, and 0x10 is tested before 0x20: flags 0x30 give
        // the coverpoint name, 0x14 plain TD_RECORD.
        if ((td->sub_flags & 0x10) && !(td->sub_flags & 0x04))
            return "TD_RECORD(COVERPOINT)";
        if ((td->sub_flags & 0x20) && !(td->sub_flags & 0x04))
            return "TD_RECORD(CROSS)";
        return "TD_RECORD";
    case 3: return "TD_ENUM";
    case 4: return "TD_INTEGER";
    case 5: return "TD_PHYS";
    case 6: return "TD_FLOAT";
    case 7: return "TD_ACCESS";
    case 8: return "TD_FILE";
    case 9: return "TD_TIME";
    case 10: return "TD_REG";
    case 11: return "TD_NET";
    case 12: return "TD_BIT";
    case 15: return "TD_REAL";
    case 17: return "TD_CELL_NET";
    case 18: return "TD_MAPPED_ENUM";
    case 19: return "TD_VL_ENUM";
    case 20: return "TD_INTERFACE";
    case 21: return "TD_EVENT";
    case 22: return "TD_VOID";
    case 23: return "TD_ASSOC";
    case 24: return "TD_REF";
    case 25: return "TD_CHANDLE";
    case 27: return "TD_VL_SPARSE_ARRAY";
    case 28: return "TD_QUEUE";
    case 32: return "TD_TR_ENUM";
    case 33: return "TD_TR_STATE";
    case 34: return "TD_TR_ATTR";
    case 35: return "TD_TR_ATTR_PRV";
    case 36: return "TD_TR_FIBER";
    case 37: return "TD_TR_STREAM";
    case 40: return "TD_SV_ACCESS";
    case 44: return "TD_TR_STREAM_REF";
    case 45: return "TD_TR_STREAM_ARRAY";
    case 49: return "TD_WHEN_SUBTYPE";
    case 54: return "TD_IREF";
    case 57: return "TD_INVALID";
    case 61: return "TD_UNSIZED_VECTOR";
    case 62: return "TD_LASTVALUE";
    case 264: return "TD_SC_ENUM";
    case 267: return "TD_C_STRING";
    case 289: return "TD_SC_EVENT";
    default:
        // Unlisted kinds share one buffer, so the text is overwritten by the next unlisted kind.
        std::snprintf(g_dbg.kind_name, sizeof g_dbg.kind_name, "UNKNOWN TD KIND (%d)", td->kind);
        return g_dbg.kind_name;
    }
}

namespace {

// Expects a non-NULL td; callers check first. Without full it writes a single line; with full it
// adds flag details and descends into nested types.
void dump(const type_desc* td, bool full)
{
    tr_dbg_printf("TD (%p): ", static_cast<const void*>(td));
    // Each of these well-known types ends the dump here with a short name, so neither its flags
    // and range nor its literals are printed.
    if (td_is_sc_bit(td))
        return tr_dbg_printf("SC bit\n");
    if (td_is_sc_logic(td))
        return tr_dbg_printf("SC logic\n");
    if (td_is_bit(td))
        return tr_dbg_printf("VHDL bit\n");
    if (td_is_std_ulogic(td))
        return tr_dbg_printf("VHDL std_logic\n");
    if (td_is_character(td))
        return tr_dbg_printf("VHDL character\n");
    if (td_is_character7(td))
        return tr_dbg_printf("VHDL character 87\n");
    tr_dbg_printf("%s ", td_debug_kind_name(td));
    tr_dbg_printf("%s", td->dir == -1 ? "- " : td->dir == 0 ? "  " : td->dir == 1 ? "+ " : "UNKNOWN_DIR! ");
    if (td->kind == 1) {
        // Arrays show three flag bits as letters: sub_flags 0x50 prints ".T.L....". In the
        // one-line form an array's flags are left out, while other kinds print them in hex.
        if (full)
            tr_dbg_printf(".%c%c%c.... ", (td->sub_flags & 0x40) ? 'T' : '.',
                          (td->sub_flags & 0x20) ? 'A' : '.', (td->sub_flags & 0x10) ? 'L' : '.');
    } else {
        tr_dbg_printf("F: %02X ", td->sub_flags);
    }
    tr_dbg_printf("Sz: %-4u W: %-2d ", static_cast<unsigned>(td->size), static_cast<int>(td->width));
    if (full && (td->flags & 0x1))
        tr_dbg_printf("BRF: %08X ", td->flags);
    tr_dbg_printf("(%d,%d,%d,%d) ", td->left.i, td->right.i, td->high.i, td->low.i);
    if (td->low.i > td->high.i)
        tr_dbg_printf(" NULL RANGE!");
    if (full && (td->kind == 34 || td->kind == 35)) {
        if (td->sub_flags & 0x02)
            tr_dbg_printf(" TAG");
        if (td->sub_flags & 0x01)
            tr_dbg_printf(" HIDDEN");
    }
    tr_dbg_printf("\n");
    if (!full)
        return;
    switch (td->kind) {
    case 1:
    case 24:
    case 49:
    case 54:
        if (td->u.elem) {
            tr_dbg_indent_push();
            dump(td->u.elem, true);
            tr_dbg_indent_pop();
        }
        break;
    case 27:
        // Kind 27 keeps its element type in the first word rather than in u.elem, so it needs its
        // own branch.
        if (td->u.words && td->u.words[0]) {
            tr_dbg_indent_push();
            dump(static_cast<const type_desc*>(td->u.words[0]), true);
            tr_dbg_indent_pop();
        }
        break;
    case 2:
    case 34:
    case 35:
    case 36:
    case 37:
    case 45: {
        const uint32_t n = td_member_count(td);
        for (uint32_t i = 0; td->u.members && i < n; ++i) {
            const td_member& m = td->u.members[i];
            tr_dbg_printf("   Field: %-10s Offset: %ld \n", m.name ? m.name : "",
                          static_cast<long>(m.offset));
            // Two levels place the member's type deeper than its "Field" line. The pushes and pops
            // stay outside the NULL check so that they always balance.
            tr_dbg_indent_push();
            tr_dbg_indent_push();
            if (m.type)
                dump(m.type, true);
            tr_dbg_indent_pop();
            tr_dbg_indent_pop();
        }
    } break;
    case 3:
        // The literal table is indexed by the position itself, not by its distance from low: a
        // range of 2 to 4 reads entries 2, 3 and 4. A null range prints nothing.
        for (int32_t pos = td->low.i; td->u.literals && pos <= td->high.i; ++pos)
            tr_dbg_printf("   %3d: %s\n", pos, td->u.literals[pos] ? td->u.literals[pos] : "");
        break;
    case 32:
    case 33:
    case 264: {
        const auto* pairs = static_cast<const td_pair*>(td->u.p);
        // Here right.i serves as the number of pairs, and the printed number is the value stored
        // in the pair, which need not equal its index.
        for (int32_t i = 0; pairs && i < td->right.i; ++i)
            tr_dbg_printf("   %3d: %s\n", static_cast<int>(pairs[i].value),
                          pairs[i].name ? pairs[i].name : "");
        break;
    }
    default: break;
    }
}

}  // namespace

void td_debug_dump(const type_desc* td)
{
    tr_dbg_open();
    if (td)
        dump(td, true);
}

void td_debug_line(const type_desc* td)
{
    tr_dbg_open();
    if (td)
        dump(td, false);
}

// Above 100 gives "+", below gives "-", so the buffer is only ever filled with "100" itself.
const char* hundred_mark(int value)
{
    if (value > 100)
        return "+";
    if (value < 100)
        return "-";
    std::snprintf(g_dbg.mark, sizeof g_dbg.mark, "%d", value);
    return g_dbg.mark;
}

// The given hooks are used only when both are present; with one missing, the list comes from
// tr_mem_alloc and its hook fields stay zero. Gives NULL when the allocation fails.
TrList* trListCreate(uint32_t flags, tr_alloc_hook alloc, tr_free_hook free, const char* file, int line)
{
    TrList* list = nullptr;
    if (alloc && free) {
        list = static_cast<TrList*>(alloc(nullptr, sizeof(TrList)));
        if (!list)
            return nullptr;
        std::memset(list, 0, sizeof *list);
        list->alloc = alloc;
        list->free = free;
    } else {
        list = static_cast<TrList*>(tr_mem_alloc(nullptr, sizeof(TrList), file, line, nullptr));
        if (!list)
            return nullptr;
        std::memset(list, 0, sizeof *list);
    }
    list->flags = flags;
    return list;
}

void tr_debug_reset()
{
    if (g_dbg.own_file && g_dbg.out)
        std::fclose(g_dbg.out);
    // A fresh record marks every switch unread and the log unopened, so the environment is
    // consulted again on next use. Texts returned earlier by the helpers must not be used after
    // this.
    g_dbg = DebugState{};
}
