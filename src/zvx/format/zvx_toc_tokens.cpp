// Tokens 35, 39, 40, 54, 55, 61, 66, the transaction, map and meta channel readers, and
// the channel part of completion.
#include "zvx/format/zvx_toc_tokens.h"

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Serves both as the starting capacity of the message table and as the one step by which a token
// 39 may raise it.
constexpr int32_t kMessageStep = 256;
constexpr const char* kCorruptToc = "\nZVX Error: File table of contents is corrupt.";

const char* fileName(const ZvxFile* f) { return f->path ? f->path : ""; }

// Gives a failed read a code that is never 0: when no code is recorded it falls back to
// ZVX_ERR_FILE, so a caller cannot take the failure for success.
int readCode()
{
    const int c = zvxLastErrorCode();
    return c ? c : ZVX_ERR_FILE;
}

// A text that is read and dropped.
bool dropText(ZvxFile* f)
{
    char* t = nullptr;
    if (!zvxiTocText(f, &t))
        return false;
    // The text had to be read in full to bring the cursor to the next operand; only its block is
    // given back here.
    zvxiLoaderFree(t);
    return true;
}

// A copy owned by the file's property list (freed with zvxFree).
char* heapCopy(const char* text)
{
    const size_t n = std::strlen(text);
    auto* out = static_cast<char*>(zvxAlloc(n + 1));
    if (out)
        std::memcpy(out, text, n + 1);
    return out;
}

// The number may run from 0 to numFiles inclusive: with numFiles 3, 0 to 3 pass and 4 makes the
// stream corrupt. The path goes back to the loader's pool on both ways out, so it is valid only
// during the call to zvxiFileSetSourceFile.
int tokenSourceFile(ZvxFile* f)
{
    int32_t number = 0, value = 0;
    char* path = nullptr;
    if (!zvxiTocI32(f, &number) || !zvxiTocText(f, &path) || !zvxiTocI32(f, &value))
        return readCode();
    if (number < 0 || number > f->numFiles) {
        zvxiLoaderFree(path);
        return zvxiTocFail(f,
                           "%s: Corrupt ZVX File:\nsrc\\tkgui\\zvxLdSyms(%d) Internal "
                           "assertion: fileno <= fp->numFiles",
                           fileName(f), __LINE__);
    }
    const int r = zvxiFileSetSourceFile(f, number, path, value);
    zvxiLoaderFree(path);
    return r;
}

// Reads all six operands before judging them, then stores the new capacity and calls the hook only
// if index and count fit. Both texts are freed right after the hook, so their pointers must not be
// used once it returns.
int tokenMessage(ZvxFile* f)
{
    uint8_t ignored = 0;
    int32_t index = 0, value = 0, count = 0;
    char* format = nullptr;
    char* letters = nullptr;
    if (!zvxiTocByte(f, &ignored) || !zvxiTocI32(f, &index) || !zvxiTocI32(f, &value) ||
        !zvxiTocI32(f, &count) || !zvxiTocText(f, &format) || !zvxiTocText(f, &letters))
        return readCode();
    // The message table is indexed by the number, the argument array by the count: both
    // come from the file and must fit what they index.
    int32_t capacity = f->messageCapacity > 0 ? f->messageCapacity : kMessageStep;
    // The capacity grows by at most one step per token. From 256, index 300 raises it to 512 and
    // is accepted, while index 600 still lies outside 512 and is corrupt. The second condition
    // keeps the addition from overflowing int32.
    if (index >= capacity && capacity <= INT32_MAX - kMessageStep)
        capacity += kMessageStep;
    // The sum is taken in 64 bits so that two int32 counts cannot overflow.
    const int64_t conversions = int64_t{zvxMsgConversionCount(format)} + zvxMsgConversionCount(letters);
    const int64_t length = static_cast<int64_t>(std::strlen(format) + std::strlen(letters));
    int r = 0;
    // The count must cover each conversion in the two texts and may not exceed their joint length.
    // For format "%d of %s" with empty letters there are 2 conversions in 8 characters, so counts
    // 2 to 8 pass. The upper bound ties the size claimed by the file to text that was really read.
    if (index < 0 || index >= capacity || count < conversions || count > length) {
        r = zvxiTocCorrupt(f);
    } else {
        f->messageCapacity = capacity;
        if (zvxiReaderHooks()->msgRead)
            r = zvxiReaderHooks()->msgRead(f, index, value, count, format, letters);
    }
    zvxiLoaderFree(format);
    zvxiLoaderFree(letters);
    return r;
}

// Passes the two texts as the from and to sides of the letter map. Each such token rebuilds the
// map from nothing, because zvxMsgSetConversions clears it first, so the last token read decides.
int tokenFormatMap(ZvxFile* f)
{
    uint8_t ignored = 0;
    char* a = nullptr;
    char* b = nullptr;
    if (!zvxiTocByte(f, &ignored) || !zvxiTocText(f, &a) || !zvxiTocText(f, &b))
        return readCode();
    zvxMsgSetConversions(f, nullptr, a, b);
    zvxiLoaderFree(a);
    zvxiLoaderFree(b);
    return 0;
}

int tokenLocation(ZvxFile* f)
{
    int64_t serial = 0, time = 0;
    int32_t key = 0, delta = 0;
    if (!zvxiTocI64(f, &serial) || !zvxiTocI32(f, &key) || !zvxiTocI64(f, &time) || !zvxiTocI32(f, &delta))
        return readCode();
    // With elaboration callbacks active the location is dropped, but its four operands have been
    // consumed by then, so the scan stays aligned with the next token.
    if (!zvxiLoaderElab() && zvxiReaderHooks()->trLocationAdd)
        zvxiReaderHooks()->trLocationAdd(f, serial, key, time, delta);
    return 0;
}

int tokenThreeTexts(ZvxFile* f)
{
    for (int i = 0; i < 3; ++i)
        if (!dropText(f))
            return readCode();
    return 0;
}

// A text copied into a fixed field: cut at the field's width, always terminated.
template <size_t N>
bool textField(ZvxFile* f, char (&field)[N])
{
    char* t = nullptr;
    if (!zvxiTocText(f, &t))
        return false;
    // N comes from the array itself, so a 17-byte field keeps 16 characters: a 20-character text
    // loses its last 4. The whole text has already left the stream, so cutting it does not shift
    // the operands that follow.
    const size_t n = std::min(std::strlen(t), N - 1);
    std::memcpy(field, t, n);
    field[n] = '\0';
    zvxiLoaderFree(t);
    return true;
}

// Returns a zvxAlloc block that the caller owns, or null after a failed allocation or read; the
// caller then takes the code from readCode. A partly read record is freed here and never handed
// out.
ZvxCreationRecord* readCreationRecord(ZvxFile* f)
{
    auto* rec = static_cast<ZvxCreationRecord*>(zvxAlloc(sizeof(ZvxCreationRecord)));
    if (!rec) {
        zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                       static_cast<unsigned long>(sizeof(ZvxCreationRecord)));
        return nullptr;
    }
    std::memset(rec, 0, sizeof *rec);
    int64_t wide = 0;
    // The && chain fixes the read order, which is the order in the file and not quite that of the
    // struct: the 64-bit number behind lowWord comes before word2. Moving a term would shift every
    // later operand.
    const bool ok = zvxiTocI64(f, &rec->time) && zvxiTocI32(f, &rec->words1[0]) &&
                    zvxiTocI32(f, &rec->words1[1]) && zvxiTocI32(f, &rec->words1[2]) &&
                    textField(f, rec->text1) && textField(f, rec->text2) && textField(f, rec->text3) &&
                    zvxiTocI64(f, &wide) && zvxiTocI32(f, &rec->word2) && textField(f, rec->text4) &&
                    textField(f, rec->text5) && zvxiTocI64(f, &rec->number) &&
                    zvxiTocI32(f, &rec->words2[0]) && zvxiTocI32(f, &rec->words2[1]);
    if (!ok) {
        zvxFree(rec);
        return nullptr;
    }
    // Keeps only the low 32 bits: 0x100000002 in the file becomes 2.
    rec->lowWord = static_cast<int32_t>(static_cast<uint32_t>(wide));
    return rec;
}

// The code byte decides which operand follows and what the property value means: a pointer to an
// owned text for 0, 2 and 7, a number for 1, 4 and 5, a pointer to a creation record for 6, and 0
// without any operand for 3. Whoever reads or frees the property list must go by the code to tell
// pointers from numbers.
int tokenProperty(ZvxFile* f)
{
    uint8_t code = 0;
    if (!zvxiTocByte(f, &code))
        return readCode();
    intptr_t value = 0;
    int result = 0;
    switch (code) {
    case 0:
    case 2:
    case 7: {
        char* t = nullptr;
        if (!zvxiTocText(f, &t))
            return readCode();
        const size_t bytes = std::strlen(t) + 1;
        // The pool text is replaced by a zvxAlloc copy because the property outlives this token.
        // The length was taken beforehand, since the error message needs it after the pool text is
        // gone.
        char* copy = heapCopy(t);
        zvxiLoaderFree(t);
        if (!copy)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(bytes));
        value = reinterpret_cast<intptr_t>(copy);
        if (code == 0) {
            ZvxLoaderMarks* m = zvxiLoaderMarks();
            // The two marks exclude each other and the first match wins: once one is set, a later
            // property 0 with the other name changes nothing.
            if (!m->writtenByKernel && std::strcmp(copy, "zvxman") == 0)
                m->writtenByLogManager = 1;
            else if (!m->writtenByLogManager && std::strcmp(copy, "ostrelk") == 0)
                m->writtenByKernel = 1;
        }
        break;
    }
    case 1:
    case 4:
    case 5: {
        int32_t n = 0;
        if (!zvxiTocI32(f, &n))
            return readCode();
        value = n;
        break;
    }
    case 3: break;
    case 6: {
        ZvxCreationRecord* rec = readCreationRecord(f);
        if (!rec)
            return readCode();
        value = reinterpret_cast<intptr_t>(rec);
        break;
    }
    default: result = zvxReportError(ZVX_ERR_FILE, "ZVX Error: Illegal file property: %d", code); break;
    }
    zvxiFileAddProperty(f, code, value);
    return result;
}

// Transaction-channel and map-channel tokens that do not belong there.
int illegal(int token)
{
    // Tokens carry no operand length, so an unknown one cannot be skipped and the channel reader
    // has to stop here.
    zvxReportError(ZVX_ERR_FILE, "ZVX Error: Illegal TOC token at top-level: 0x%x (%d)", token, token);
    zvxAppendError("%s", kCorruptToc);
    return ZVX_ERR_FILE;
}

// Appends to the recorded error instead of reporting a new one, so the text of the check that
// failed first stays in front.
int streamFailed()
{
    zvxAppendError("%s", kCorruptToc);
    return readCode();
}

// A failure reported with code 36 after what went wrong, then printed.
void warn36(const char* line)
{
    // The earlier text is copied first, because reporting code 36 records a new text; the printed
    // result shows the cause and then the warning line.
    std::string text = zvxLastErrorText();
    if (!text.empty())
        text += "\n";
    text += line;
    zvxReportError(ZVX_ERR_APPENDED, "%s", text.c_str());
    std::fputs(zvxLastErrorText(), stdout);
}

}  // namespace

bool zvxiIsTocToken(int token)
{
    switch (token) {
    case 35:
    case 39:
    case 40:
    case 54:
    case 55:
    case 61:
    case 66: return true;
    default: return false;
    }
}

int zvxiReadTocToken(ZvxFile* f, int token)
{
    switch (token) {
    case 35: return tokenSourceFile(f);
    case 39: return tokenMessage(f);
    case 40: return tokenFormatMap(f);
    case 54: return tokenLocation(f);
    case 55: return tokenThreeTexts(f);
    case 61: return tokenProperty(f);
    case 66: return zvxiDefineMeta(f);
    default: return zvxiTocCorrupt(f);
    }
}

int zvxiDefineMeta(ZvxFile* f)
{
    uint8_t byte = 0;
    if (!zvxiTocByte(f, &byte))
        return readCode();
    // The byte is taken as signed, so 200 is reported as kind -56.
    const int kind = static_cast<int8_t>(byte);
    if (kind <= 0 || kind > 2)
        return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Illegal meta-data kind: %d", kind);
    char* t[4] = {};
    int r = 0;
    // Kind 1 carries four texts and kind 2 three, so t[3] stays null for kind 2 and the hook
    // receives it that way. The texts are released after the hook returns, so it may not hold on
    // to the pointers.
    for (int i = 0; i < (kind == 1 ? 4 : 3); ++i)
        if (!zvxiTocText(f, &t[i])) {
            r = readCode();
            break;
        }
    if (r == 0 && zvxiReaderHooks()->trAddPendingLink)
        zvxiReaderHooks()->trAddPendingLink(f, kind, t[0], t[1], t[2], t[3]);
    for (char* text : t)
        zvxiLoaderFree(text);
    return r;
}

// Steps over the character after each "%", so "%%d" counts 0 and "%d %% %s" counts 2. A lone "%"
// at the end is not counted, and null gives 0.
int32_t zvxMsgConversionCount(const char* text)
{
    int32_t n = 0;
    for (const char* p = text; p && *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '\0')
            break;
        if (p[1] != '%')
            ++n;
        ++p;
    }
    return n;
}

void zvxMsgSetConversions(ZvxFile* f, void*, const char* from, const char* to)
{
    if (!f)
        return;
    std::memset(f->formatMap, 0, sizeof f->formatMap);
    if (!from || !to)
        return;
    // Both texts must have "%" at the same index for a pair to be entered. From "%t %d" and to "%T
    // %x", t maps to T and d to x; positions where only one side has "%" are passed over. The walk
    // ends with the shorter text, so reading at i + 1 reaches its terminator at most.
    for (size_t i = 0; from[i] && to[i]; ++i) {
        if (from[i] != '%' || to[i] != '%')
            continue;
        const auto a = static_cast<unsigned char>(from[i + 1]);
        const auto b = static_cast<unsigned char>(to[i + 1]);
        if (!a || !b)
            break;
        // The map has 200 entries; a letter beyond it would write past the end.
        if (a < sizeof f->formatMap)
            f->formatMap[a] = b;
        ++i;
    }
}

int zvxiReadTrChannel(ZvxFile* f)
{
    for (;;) {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token))
            return streamFailed();
        int r = 0;
        switch (token) {
        case 28: return 0;
        case 54: r = tokenLocation(f); break;
        case 55: r = tokenThreeTexts(f); break;
        case 60: {
            int32_t n = 0;
            // Both operands of token 60 are unused, yet they must be read to reach the next token
            // byte.
            if (!dropText(f) || !zvxiTocI32(f, &n))
                r = readCode();
            break;
        }
        default: return illegal(token);
        }
        if (r)
            return streamFailed();
    }
}

int zvxiReadMapChannel(ZvxFile* f)
{
    for (;;) {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token))
            return streamFailed();
        if (token == 28)
            return 0;
        if (token != 70)
            return illegal(token);
        int32_t an = 0, id = 0;
        if (!zvxiTocI32(f, &an) || !zvxiTocI32(f, &id))
            return streamFailed();
        // The pair is read before this test, so a load with elaboration callbacks leaves the
        // archive map untouched and still finds the next token.
        if (!zvxiLoaderElab()) {
            zvxArchiveMapLookup(&f->archiveMap, an);
            zvxArchiveMapInsert(&f->archiveMap, an, id, nullptr, nullptr);
        }
    }
}

// A file without a transaction channel counts as success, as does skip. Unlike the read at
// completion, a failure here returns its code and prints the cause ahead of the warning.
int zvxiRereadTrChannel(ZvxFile* f, int skip)
{
    if (skip || !f)
        return 0;
    ZvxChannel* ch = zvxiChannelFindByType(f, ZVX_TR_CHANNEL);
    if (!ch)
        return 0;
    const int r = zvxiReadChannelTokens(ch, zvxiReadTrChannel);
    if (r)
        warn36("ZVX Warning: Failure while reading transaction channel.\n");
    return r;
}

int zvxiReadMetaChannel(ZvxFile* f)
{
    if (!f)
        return 0;
    ZvxChannel* ch = zvxiChannelFindByType(f, ZVX_META_CHANNEL);
    int (*reader)(ZvxFile*) = zvxiLoaderHooks()->metaTokens;
    if (!ch || !reader)
        return 0;
    const int r = zvxiReadChannelTokens(ch, reader);
    if (r)
        warn36("ZVX Error: Failure while reading meta channel.\n");
    return r;
}

// Returns nothing, so a failed channel does not reach the caller as a result, and the map channel
// is read even when the transaction channel failed.
void zvxiCompleteChannels(ZvxFile* f)
{
    if (zvxiLoaderMarks()->oldTrStreamsSeen) {
        zvxClearError();
        zvxAppendError("%s",
                       "\nZVX Warning: TR streams from a version prior to 6.4 were found\n"
                       "in this file.  They are not supported and have been ignored.\n\n");
        std::fputs(zvxLastErrorText(), stdout);
    }
    if (ZvxChannel* tr = zvxiChannelFindByType(f, ZVX_TR_CHANNEL)) {
        if (zvxiReadChannelTokens(tr, zvxiReadTrChannel) != 0) {
            // The recorded cause is cleared, so only the warning line is printed; the map channel
            // below goes through warn36 and keeps its cause.
            zvxClearError();
            zvxAppendError("%s", "\nZVX Warning: Failure while reading transaction channel.\n");
            std::fputs(zvxLastErrorText(), stdout);
        }
    }
    if (ZvxChannel* map = zvxiChannelFindByType(f, ZVX_MAP_CHANNEL)) {
        if (zvxiReadChannelTokens(map, zvxiReadMapChannel) != 0)
            warn36("ZVX Warning: Failure while reading map channel.\n");
    }
}
