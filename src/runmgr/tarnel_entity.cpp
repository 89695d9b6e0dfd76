// The guarded entity loader: a database may pull in its own files, never others.
//
// A database is often someone else's file; with entity substitution on, an entity naming
// /etc/passwd or a URL would put that text into the document (and from there into a
// parameter, a script or a saved copy). The loader resolves the name to a real path
// (links and ".." followed) before the check, and loads exactly the file it checked.
#include "runmgr/tarnel_entity.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>

#include "base/install_root.h"
#include "platform/file_ops.h"

namespace {

thread_local TarnelEntityGuard* t_guard = nullptr;

std::string realPath(const std::string& path)
{
    std::string out;
    plat_realpath(path.c_str(), &out);
    return out;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "scheme:" at the front (a URL rather than a path).
bool hasScheme(const char* url)
{
    if (!std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    const char* p = url + 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return *p == ':';
}

std::string unescaped(const std::string& text)
{
    std::string out;
    if (char* u = xmlURIUnescapeString(text.c_str(), 0, nullptr)) {
        out = u;
        xmlFree(u);
    }
    return out;
}

struct EntityMatch {
    const char* url;
    std::string name;
};

void matchEntity(void* payload, void* data, const xmlChar*)
{
    auto* ent = static_cast<xmlEntityPtr>(payload);
    auto* m = static_cast<EntityMatch*>(data);
    if (!ent || !m->name.empty())
        return;
    auto same = [&](const xmlChar* text) {
        return text && std::strcmp(reinterpret_cast<const char*>(text), m->url) == 0;
    };
    if (same(ent->URI) || same(ent->SystemID)) {
        bool parameter =
            ent->etype == XML_INTERNAL_PARAMETER_ENTITY || ent->etype == XML_EXTERNAL_PARAMETER_ENTITY;
        m->name = std::string(parameter ? "%" : "") + reinterpret_cast<const char*>(ent->name);
    }
}

// The declared entity that names url, or empty (a DTD or an included file).
std::string entityNaming(xmlParserCtxtPtr ctxt, const char* url)
{
    EntityMatch m{url, {}};
    if (!ctxt || !ctxt->myDoc)
        return m.name;
    for (xmlDtdPtr dtd : {ctxt->myDoc->intSubset, ctxt->myDoc->extSubset}) {
        if (!dtd)
            continue;
        if (dtd->entities)
            xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), matchEntity, &m);
        if (dtd->pentities)
            xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), matchEntity, &m);
    }
    return m.name;
}

xmlParserInputPtr guardedLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    TarnelEntityGuard* guard = t_guard;
    if (!guard || !url)
        return xmlNoNetExternalEntityLoader(url, id, ctxt);
    std::string entity = entityNaming(ctxt, url);
    if (entity.empty())
        entity = entityNaming(static_cast<xmlParserCtxtPtr>(guard->documentParser()), url);
    const std::string what =
        entity.empty() ? std::string("'") + url + "'" : "entity '" + entity + "' from '" + url + "'";
    std::string path;
    if (std::strncmp(url, "file:", 5) == 0) {
        const char* rest = url + 5;
        if (std::strncmp(rest, "//localhost/", 12) == 0)
            rest += 11;
        else if (std::strncmp(rest, "///", 3) == 0)
            rest += 2;
        else if (rest[0] == '/' && rest[1] == '/')
            rest = nullptr;  // another host's file
        if (rest)
            path = unescaped(rest);
    } else if (!hasScheme(url)) {
        path = url;
    }
    if (path.empty()) {
        guard->refuse("Refused to read " + what + ": a database reads no URL, only its own files");
        return nullptr;
    }
    std::string real = realPath(path);
    if (real.empty() && path.find('%') != std::string::npos)
        real = realPath(unescaped(path));
    if (real.empty())  // no such file: the parser reports the load failure as usual
        return xmlNoNetExternalEntityLoader(path.c_str(), id, ctxt);
    if (!guard->allows(real)) {
        guard->refuse("Refused to read " + what + " (file '" + real + "'): a database reads only files in " +
                      guard->folderList());
        return nullptr;
    }
    return xmlNewInputFromFile(ctxt, real.c_str());
}

}  // namespace

std::string tarnel_dtd_folder()
{
    const char* dir = install_dir();
    return dir ? std::string(dir) + "/dtd" : std::string();
}

TarnelEntityGuard::TarnelEntityGuard(const std::string& dbPath)
    : previousLoader_(reinterpret_cast<void*>(xmlGetExternalEntityLoader())), outer_(t_guard)
{
    if (!dbPath.empty())
        allowFolderOf(dbPath);
    std::string dtd = realPath(tarnel_dtd_folder());
    if (!dtd.empty())
        folders_.push_back(dtd);
    t_guard = this;
    xmlSetExternalEntityLoader(guardedLoader);
}

TarnelEntityGuard::~TarnelEntityGuard()
{
    t_guard = outer_;
    xmlSetExternalEntityLoader(reinterpret_cast<xmlExternalEntityLoader>(previousLoader_));
}

void TarnelEntityGuard::allowFolderOf(const std::string& path)
{
    std::string dir = realPath(folderOf(path));
    if (!dir.empty())
        folders_.push_back(dir);
}

bool TarnelEntityGuard::allows(const std::string& real) const
{
    for (const std::string& dir : folders_) {
        if (dir == "/")
            return true;
        if (real.size() > dir.size() && real.compare(0, dir.size(), dir) == 0 && real[dir.size()] == '/')
            return true;
    }
    return false;
}

std::string TarnelEntityGuard::folderList() const
{
    if (folders_.empty())
        return "no folder";
    std::string out;
    for (size_t i = 0; i < folders_.size(); ++i) {
        if (i)
            out += i + 1 == folders_.size() ? " and " : ", ";
        out += "'" + folders_[i] + "'";
    }
    return out;
}

void TarnelEntityGuard::refuse(const std::string& message)
{
    if (refusal_.empty())
        refusal_ = message;
}
