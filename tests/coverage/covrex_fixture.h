// Test helpers for the coverage core: a recording error handler, a file-layer double that
// records its calls and scripts the records read_body delivers, and scope templates.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_seams.h"

/// The double's stream: a stdio file.
struct covrexFile {
    FILE* f;
};

namespace covtest {

struct Report {
    int msgno;
    int severity;
    std::string text;
};

inline std::vector<Report>& reports()
{
    static std::vector<Report> r;
    return r;
}

inline void recordingHandler(void*, covrexErrorT* err)
{
    reports().push_back({err->msgno, err->severity, err->msgstr ? err->msgstr : ""});
}

/// One scripted record of read_body.
struct Record {
    int reason;
    std::shared_ptr<void> tmpl;  // scope template (reasons 1, 3) or item template (4)
    uint64_t itemType = 0;
};

struct FileDouble {
    std::vector<std::string> calls;
    int headerResult = 0;          // what read_header answers
    int headerReport = 0;          // a message read_header reports (6861, 6836)
    int32_t dbVersion = 20200052;  // what read_header stores
    char separator = 0;            // what read_body stores as the file's separator
    std::vector<Record> body;      // what read_body delivers
    int bodyResult = 0;
    bool failTrailer = false;
    bool failClose = false;
    std::string lastOpened;
};

inline FileDouble*& fileDouble()
{
    static FileDouble* d = nullptr;
    return d;
}

inline covrexFile* fdOpen(const char* path, int forWriting, int, int* error)
{
    fileDouble()->calls.push_back(std::string("open ") + (forWriting ? "w" : "r"));
    fileDouble()->lastOpened = path;
    FILE* f = std::fopen(path, forWriting ? "wb" : "rb");
    if (!f) {
        *error = 1;
        return nullptr;
    }
    auto* file = static_cast<covrexFile*>(std::malloc(sizeof(covrexFile)));
    file->f = f;
    return file;
}

inline int fdClose(covrexFile* file, int* error)
{
    fileDouble()->calls.push_back("close");
    std::fclose(file->f);
    std::free(file);
    if (fileDouble()->failClose) {
        *error = 1;
        errno = ENOSPC;
        return -1;
    }
    return 0;
}

inline int fdReadHeader(const char* path, covrexT db)
{
    FileDouble* d = fileDouble();
    d->calls.push_back(std::string("read_header ") + path);
    if (d->headerReport == 6861)
        COVREX_REPORT(6861, path);
    else if (d->headerReport == 6836)
        COVREX_REPORT(6836, path);
    if (d->headerResult != -1)
        db->dbVersion = d->dbVersion;
    return d->headerResult;
}

inline int fdReadBody(const char* path, int, covrexT db, covrexCBFuncT cb, void* ud, int)
{
    FileDouble* d = fileDouble();
    d->calls.push_back(std::string("read_body ") + path);
    if (d->separator)
        db->separator = d->separator;
    for (Record& r : d->body) {
        covrexCBDataT data{r.reason, db, r.tmpl.get(), -1};
        covrexCurrentItem slot{};
        if (r.reason == COVREX_REASON_CVBIN) {
            slot = covrexCurrentItem{r.itemType, r.tmpl.get(), -1, db->currentScope};
            db->currentItem = &slot;
            data.obj = db->currentScope;
        }
        int answer = cb(ud, &data);
        db->currentItem = nullptr;
        if (answer == COVREX_SCAN_STOP)
            break;
    }
    return d->bodyResult;
}

inline int fdWriteHeader(covrexT db)
{
    fileDouble()->calls.push_back("write_header");
    return std::fputs("HEADER\n", db->file->f) < 0 ? -1 : 0;
}

inline int fdWriteTrailer(covrexT db)
{
    fileDouble()->calls.push_back("write_trailer");
    if (fileDouble()->failTrailer)
        return -1;
    return std::fputs("TRAILER\n", db->file->f) < 0 ? -1 : 0;
}

/// Installs the double and a recording handler; resets the process-wide state after.
class CovrexTest : public ::testing::Test {
protected:
    FileDouble files;
    std::string dir;

    void SetUp() override
    {
        covrexi_reset_seams();
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        reports().clear();
        fileDouble() = &files;
        CovrexFileLayer* fl = covrexi_file_layer();
        fl->covrexi_file_open = fdOpen;
        fl->covrexi_file_close = fdClose;
        fl->covrexi_read_header = fdReadHeader;
        fl->covrexi_read_body = fdReadBody;
        fl->covrexi_write_header = fdWriteHeader;
        fl->covrexi_write_trailer = fdWriteTrailer;
        covrex_RegisterErrorHandler(recordingHandler, nullptr);
        char tmpl[] = "/tmp/covrex_test_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        covrex_RegisterErrorHandler(nullptr, nullptr);
        covrexi_reset_error_state();
        covrexi_reset_seams();
        covrexi_reset_handle_state();
        fileDouble() = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    static void writeFile(const std::string& p, const std::string& text)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    static std::string readFile(const std::string& p)
    {
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f)
            return "<missing>";
        std::string out;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

    /// Names in the test directory.
    std::vector<std::string> listDir() const;

    static std::vector<int> numbers()
    {
        std::vector<int> out;
        for (const Report& r : reports())
            out.push_back(r.msgno);
        return out;
    }
};

/// A zeroed template of the kind's shape.
template <class T = covrexContainerScope>
std::shared_ptr<T> scopeTemplate(uint64_t type, const char* name, int32_t language = -1, int32_t line = 0,
                                 int32_t fileIndex = 1)
{
    // Room for the largest record shape, zeroed: the builders copy the kind's whole shape.
    auto store = std::make_shared<std::array<std::max_align_t, 64>>();
    static_assert(sizeof(T) <= sizeof(std::array<std::max_align_t, 64>));
    std::shared_ptr<T> t(store, reinterpret_cast<T*>(store->data()));
    t->type = type;
    t->name = const_cast<char*>(name);
    if constexpr (std::is_base_of_v<covrexFullScope, T>) {
        t->language = language;
        t->lineWord = static_cast<uint32_t>(line);
        t->fileIndex = fileIndex;
        t->weight = 1;
    }
    return t;
}

/// Builds a scope under parent (NULL: top level) from a template.
template <class T = covrexContainerScope>
covrexScope* build(covrexT db, covrexScope* parent, uint64_t type, const char* name, int32_t language = -1,
                   int32_t line = 0)
{
    auto t = scopeTemplate<T>(type, name, language, line);
    db->currentScope = parent;
    return covrexi_build_scope_record(db, t.get());
}

}  // namespace covtest
