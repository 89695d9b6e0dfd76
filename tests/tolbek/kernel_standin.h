// A stand-in for the simulation kernel, for tests: loads tolbek privately, takes its tables
// through the accessor and fills slots by name with functions of its own, which record
// what they were called with.
#pragma once

#include "simif/tolbek_table.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct KernelBig {
    long words[4];
};

// What the kernel's functions saw on their last call.
struct KernelRecord {
    int a = 0, g = 0;
    double b = 0, e = 0, h = 0, k = 0;
    long c = 0, f = 0, i = 0, j = 0, l = 0;
    std::string d;
    std::string printed;  // text formatted by the variadic functions
    unsigned mcd = 0;
    void* tclObj = nullptr;
};

class KernelStandin {
public:
    // The process-wide kernel: tolbek is loaded once per process, as the real kernel does.
    static KernelStandin& get();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void* library() const { return library_; }
    const qztFuncTables& tables() const { return tables_; }

    // Fills the slot of every row whose name the kernel implements; returns how many.
    int bindAll();
    // The library's own definition of `name` (looked up in tolbek only), or null.
    void* entry(const char* name) const;
    // Loads the user library (linked against tolbek) and returns its symbol `name`.
    void* userSymbol(const char* name);

    KernelRecord record;
    // Names this kernel implements, with its functions.
    const std::map<std::string, void*>& implementations() const;

private:
    KernelStandin();
    void* library_ = nullptr;
    void* user_ = nullptr;
    qztFuncTables tables_{};
    std::string error_;
};
