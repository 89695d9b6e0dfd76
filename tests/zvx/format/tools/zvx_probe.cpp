// zvx_probe: opens a ZVX file with the reader's container layer and prints what it found,
// or reads one channel's blocks back. Tests and the writer's round trips drive it.
//
//   zvx_probe open FILE [MODE]
//   zvx_probe cat FILE CH OUT [MODE]
//   zvx_probe toc FILE [MODE]      (open, then the loaded table of contents)
//   zvx_probe tree FILE [MODE]     (open, then the marks and the symbol tree)
//   zvx_probe elab FILE [MODE]     (open with elaboration callbacks that print)
//   zvx_probe checkpoints FILE     (open, then "CH TIME DELTA" per checkpoint, oldest first)
#include "types/time_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_toc.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Prints the pending error text and makes sure it ends in a newline, adding one only when the text
// lacks it. Empty text prints nothing; that early return also keeps the look at the last character
// from indexing before the start of the string.
void printError()
{
    const char* text = zvxLastErrorText();
    if (!*text)
        return;
    std::fputs(text, stdout);
    if (text[std::strlen(text) - 1] != '\n')
        std::fputc('\n', stdout);
}

// Returns 0 only when the open succeeded and gave a file; a zero result with a null file is turned
// into 1, although the result line printed before still shows 0. The handle stays with the caller,
// who has to destroy it.
int openFile(const char* path, int mode, ZvxFile** file)
{
    const int result = zvxiFileOpen(path, "probe", file, mode, 0, nullptr);
    std::printf("result %d code 0x%x\n", result, static_cast<unsigned>(zvxLastErrorCode()));
    printError();
    if (result != 0 || !*file)
        return result ? result : 1;
    ZvxFile* f = *file;
    std::printf(
        "header version %d product %d resolution %d release %s platform %d buffer %d "
        "compression %d\n",
        f->version, f->product, f->resolution, f->release ? f->release : "", f->platform, f->blockBufSize,
        f->decompressor ? 1 : 0);
    // channelCount is the highest index, not a length, hence the <=: a value of 4 visits slots 0
    // to 4. Slots in between may be null.
    for (int i = 0; f->channels && i <= f->channelCount; ++i) {
        const ZvxChannel* ch = f->channels[i];
        if (!ch)
            continue;
        int count = 0;
        for (const ZvxCheckpt* cp = ch->oldest; cp; cp = cp->newer)
            ++count;
        std::printf("channel %d kind %d flags 0x%x start %lld checkpoints %d\n", ch->number, ch->kind,
                    ch->flags, static_cast<long long>(ch->startPos), count);
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: zvx_probe open FILE [MODE]\n"
                 "       zvx_probe cat FILE CH OUT [MODE]\n"
                 "       zvx_probe toc FILE [MODE]\n"
                 "       zvx_probe tree FILE [MODE]\n"
                 "       zvx_probe elab FILE [MODE]\n"
                 "       zvx_probe checkpoints FILE\n");
    return 2;
}

// Turns a type pointer into its index in the file's type table, so output can name types by
// number. Null, or a pointer outside the table, gives -1; a pointer to f->types + 3 gives 3.
int slotOf(const ZvxFile* f, const type_desc* t)
{
    if (!t || t < f->types || t >= f->types + f->typeArraySize)
        return -1;
    return static_cast<int>(t - f->types);
}

bool realKind(int k) { return k == TD_REAL || k == TD_FLOAT; }

// The type's kind decides which view of the slot is read: time as a 64-bit integer, reals as their
// raw 64 bits in hex, which avoids decimal rounding in compared output, and the rest as a plain
// int.
void printBound(const type_desc* t, const td_slot& b)
{
    if (t->kind == TD_TIME)
        std::printf("%lld", static_cast<long long>(b.i64));
    else if (realKind(t->kind))
        std::printf("0x%llx", static_cast<unsigned long long>(b.i64));
    else
        std::printf("%d", b.i);
}

// Compares addresses, not spelling: a literal counts as shared only if it points at one of the
// reserved strings themselves. A separate copy with the same text gives false.
bool isSharedMarker(const char* lit)
{
    const char* const markers[] = {
        td_reserved_func_cov_literal,    td_reserved_sva_func_cov_literal, td_reserved_assertion_literal,
        td_reserved_replicator_literal,  td_reserved_immed_assert_literal, td_reserved_immed_cover_literal,
        td_reserved_svassertion_literal, td_reserved_vhdl_assert_literal,  td_reserved_cy_assert_literal};
    for (const char* m : markers)
        if (lit == m)
            return true;
    return false;
}

// Prints one type slot on a line, then indented lines for its members, literals or element type.
// The kind selects which part of u is read, so a new kind must be added to the matching branch
// before its details show.
void printType(const ZvxFile* f, int n)
{
    const type_desc* t = &f->types[n];
    std::printf("type %d %s dir %d left ", n, td_kind_code_name(t->kind), t->dir);
    printBound(t, t->left);
    std::printf(" right ");
    printBound(t, t->right);
    std::printf(" low ");
    printBound(t, t->low);
    std::printf(" high ");
    printBound(t, t->high);
    std::printf(" size %d width %u flags 0x%x sub 0x%x\n", t->size, t->width, t->flags, t->sub_flags);
    const int k = t->kind;
    const bool recordLike = k == TD_RECORD || k == TD_TR_ATTR || k == TD_TR_ATTR_PRV || k == TD_TR_STREAM ||
                            k == TD_TR_FIBER || k == TD_TR_STREAM_ARRAY;
    if (recordLike) {
        const uint32_t c = td_member_count(t), o = td_owned_count(t);
        std::printf("  members %u owned %u\n", c, o);
        // Lists as many entries as the larger of the two counts, so with 2 members and 3 owned
        // entries three lines appear.
        uint32_t n2 = c > o ? c : o;
        if (k == TD_RECORD && (t->sub_flags & 0x02))
            n2 = c + 1;  // the tag member
        for (uint32_t i = 0; t->u.members && i < n2; ++i) {
            const td_member& m = t->u.members[i];
            std::printf("  member %u \"%s\" type %d flags 0x%x\n", i, m.name ? m.name : "", slotOf(f, m.type),
                        m.flags);
        }
    } else if (k == TD_ENUM && t->u.literals) {
        // The upper bound is the index of the last literal, so high 3 prints four literals, 0 to
        // 3. Null entries print as empty text.
        for (int32_t i = 0; i <= t->high.i; ++i) {
            const char* lit = t->u.literals[i];
            std::printf("  lit %d \"%s\"%s\n", i, lit ? lit : "", isSharedMarker(lit) ? " shared" : "");
        }
    } else if (k == TD_ARRAY || k == TD_QUEUE || k == TD_STRING) {
        std::printf("  elem %d\n", slotOf(f, t->u.elem));
    }
}

void printProperty(const ZvxPropertyEntry& p)
{
    std::printf("prop %d ", p.kind);
    // Zero is a real value only for kinds 1, 4 and 5, which go on to print 0. For the other kinds
    // it prints a dash, and this return keeps a null pointer from reaching the string and record
    // cases below.
    if (p.value == 0 && p.kind != 1 && p.kind != 4 && p.kind != 5) {
        std::printf("-\n");
        return;
    }
    switch (p.kind) {
    case 0:
    case 2:
    case 7: std::printf("\"%s\"\n", reinterpret_cast<const char*>(p.value)); break;
    case 6: {
        // For this kind the value holds the address of a record of five texts, not a number.
        auto* r = reinterpret_cast<const ZvxCreationRecord*>(p.value);
        std::printf("\"%s\" \"%s\" \"%s\" \"%s\" \"%s\"\n", r->text1, r->text2, r->text3, r->text4, r->text5);
        break;
    }
    default: std::printf("%ld\n", static_cast<long>(p.value)); break;
    }
}

// Dumps the loaded tables in a fixed order: marks, types, properties, source files, format map,
// archive map. It needs a file that has been opened successfully.
void printToc(ZvxFile* f)
{
    std::printf("marks vhdl %d verilog %d systemc %d\n", f->langVhdl, f->langVerilog, f->langSystemC);
    std::printf("writer kernel %d logman %d\n", zvxiLoaderMarks()->writtenByKernel,
                zvxiLoaderMarks()->writtenByLogManager);
    // Empty slots are skipped but the others keep their index, so the printed numbers can have
    // gaps and still match the numbers slotOf gives for members and elements.
    for (int i = 0; f->types && i < f->typeArraySize; ++i)
        if (!zvxTdSlotIsEmpty(&f->types[i]))
            printType(f, i);
    for (int i = 0; i < f->propertyCount; ++i)
        printProperty(f->properties[i]);
    for (int i = 0; f->sourceFiles && i < f->sourceCapacity; ++i)
        if (f->sourceFiles[i].name)
            std::printf("source %d \"%s\" %d\n", i, f->sourceFiles[i].name, f->sourceFiles[i].value);
    // The map is indexed by character code, so the index itself is printed as the left-hand
    // character; zero entries are left out.
    std::printf("fmtmap");
    for (int c = 0; c < static_cast<int>(sizeof f->formatMap); ++c)
        if (f->formatMap[c])
            std::printf(" %c=%c", c, f->formatMap[c]);
    std::printf("\n");
    zvxArchiveMapForEach(
        &f->archiveMap, [](int32_t an, int32_t ch, void*) { std::printf("map %d %d\n", an, ch); }, nullptr);
    // The report is requested twice from the same map, so any change the first call leaves behind
    // shows up as a difference between the two lines.
    for (int i = 0; i < 2; ++i) {
        Tcl_DString ds;
        Tcl_DStringInit(&ds);
        const int reported = zvxArchiveMapReport(&f->archiveMap, &ds);
        int argc = 0;
        const char** argv = nullptr;
        const char* total = "0";
        // Only the first list element is printed. If the report does not split as a Tcl list, or
        // is empty, the total stays "0".
        if (Tcl_SplitList(nullptr, Tcl_DStringValue(&ds), &argc, &argv) == TCL_OK && argc > 0)
            total = argv[0];
        std::printf("maprep %s %d\n", total, reported);
        // Tcl_SplitList puts the array and its strings in one block, so one free releases both.
        // total may point into that block, which is why it is printed first.
        if (argv)
            Tcl_Free(reinterpret_cast<char*>(argv));
        Tcl_DStringFree(&ds);
    }
}

// Prints the symbol and everything below it, parents before children, indented two spaces per
// level: depth 3 gives six spaces.
void printSymbol(ZvxObj* sym, int depth)
{
    // Iterative over (symbol, depth) so that a deep tree cannot exhaust the stack.
    struct Item {
        ZvxObj* sym;
        int depth;
    };
    std::vector<Item> todo{{sym, depth}};
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        ZvxObj* s = it.sym;
        std::printf("%*s%s kind %d sub %d flags 0x%x extra 0x%x", 2 * it.depth, "", s->name ? s->name : "",
                    s->kind, s->subKind, s->flags, s->extraFlags);
        if (ObjIsValueSymbol(s)) {
            // A value symbol without a type descriptor passes -1 to the name lookup instead of
            // dereferencing null.
            std::printf(" type %s", td_kind_code_name(ObjGetTypeDesc(s) ? ObjGetTypeDesc(s)->kind : -1));
            const ZvxValueDesc* vd = ObjGetValueDesc(s);
            if (vd && vd->an && vd->slots > 0) {
                std::printf(" an ");
                // At most the first eight entries are shown, which keeps the line short for wide
                // values.
                for (int i = 0; i < vd->slots && i < 8; ++i)
                    std::printf("%s%u", i ? "," : "", vd->an[i]);
            }
        }
        std::printf("\n");
        std::vector<ZvxObj*> kids;
        if (auto* r = ObjAsRegion(s)) {
            // ZVX_UNEXPANDED is a marker in place of a pointer, so it has to be tested before next
            // is read. Children behind it are not printed, and nothing here expands them.
            for (ZvxObj* c = r->firstChild; c && c != ZVX_UNEXPANDED; c = c->next)
                kids.push_back(c);
            // Processes hang on a list of their own and are printed after the region's other
            // children.
            for (ZvxObj* c = r->firstProcess; c && c != ZVX_UNEXPANDED; c = c->next)
                kids.push_back(c);
        } else if (auto* p = ObjAsProcess(s)) {
            for (ZvxObj* c = p->firstChild; c && c != ZVX_UNEXPANDED; c = c->next)
                kids.push_back(c);
        } else if (auto* c = ObjAsCompound(s)) {
            for (ZvxObj* k = c->firstChild; k && k != ZVX_UNEXPANDED; k = k->next)
                kids.push_back(k);
        }
        // The stack returns the last item first, so children are pushed in reverse: for A, B, C
        // the pushes are C, B, A, and A with its whole subtree is printed before B.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k)
            todo.push_back({*k, it.depth + 1});
    }
}

// A dash for a missing text keeps the number of fields on a region line constant.
const char* orDash(const char* t) { return t ? t : "-"; }

void elabRegion(void*, const char* name, const char* t1, const char* t2, const char* t3, int kind)
{
    std::printf("region %d %s %s %s %s\n", kind, name, orDash(t1), orDash(t2), orDash(t3));
}
void elabEnd(void*, int kind) { std::printf("end %d\n", kind); }
// Prints only the first entry of the value's array; a missing value, a null array or a count of
// zero prints a dash instead.
void elabObject(void*, const char* name, const ZvxElabValue* value, int kind, type_desc*, int mode)
{
    if (value && value->an && value->count > 0)
        std::printf("object %d %s mode %d an %u\n", kind, name, mode, value->an[0]);
    else
        std::printf("object %d %s mode %d an -\n", kind, name, mode);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    // Registration comes before every open below, so the symbol loader is already in place when
    // zvxiFileOpen runs.
    zvxSymbolLoaderRegister();
    ZvxFile* file = nullptr;
    if (std::strcmp(argv[1], "tree") == 0) {
        if (argc > 4)
            return usage();
        const int mode = argc == 4 ? std::atoi(argv[3]) : 2;
        const int result = zvxiFileOpen(argv[2], "probe", &file, mode, 0, nullptr);
        std::printf("result %d code 0x%x\n", result, static_cast<unsigned>(zvxLastErrorCode()));
        printError();
        if (result == 0 && file) {
            std::printf("marks vhdl %d verilog %d systemc %d\n", file->langVhdl, file->langVerilog,
                        file->langSystemC);
            if (file->topRegion)
                printSymbol(static_cast<ZvxObj*>(file->topRegion), 0);
        }
        // The handle is tested separately from the result, so a file handed back by a failed open
        // is released too.
        if (file)
            zvxiFileDestroy(file);
        return result == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "elab") == 0) {
        if (argc > 4)
            return usage();
        const int mode = argc == 4 ? std::atoi(argv[3]) : 2;
        // The first field is the user pointer, null because the callbacks print straight to
        // standard output. Whatever they print during the open appears before the result line.
        elab_cb cb{nullptr, elabRegion, elabEnd, elabObject};
        const int result = zvxiFileOpen(argv[2], "probe", &file, mode, 0, &cb);
        std::printf("result %d code 0x%x\n", result, static_cast<unsigned>(zvxLastErrorCode()));
        printError();
        if (file)
            zvxiFileDestroy(file);
        return result == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "toc") == 0) {
        if (argc > 4)
            return usage();
        const int mode = argc == 4 ? std::atoi(argv[3]) : 2;
        const int result = openFile(argv[2], mode, &file);
        if (result == 0 && file)
            printToc(file);
        if (file)
            zvxiFileDestroy(file);
        return result == 0 ? 0 : 1;
    }
    // Takes no mode and opens with 2. On success it prints no result line, so the output holds
    // checkpoint lines alone.
    if (std::strcmp(argv[1], "checkpoints") == 0) {
        if (argc > 3)
            return usage();
        const int result = zvxiFileOpen(argv[2], "probe", &file, 2, 0, nullptr);
        if (result != 0 || !file) {
            printError();
            if (file)
                zvxiFileDestroy(file);
            return 1;
        }
        for (int i = 0; i <= file->channelCount; ++i)
            if (const ZvxChannel* ch = file->channels[i])
                for (const ZvxCheckpt* cp = ch->oldest; cp; cp = cp->newer)
                    std::printf("%d %lld %d\n", ch->number, static_cast<long long>(cp->time), cp->delta);
        zvxiFileDestroy(file);
        return 0;
    }
    if (std::strcmp(argv[1], "open") == 0) {
        if (argc > 4)
            return usage();
        const int mode = argc == 4 ? std::atoi(argv[3]) : 2;
        const int result = openFile(argv[2], mode, &file);
        if (file)
            zvxiFileDestroy(file);
        return result == 0 ? 0 : 1;
    }
    // This also catches unknown command names. Past this point argc is 5 or 6, so argv[3] and
    // argv[4] exist.
    if (std::strcmp(argv[1], "cat") != 0 || argc < 5 || argc > 6)
        return usage();
    const int mode = argc == 6 ? std::atoi(argv[5]) : 2;
    const int number = std::atoi(argv[3]);
    // Append mode keeps what OUT already holds, so running cat on two channels with the same OUT
    // joins their data. A path that cannot be opened ends the run with status 2 before the input
    // file is touched.
    FILE* out = std::fopen(argv[4], "ab");
    if (!out) {
        std::fprintf(stderr, "zvx_probe: cannot write %s\n", argv[4]);
        return 2;
    }
    const int result = openFile(argv[2], mode, &file);
    if (result != 0 || !file) {
        std::fclose(out);
        return 1;
    }
    // Clears what the open left, so that the code on the end line comes from the channel lookup,
    // the cursor or the block reads.
    zvxClearError();
    ZvxChannel* ch = zvxiFileChannel(file, number);
    // A missing channel leaves the cursor and the block null: the read loop is skipped and the end
    // line is still printed.
    ZvxParcelCursor* c = ch ? zvxiCursorCreate(ch) : nullptr;
    unsigned char* block = nullptr;
    if (c) {
        // The index-data channel has no checkpoints of its own: it is read from its start.
        if (ch->kind == ZVX_TOC_CHANNEL || ch->kind == ZVX_INDEX_CHANNEL || ch->kind == ZVX_CONTEXT_CHANNEL ||
            ch->kind == ZVX_INDEX_DATA_CHANNEL || !ch->oldest) {
            zvxiCursorSetPosition(c, ch->startPos);
            // A start position of zero or below means there is nothing to read, so no block is
            // requested.
            block = ch->startPos > 0 ? zvxiNextBlock(c) : nullptr;
        } else {
            // The channel's own stream starts at the checkpoint's channel position.
            ZvxCheckpt* cp = ch->oldest;
            // position2 wins when it is above zero: with position 8192 and position2 8300 reading
            // starts at 8300, and with position2 0 it starts at 8192.
            zvxiCursorSetPosition(c, cp->position2 > 0 ? cp->position2 : cp->position);
            // The cursor was placed by position alone, so its checkpoint and sequence number are
            // filled in here, before the first block is read.
            c->checkpoint = cp;
            c->sequence = cp->ordinal;
            block = zvxiNextBlock(c);
        }
    }
    while (block) {
        const long length = static_cast<long>(c->blockEnd - c->blockPos);
        std::fwrite(c->blockPos, 1, static_cast<size_t>(length), out);
        std::printf("block %d %ld\n", file->curBlockSize, length);
        // Marks the whole block as consumed before the next one is requested.
        c->blockPos = c->blockEnd;
        block = zvxiNextBlock(c);
    }
    std::fclose(out);
    // The loop stops at the first null block and the exit status is 0 whatever the code is, so a
    // caller learns of a read error from this line and the text after it.
    std::printf("end code 0x%x\n", static_cast<unsigned>(zvxLastErrorCode()));
    printError();
    zvxiCursorDestroy(c);
    zvxiFileDestroy(file);
    return 0;
}
