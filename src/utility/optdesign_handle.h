// The optimized-design handle's fields, shared by the reader and the queries of the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utility/optdesign.h"

struct NumTable;

struct OptDependency {
    std::string display, library, primary, secondary, version, further;
    bool hasSecondary = false;
    bool present = false;
    long number = 0, current = 0;
};

struct OptDesign {
    int state = 0;
    std::string directoryName, fullDirectory;
    std::string libraryPath;      ///< the design's library directory
    int libraryType = 0;          ///< the library's file-access identity
    bool simulatorMode = false;   ///< read from "_ostreldeps" in the simulator's directory
    std::string objectDirectory;  ///< where the object files lie (design or simulator dir)
    long header[16] = {};
    unsigned long headerUnsigned[2] = {};
    struct Mapping {
        std::string name, path;
    };
    std::vector<Mapping> mappings;
    struct Object {
        std::string path, text;
        unsigned long number;
    };
    std::vector<Object> objects;
    struct Signature {
        std::string path, objectPath;
        long selector;
        long long size, mtime;
    };
    std::vector<Signature> signatures;
    struct Attribute {
        std::string text;
        double value;
        long index;
    };
    std::vector<Attribute> attributes;
    struct CEntry {
        std::string a, b;
        long n;
    };
    std::vector<CEntry> cTable;
    std::vector<OptDependency> dependencies;
    struct UnitEntry {
        std::string a, b;
        long numbers[6];
        unsigned long last;
    };
    std::vector<UnitEntry> units;
    struct PEntry {
        std::string unit, library, version;
    };
    std::vector<PEntry> pEntries;
    std::string platform, systemcDigest;
    std::string defaults, options, covOptions;
    bool compressed = false;
    struct ProxyGroup {
        std::string word, libraryPath, unitName;
        std::vector<OptProxy> proxies;
    };
    std::vector<ProxyGroup> proxyGroups;
    /// Numbered-entry tables: object numbers to object entries, '2' numbers to unit entries
    /// (values are entry positions + 1).
    NumTable* objectNumbers = nullptr;
    NumTable* unitNumbers = nullptr;
    /// Values the caller keeps with the handle; the release hook gets them at close.
    void* saved[2] = {nullptr, nullptr};
    /// In the partial-design mode: this design's group of the current design's proxy map.
    bool ownProxiesFound = false;
    std::vector<OptProxy> ownProxies;
    /// Per-design slots (optdesignSlot).
    std::vector<void*> slots;
};

/// Copies the group of (the design's library path, unitName) from current's proxy-unit map
/// into the design (the partial-design lookup at open).
void optdesignFindOwnProxies(OptDesign* d, const OptDesign* current, const char* unitName);
