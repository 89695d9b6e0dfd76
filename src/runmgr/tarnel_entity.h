// What a database's XML may read: the entity loader in force while tarnel parses,
// validates or expands a database.
//
// External entities, DTDs and XInclude targets are read only from the database's own
// folder, the suite's DTD folder and any folder the caller adds; everything else (other
// paths, any network URL) is refused, and the refusal fails the operation.
#pragma once

#include <string>
#include <vector>

/// The suite's own DTD folder: "dtd" in the install directory; empty when that is unknown.
std::string tarnel_dtd_folder();

/// Installs the guarded loader for its lifetime (the previous loader comes back after).
/// Folders that do not exist are left out.
class TarnelEntityGuard {
public:
    /// dbPath: the database file, whose folder may be read (empty for none).
    explicit TarnelEntityGuard(const std::string& dbPath);
    ~TarnelEntityGuard();
    TarnelEntityGuard(const TarnelEntityGuard&) = delete;
    TarnelEntityGuard& operator=(const TarnelEntityGuard&) = delete;

    /// Lets the folder that holds path be read as well.
    void allowFolderOf(const std::string& path);
    /// The parser of the document: entities are parsed in contexts of their own, so
    /// their declarations are looked up here to name them.
    void setDocumentParser(void* ctxt) { documentParser_ = ctxt; }
    void* documentParser() const { return documentParser_; }
    /// True when a read was refused; refusal() is the message naming entity and file.
    bool refused() const { return !refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

    // For the loader.
    bool allows(const std::string& realPath) const;
    std::string folderList() const;
    void refuse(const std::string& message);

private:
    std::vector<std::string> folders_;
    std::string refusal_;
    void* previousLoader_;
    void* documentParser_ = nullptr;
    TarnelEntityGuard* outer_;
};
