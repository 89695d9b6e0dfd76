// Helpers of the flat library tests: whole files as bytes, and queries on a store
// database through the stock SQLite library.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace flat_test {

inline std::string readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Rows of a query on a copy of a store database with the standard header put back,
// read by the stock SQLite library: "a|b|c" per row.
inline std::vector<std::string> rowsOf(const std::string& db, const std::string& sql)
{
    std::string copy = db + ".plain";
    std::string bytes = readBytes(db);
    const char header[] = "SQLite format 3";
    std::memcpy(bytes.data(), header, 16);
    writeBytes(copy, bytes);
    sqlite3* h = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(copy.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(s); ++i) {
                    if (i)
                        row += "|";
                    const unsigned char* t = sqlite3_column_text(s, i);
                    row += t ? reinterpret_cast<const char*>(t) : "NULL";
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    std::filesystem::remove(copy);
    return rows;
}

}  // namespace flat_test

using flat_test::readBytes;
using flat_test::rowsOf;
using flat_test::writeBytes;
