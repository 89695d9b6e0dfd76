// A writer file in a private temporary folder, at time 100, for the transaction tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hdlvalue/hdlvalue_ops.h"
#include "types/td_intern.h"
#include "types/tr_debug.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_write.h"

namespace txnfix {

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/txn_test_XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Descriptors a test makes itself, released when the holder goes: declare it before what
// uses them (a log, a file), so that it goes last.
struct MadeTypes {
    std::vector<type_desc*> all;
    type_desc* operator()(type_desc* td)
    {
        if (td)
            all.push_back(td);
        return td;
    }
    MadeTypes() = default;
    ~MadeTypes()
    {
        for (type_desc* td : all)
            td_table_free_type(td);
    }
    MadeTypes(const MadeTypes&) = delete;
    MadeTypes& operator=(const MadeTypes&) = delete;
};

struct WriterFile {
    TempDir dir;
    std::string path;
    ZvxWrtFile* fp = nullptr;
    explicit WriterFile(int64_t now = 100)
    {
        hdlvalue_register_ops();
        tr_debug_reset();
        path = dir.path + "/tx.zvx";
        fp = zvxWrtFileCreate(path.c_str(), 9, 1);
        if (fp)
            zvxTimeAdvance(fp, now, 0);
    }
    ~WriterFile()
    {
        if (fp)
            zvxWrtFileClose(fp, 100);
    }
    WriterFile(const WriterFile&) = delete;
    WriterFile& operator=(const WriterFile&) = delete;
};

}  // namespace txnfix
