// zvx_probe: opens a ZVX file with the reader's container layer and prints what it found,
// or reads one channel's blocks back. Tests and the writer's round trips drive it.
//
//   zvx_probe open FILE [MODE]
//   zvx_probe cat FILE CH OUT [MODE]
#include "types/time_text.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void printError() {
    const char* text = zvxLastErrorText();
    if (!*text) return;
    std::fputs(text, stdout);
    if (text[std::strlen(text) - 1] != '\n') std::fputc('\n', stdout);
}

int openFile(const char* path, int mode, ZvxFile** file) {
    const int result = zvxiFileOpen(path, "probe", file, mode, 0, nullptr);
    std::printf("result %d code 0x%x\n", result, static_cast<unsigned>(zvxLastErrorCode()));
    printError();
    if (result != 0 || !*file) return result ? result : 1;
    ZvxFile* f = *file;
    std::printf("header version %d product %d resolution %d release %s platform %d buffer %d "
                "compression %d\n",
                f->version, f->product, f->resolution, f->release ? f->release : "",
                f->platform, f->blockBufSize, f->decompressor ? 1 : 0);
    for (int i = 0; f->channels && i <= f->channelCount; ++i) {
        const ZvxChannel* ch = f->channels[i];
        if (!ch) continue;
        int count = 0;
        for (const ZvxCheckpt* cp = ch->oldest; cp; cp = cp->newer) ++count;
        std::printf("channel %d kind %d flags 0x%x start %lld checkpoints %d\n", ch->number,
                    ch->kind, ch->flags, static_cast<long long>(ch->startPos), count);
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: zvx_probe open FILE [MODE]\n"
                         "       zvx_probe cat FILE CH OUT [MODE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    ZvxFile* file = nullptr;
    if (std::strcmp(argv[1], "open") == 0) {
        if (argc > 4) return usage();
        const int mode = argc == 4 ? std::atoi(argv[3]) : 2;
        const int result = openFile(argv[2], mode, &file);
        if (file) zvxiFileDestroy(file);
        return result == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "cat") != 0 || argc < 5 || argc > 6) return usage();
    const int mode = argc == 6 ? std::atoi(argv[5]) : 2;
    const int number = std::atoi(argv[3]);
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
    zvxClearError();
    ZvxChannel* ch = zvxiFileChannel(file, number);
    ZvxParcelCursor* c = ch ? zvxiCursorCreate(ch) : nullptr;
    unsigned char* block = nullptr;
    if (c) {
        if (ch->kind == ZVX_TOC_CHANNEL || ch->kind == ZVX_INDEX_CHANNEL ||
            ch->kind == ZVX_CONTEXT_CHANNEL || !ch->oldest) {
            zvxiCursorSetPosition(c, ch->startPos);
            block = ch->startPos > 0 ? zvxiNextBlock(c) : nullptr;
        } else {
            // The channel's own stream starts at the checkpoint's channel position.
            ZvxCheckpt* cp = ch->oldest;
            zvxiCursorSetPosition(c, cp->position2 > 0 ? cp->position2 : cp->position);
            c->checkpoint = cp;
            c->sequence = cp->ordinal;
            block = zvxiNextBlock(c);
        }
    }
    while (block) {
        const long length = static_cast<long>(c->blockEnd - c->blockPos);
        std::fwrite(c->blockPos, 1, static_cast<size_t>(length), out);
        std::printf("block %d %ld\n", file->curBlockSize, length);
        c->blockPos = c->blockEnd;
        block = zvxiNextBlock(c);
    }
    std::fclose(out);
    std::printf("end code 0x%x\n", static_cast<unsigned>(zvxLastErrorCode()));
    printError();
    zvxiCursorDestroy(c);
    zvxiFileDestroy(file);
    return 0;
}
