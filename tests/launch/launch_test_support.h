// Shared fixture of the launch tests: a fresh message system under the launcher's tool
// code whose reports are recorded instead of printed, and a private scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/temp_file.h"
#include "base/transcript.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_tools.h"
#include "platform/fault.h"

namespace launchtest {

// One recorded report: the catalog number, or 0 for a record without a catalog entry, and the
// finished text.
struct Seen {
    int number;
    std::string text;
};

// A static inside an inline function gives all source files of the test program the same list.
// Tests that count reports clear it between steps.
inline std::vector<Seen>& seen()
{
    static std::vector<Seen> list;
    return list;
}

inline int recordingHandler(MsgRecord* record)
{
    // The text is copied into a std::string, so it stays valid after the message system is done
    // with the record.
    seen().push_back({record->entry ? record->entry->id : 0, dstrValue(&record->text)});
    return 0;
}

inline std::string seenText()
{
    std::string all;
    for (const Seen& s : seen())
        all += s.text;
    return all;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A dstr released at the end of the scope.
struct Text {
    dstr d;
    Text() { dstrInit(&d); }
    ~Text() { dstrFree(&d); }
    std::string str() { return dstrValue(&d); }
};

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so that settings left by an earlier test, such as suppressed
        // messages, do not carry over. The recording handler goes in after initialisation.
        msgSystemReset();
        msgSetToolType(16);
        msgInitialize();
        msgPushHandler(recordingHandler, nullptr, nullptr);
        seen().clear();
        plat_fault_reset();
        const char* tmp = getenv("TMPDIR");
        // mkdtemp replaces the X characters in place, so it needs writable storage and the final
        // name is read back from tmpl. An empty TMPDIR counts as unset.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/launchtest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }

    void TearDown() override
    {
        plat_fault_reset();
        msgSystemReset();
        seen().clear();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

}  // namespace launchtest
