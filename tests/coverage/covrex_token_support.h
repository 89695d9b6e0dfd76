// Fixture of the token-form tests: the core parts, file stream and token drivers installed,
// every error text collected, a scratch folder, and handles freed at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_token_io.h"

class CovrexTokenFixture : public ::testing::Test {
protected:
    std::string dir;
    std::vector<covrexT> handles;
    std::vector<std::string> errors;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        covrex_RegisterErrorHandler(
            [](void* ud, covrexErrorT* e) {
                static_cast<std::vector<std::string>*>(ud)->push_back(e->msgstr ? e->msgstr : "");
            },
            &errors);
        char tmpl[] = "/tmp/covrex_token_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        for (covrexT db : handles)
            covrexi_free_handle(db);
        covrex_RegisterErrorHandler(nullptr, nullptr);
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    covrexT fresh()
    {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        handles.push_back(db);
        return db;
    }

    /// Reads path whole (through the core's delayed read).
    covrexT load(const std::string& path)
    {
        covrexT db = covrex_OpenV(path.c_str(), 20200052);
        if (db) {
            handles.push_back(db);
            if (!covrexi_ensure_loaded(db))
                return nullptr;
        }
        return db;
    }

    std::string file(const char* name) const { return dir + "/" + name; }
};
