// zvxrt: the read side of the reader calls' end-to-end tests (not installed).
//
//   zvxrt info FILE            the information block as "name value" lines
//   zvxrt find FILE PATH...    "PATH -> RESULT" (the found symbol's path, or NULL)
//   zvxrt open FILE NAME...    opens FILE under each name in turn: "open NAME ok" or
//                              "open NAME error CODE TEXT"
//   zvxrt walk FILE            the tree through the child iterators, two blanks a level
//
// Failures of info print "error CODE TEXT" and exit 1; otherwise exit 0.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "types/tool_utils.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"

namespace {

// Every class but the not-yet-classified ones.
constexpr uint32_t kAllLow = 0xffffffffu;
constexpr uint32_t kAllHigh = 0xffffffffu;

int failWith()
{
    std::printf("error %d %s\n", zvxErrorNumber(), zvxErrorMessage());
    return 1;
}

int info(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    ZvxFileInfo fi;
    if (zvxFileInfo(f, &fi) != 0) return failWith();
    std::printf("endTime %" PRId64 "\n", fi.endTime);
    std::printf("endDelta %d\n", fi.endDelta);
    std::printf("archiveCount %d\n", fi.archiveCount);
    std::printf("resolution %d\n", fi.resolution);
    std::printf("apiVersion %s\n", fi.apiVersion);
    std::printf("formatVersion %s\n", fi.formatVersion);
    std::printf("productText %s\n", fi.productText);
    std::printf("creationTime %d\n", fi.creationTime);
    std::printf("compressed %d\n", fi.compressed);
    std::printf("releaseText %s\n", fi.releaseText);
    std::printf("platform %s\n", fi.platform);
    std::printf("startTime %" PRId64 "\n", fi.startTime);
    std::printf("startDelta %d\n", fi.startDelta);
    std::printf("indexed %d\n", fi.indexed);
    std::printf("headerMagic 0x%04x\n", fi.headerMagic);
    zvxFileClose(f);
    return 0;
}

int find(const char* path, int count, char** paths)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    for (int i = 0; i < count; ++i) {
        const char* cursor = paths[i];
        ZvxObj* found = zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
        std::printf("%s -> %s\n", paths[i], found ? ObjGetPath(found, 0) : "NULL");
    }
    zvxFileClose(f);
    return 0;
}

int open(const char* path, int count, char** names)
{
    std::vector<ZvxFile*> files;
    for (int i = 0; i < count; ++i) {
        ZvxFile* f = zvxFileOpen(path, names[i]);
        if (f) {
            std::printf("open %s ok\n", names[i]);
            files.push_back(f);
        } else {
            std::printf("open %s error %d %s\n", names[i], zvxErrorNumber(), zvxErrorMessage());
        }
    }
    for (ZvxFile* f : files) zvxFileClose(f);
    return 0;
}

void walkFrom(ZvxObj* sym, int depth)
{
    std::printf("%*s%s %d\n", depth * 2, "", sym->name ? sym->name : "", sym->kind);
    ZvxIterator* it = zvxSymChildren64(sym, kAllLow, kAllHigh);
    if (!it) return;
    for (ZvxObj* c = zvxIterate(it); c; c = zvxIterate(it)) walkFrom(c, depth + 1);
    zvxIteratorDestroy(it);
}

int walk(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    walkFrom(zvxFileGetTopRegion(f), 0);
    zvxFileClose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zvxrt info|find|open|walk FILE [ARGS...]\n");
        return 2;
    }
    zvxInit();
    const std::string cmd = argv[1];
    if (cmd == "info") return info(argv[2]);
    if (cmd == "find") return find(argv[2], argc - 3, argv + 3);
    if (cmd == "open") return open(argv[2], argc - 3, argv + 3);
    if (cmd == "walk") return walk(argv[2]);
    std::fprintf(stderr, "zvxrt: unknown command %s\n", argv[1]);
    return 2;
}
