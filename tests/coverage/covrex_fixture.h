// Test helpers for the coverage core: a recording error handler, a scratch folder, the
// segments of a database file to read and rewrite, and scope templates.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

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
#include "platform/fault.h"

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

/// A database file's segments: the bytes, and each header line's place and bounds.
struct SegmentedFile {
    struct Line {
        size_t at;
        long long start, end;
        int id, flag;
    };
    std::string bytes;
    std::vector<Line> lines;

    explicit SegmentedFile(std::string b) : bytes(std::move(b))
    {
        const std::string marker = "UFILE_SEGMENT_ENDS_AT: ";
        for (size_t at = bytes.find(marker); at != std::string::npos && at < 400;
             at = bytes.find(marker, at + 1)) {
            Line l{at, 0, 0, 0, 0};
            if (std::sscanf(bytes.c_str() + at + marker.size(), "%lld %lld %d %d", &l.start, &l.end, &l.id,
                            &l.flag) == 4)
                lines.push_back(l);
        }
    }

    Line* find(int id)
    {
        for (Line& l : lines)
            if (l.id == id)
                return &l;
        return nullptr;
    }

    /// The inflated data of compressed segment id.
    std::string data(int id)
    {
        Line* l = find(id);
        if (!l || !l->flag)
            return {};
        std::string out(1 << 20, '\0');
        uLongf size = out.size();
        const auto* in = reinterpret_cast<const Bytef*>(bytes.data() + l->start);
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, in,
                       static_cast<uLong>(l->end - l->start)) != Z_OK)
            return {};
        out.resize(size);
        return out;
    }

    /// Puts raw (deflated) in place of the data of segment id and moves what follows.
    void replace(int id, const std::string& raw)
    {
        Line* l = find(id);
        ASSERT_NE(l, nullptr);
        std::string packed(compressBound(raw.size()), '\0');
        uLongf size = packed.size();
        ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                           reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
                  Z_OK);
        packed.resize(size);
        const long long oldEnd = l->end;
        const long long delta = static_cast<long long>(packed.size()) - (l->end - l->start);
        bytes = bytes.substr(0, l->start) + packed + bytes.substr(oldEnd);
        for (Line& other : lines) {
            if (&other == l) {
                other.end += delta;
            } else if (other.start >= oldEnd && other.start != 0) {
                other.start += delta;
                other.end += delta;
            }
            char text[96];
            int n = std::snprintf(text, sizeof text, "UFILE_SEGMENT_ENDS_AT: %010lld %010lld %d %d\n",
                                  other.start, other.end, other.id, other.flag);
            bytes.replace(other.at, static_cast<size_t>(n), text, static_cast<size_t>(n));
        }
    }
};

/// Installs a recording handler and makes a scratch folder; resets the process-wide state
/// (and the platform's fault table) after.
class CovrexTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        plat_fault_reset();
        reports().clear();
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
        covrexi_reset_handle_state();
        plat_fault_reset();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    static void writeFile(const std::string& p, const std::string& text)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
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

/// Adds a cover item of type with count (goal and weight 1) to s, at line when it is not 0:
/// its index, or -1.
inline int addCover(covrexT db, covrexScope* s, const char* name, uint64_t type, uint64_t count, int line = 0)
{
    covrexCoverDataT data{};
    data.type = type;
    data.data.int64 = count;
    data.goal = 1;
    data.weight = 1;
    covrexSourceInfoT src{};
    src.line = line;
    src.token = 1;
    return covrex_CreateNextCover(db, s, name, &data, line ? &src : nullptr);
}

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
