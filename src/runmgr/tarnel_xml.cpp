// Lookups, checks and whole-document operations on run-manager XML databases.
#include "runmgr/tarnel_xml.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xinclude.h>
#include <libxml/xmlIO.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "base/temp_file.h"
#include "base/tokenizer.h"
#include "msg/msg_format.h"
#include "platform/file_ops.h"
#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_entity.h"

namespace {

// Entities and DTDs load (from the files TarnelEntityGuard allows), nothing comes from the
// network, and libxml2's guards against entity expansion bombs stay on (no XML_PARSE_HUGE).
constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_NONET;

// The table ends at the row whose element is null, and each value list ends at its own null. A
// loop over either relies on that end mark, so new rows go above the last one. The type of a
// runnable has no default, which is why its third field is null.
const TarnelAttrRule kRules[] = {
    {"action", "launch", "ostrel", {"ostrel", "exec", nullptr}},
    {"localfile", "type", "copy", {"copy", "link", nullptr}},
    {"localfile", "append", "no", {"no", "yes", nullptr}},
    {"parameter", "type", "text", {"text", "tcl", "file", nullptr}},
    {"runnable", "sequential", "no", {"no", "yes", nullptr}},
    {"runnable", "type", nullptr, {"group", "task", "base", nullptr}},
    {nullptr, nullptr, nullptr, {nullptr}},
};

const char* str(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// A selection can hold attribute or text nodes as well as elements; those are turned down before
// the attribute lookup. An element without a name attribute matches no key, not even an empty one.
bool hasName(xmlNodePtr node, const char* key)
{
    if (node->type != XML_ELEMENT_NODE)
        return false;
    xmlChar* name = xmlGetProp(node, BAD_CAST "name");
    bool same = name && std::strcmp(str(name), key) == 0;
    xmlFree(name);
    return same;
}

// Collects parser and validator texts while a parse runs; the previous handler comes back
// when the guard goes.
struct ErrorCollector {
    // A reference, so the string handed in must outlive the guard.
    std::string& text;
    xmlGenericErrorFunc oldFn;
    void* oldCtx;
    // The old handler and its context are read from libxml2's globals in the initializer list,
    // before the body replaces them.
    explicit ErrorCollector(std::string& out)
        : text(out), oldFn(xmlGenericError), oldCtx(xmlGenericErrorContext)
    {
        // The address of this object becomes the handler's context, so the guard must stay where
        // it was built until its destructor runs.
        xmlSetGenericErrorFunc(this, collect);
    }
    ~ErrorCollector() { xmlSetGenericErrorFunc(oldCtx, oldFn); }
    static void collect(void* ctx, const char* fmt, ...)
    {
        auto* self = static_cast<ErrorCollector*>(ctx);
        char buf[1024];
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(buf, sizeof buf, fmt, args);
        va_end(args);
        // vsnprintf returns the length the whole message would have had, not what fitted. A
        // message of 3000 bytes therefore adds the 1023 that are in buf, and a negative return
        // adds nothing.
        if (n > 0)
            self->text.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    }
};

// The validator's errors and warnings go to the stream in its user data, as it words them.
void validityMessage(void* ctx, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(static_cast<FILE*>(ctx), fmt, args);
    va_end(args);
}

// Decodes one UTF-8 character; 0 length for a malformed or overlong one.
size_t decodeUtf8(const unsigned char* p, const unsigned char* end, unsigned& cp)
{
    unsigned c = p[0];
    size_t len;
    unsigned min;
    // The lead byte gives the length, the first payload bits and, in min, the smallest code point
    // that needs that length. The bytes C0 80 decode to 0, which is below 0x80, so the overlong
    // form is refused at the end.
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte (80 to BF) or F8 and above cannot start a character.
        return 0;
    }
    // Checked before the loop, so a sequence cut short at the end of the text is not read past it.
    if (static_cast<size_t>(end - p) < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes 2, then 2*64+2 = 130, then
        // 130*64+44 = 8364 (0x20AC); that is at least 0x800, so the length 3 is returned.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp < min ? 0 : len;
}

// The characters XML 1.0 allows. This also turns down what decodeUtf8 lets through: the surrogates
// D800 to DFFF, and values above 10FFFF that a four-byte form can still spell.
bool isXmlChar(unsigned cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool textOk(const char* text)
{
    auto* p = reinterpret_cast<const unsigned char*>(text);
    auto* end = p + std::strlen(text);
    while (p < end) {
        unsigned cp = 0;
        size_t len = decodeUtf8(p, end, cp);
        // The length is tested first because cp may hold a half-built value when decoding fails. A
        // zero length would also keep p from moving on.
        if (len == 0 || !isXmlChar(cp))
            return false;
        p += len;
    }
    return true;
}

// Writes the document (or a stylesheet's result) to an open stream; false on failure.
bool writeTo(FILE* f, xmlDocPtr doc, const char* stylesheet)
{
    if (!stylesheet) {
        xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8");
        xmlOutputBufferPtr out = xmlOutputBufferCreateFile(f, utf8);
        if (!out)
            return false;
        // xmlIndentTreeOutput is a libxml2 global and the format argument indents only while it is
        // set, so it is switched on for this one save and put back for other users of the library.
        int saved = xmlIndentTreeOutput;
        xmlIndentTreeOutput = 1;
        // This call also closes and frees the output buffer, on failure too, so out must not be
        // used again. The stream f stays open for the caller.
        int rc = xmlSaveFormatFileTo(out, doc, "UTF-8", 1);
        xmlIndentTreeOutput = saved;
        return rc >= 0;
    }
    xsltStylesheetPtr style = xsltParseStylesheetFile(BAD_CAST stylesheet);
    if (!style)
        return false;
    xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
    // A failed transformation is given -1, the same as a failed save, so the one test at the end
    // covers both after everything is freed.
    int rc = result ? xsltSaveResultToFile(f, result, style) : -1;
    if (result)
        xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    return rc >= 0;
}

}  // namespace

const TarnelAttrRule* tarnel_attr_rules() { return kRules; }

// Null means either that no rule covers the pair or that the rule has no default, as for the type
// of a runnable; callers cannot tell the two apart.
const char* tarnel_attr_default(const char* kind, const char* attr)
{
    for (const TarnelAttrRule* r = kRules; r->element; ++r)
        if (std::strcmp(r->element, kind) == 0 && std::strcmp(r->attr, attr) == 0)
            return r->def;
    return nullptr;
}

TarnelNodes tarnel_xpath(xmlNodePtr element, const char* path)
{
    TarnelNodes out;
    if (!element)
        return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(element->doc);
    if (!ctx) {
        tarnel_print(MSG_F_ERROR, stdout, "xmlXPathNewContext failed (xpath: %s)\n", path);
        return out;
    }
    // Makes a relative path start at element rather than at the document.
    ctx->node = element;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST path, ctx);
    if (!result) {
        tarnel_print(MSG_F_ERROR, stdout, "xmlXPathEvalExpression failed (xpath: %s)\n", path);
    } else {
        // An expression that yields a number, string or boolean leaves the set empty without a
        // message, and an empty node set may come with a null nodesetval. The elements, attributes
        // and texts copied here belong to the document, so freeing the result does not free them;
        // removing them from the document does invalidate the pointers.
        if (result->type == XPATH_NODESET && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                out.nodes.push_back(result->nodesetval->nodeTab[i]);
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(ctx);
    return out;
}

TarnelNodes tarnel_select(xmlNodePtr element, const char* path, const char* key)
{
    if (!key)
        return tarnel_xpath(element, path);
    // Must come before the general "@" case, which would turn "@end" into the predicate [end], a
    // test for a child element of that name.
    if (std::strcmp(key, "@end") == 0)
        return tarnel_xpath(element, (std::string(path) + "[last()]").c_str());
    // The rest of the key becomes a predicate on the last step: path "a/b" with key "@2" is
    // evaluated as "a/b[2]", the second b within each a, so more than one node can come back. The
    // text goes in as XPath, unlike a plain name.
    if (key[0] == '@')
        return tarnel_xpath(element, (std::string(path) + "[" + (key + 1) + "]").c_str());
    // A name is compared literally: it never becomes part of the path.
    TarnelNodes all = tarnel_xpath(element, path);
    TarnelNodes out;
    for (xmlNodePtr n : all.nodes)
        if (hasName(n, key))
            out.nodes.push_back(n);
    return out;
}

// Several matches are not an error: a warning is printed and the first node of the selection is
// used. Null is returned only when nothing matched.
xmlNodePtr tarnel_find_first(xmlNodePtr element, const char* path, const char* key)
{
    TarnelNodes set = tarnel_select(element, path, key);
    if (set.nodes.empty())
        return nullptr;
    if (set.nodes.size() > 1)
        tarnel_print(MSG_F_WARNING, stdout, "multiple matches for %s '%s', using first\n", path,
                     key ? key : "");
    return set.nodes.front();
}

// Looks at direct children only and compares the name without its namespace prefix. A null element
// gives null, so lookups can be chained.
xmlNodePtr tarnel_find_child(xmlNodePtr element, const char* tag)
{
    for (xmlNodePtr c = element ? element->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp(str(c->name), tag) == 0)
            return c;
    return nullptr;
}

void tarnel_remove_node(TarnelDb* db, xmlNodePtr node)
{
    // The index has to drop the node while it is still alive and in place. With a null db there is
    // no index to keep in step.
    if (db)
        tarnel_index_forget(db, node);
    // xmlFreeNode frees the whole subtree but does not detach it, so without the unlink the parent
    // and siblings would keep pointers to freed memory.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

void tarnel_remove_children(TarnelDb* db, xmlNodePtr element, const char* path)
{
    if (!element)
        return;
    if (!path) {
        // The first child is read afresh each round, since removing it moves the next one to the
        // front. Saving a next pointer is not needed.
        while (xmlNodePtr c = element->children)
            tarnel_remove_node(db, c);
        return;
    }
    // Reverse document order: a node inside another selected one goes first.
    TarnelNodes set = tarnel_xpath(element, path);
    for (auto it = set.nodes.rbegin(); it != set.nodes.rend(); ++it)
        tarnel_remove_node(db, *it);
}

// For an element this joins the text of all its descendants, not just its own text nodes. A null
// node gives an empty string.
std::string tarnel_text(xmlNodePtr node)
{
    xmlChar* content = node ? xmlNodeGetContent(node) : nullptr;
    std::string text = content ? str(content) : "";
    xmlFree(content);
    return text;
}

// A missing attribute and an empty one both come back as an empty string. tarnel_set_attr matches
// this by removing the attribute when the value is null or empty.
std::string tarnel_attr(xmlNodePtr element, const char* name)
{
    xmlChar* value = element ? xmlGetProp(element, BAD_CAST name) : nullptr;
    std::string text = value ? str(value) : "";
    xmlFree(value);
    return text;
}

void tarnel_set_attr(xmlNodePtr element, const char* name, const char* value)
{
    if (!value || !*value)
        xmlUnsetProp(element, BAD_CAST name);
    else
        xmlSetProp(element, BAD_CAST name, BAD_CAST value);
}

Tcl_Obj* tarnel_list_texts(const TarnelNodes& set)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (xmlNodePtr n : set.nodes) {
        std::string t = tarnel_text(n);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(t.c_str(), -1));
    }
    return list;
}

Tcl_Obj* tarnel_list_names(const TarnelNodes& set)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (xmlNodePtr n : set.nodes) {
        // An attribute node, as a path ending in "@name" selects, stands for its own value; other
        // nodes give their name attribute. A node without one still adds an empty string, so list
        // positions match the set.
        std::string t = n->type == XML_ATTRIBUTE_NODE ? tarnel_text(n) : tarnel_attr(n, "name");
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(t.c_str(), -1));
    }
    return list;
}

Tcl_Obj* tarnel_list_localfiles(const TarnelNodes& set)
{
    static const char* const kKeys[] = {"name", "src", "type", "expand", "executable", "append"};
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (xmlNodePtr n : set.nodes) {
        Tcl_Obj* one = Tcl_NewListObj(0, nullptr);
        // Each file becomes a flat key and value list in the order of kKeys. A missing attribute
        // shows as an empty value; the defaults in kRules are not filled in here.
        for (const char* k : kKeys) {
            Tcl_ListObjAppendElement(nullptr, one, Tcl_NewStringObj(k, -1));
            Tcl_ListObjAppendElement(nullptr, one, Tcl_NewStringObj(tarnel_attr(n, k).c_str(), -1));
        }
        Tcl_ListObjAppendElement(nullptr, list, one);
    }
    return list;
}

Tcl_Obj* tarnel_list_command_words(xmlNodePtr element)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    xmlNodePtr command = tarnel_find_child(element, "command");
    if (!command)
        return list;
    std::string text = tarnel_text(command);
    tokenizer* t = tokenizer_new(text.c_str());
    if (!t)
        return list;
    while (char* word = tokenizer_next_quoted(t, " ", "'\""))
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(word, -1));
    tokenizer_free(t);
    return list;
}

// The bits are 1 base, 2 task, 4 group, 8 sequential, 16 conditional and 32 repeated; they are not
// the TI_ flags of the instance tree. A sequential group with an if attribute gives 4 + 8 + 16 =
// 28. The sequential attribute counts only on a group, and an unknown type adds nothing.
int tarnel_runnable_flags(xmlNodePtr runnable)
{
    int flags = 0;
    std::string type = tarnel_attr(runnable, "type");
    if (type == "task")
        flags = 2;
    else if (type == "base")
        flags = 1;
    else if (type == "group")
        flags = 4 + (tarnel_attr(runnable, "sequential") == "yes" ? 8 : 0);
    if (!tarnel_attr(runnable, "if").empty() || !tarnel_attr(runnable, "unless").empty())
        flags += 16;
    if (!tarnel_attr(runnable, "repeat").empty() || !tarnel_attr(runnable, "foreach").empty())
        flags += 32;
    return flags;
}

// Turns the flags into a word with suffixes: 28 becomes "seq-cond", and 60, with repetition added,
// "seq-cond-rep". An unknown type still gets its suffixes.
std::string tarnel_runnable_icontype(xmlNodePtr runnable)
{
    std::string word = "unknown";
    int flags = tarnel_runnable_flags(runnable);
    if (flags & 2)
        word = "task";
    else if (flags & 1)
        word = "base";
    else if (flags & 4)
        word = (flags & 8) ? "seq" : "group";
    if (flags & 16)
        word += "-cond";
    if (flags & 32)
        word += "-rep";
    return word;
}

int tarnel_check_name(Tcl_Interp* interp, const char* name)
{
    // xmlValidateName returns 0 for a valid name, and its second argument of 0 forbids blanks
    // around it. An empty name passes textOk but fails here. Like the other checks, this returns 1
    // for good and 0 with an error set, not a Tcl completion code.
    if (textOk(name) && xmlValidateName(BAD_CAST name, 0) == 0)
        return 1;
    tarnel_error_format(interp, "'%s' is not a valid XML name", name);
    return 0;
}

int tarnel_check_text(Tcl_Interp* interp, const char* text)
{
    if (textOk(text))
        return 1;
    tarnel_error_format(interp, "'%s' holds a character that XML 1.0 cannot carry", text);
    return 0;
}

int tarnel_check_comment(Tcl_Interp* interp, const char* text)
{
    if (!tarnel_check_text(interp, text))
        return 0;
    size_t n = std::strlen(text);
    // XML forbids "--" inside a comment, and a final "-" would run into the closing mark. The
    // length is tested first so that an empty comment does not read before its start.
    if (std::strstr(text, "--") || (n && text[n - 1] == '-')) {
        tarnel_error_format(interp, "comment '%s' may not contain \"--\" or end in \"-\"", text);
        return 0;
    }
    return 1;
}

xmlNodePtr tarnel_add_text_child(xmlNodePtr parent, const char* tag, const char* text)
{
    // The text is not passed here because xmlNewChild reads its content argument as XML, where "&"
    // starts an entity reference. A node from xmlNewText takes it literally and is escaped on
    // output.
    xmlNodePtr child = xmlNewChild(parent, nullptr, BAD_CAST tag, nullptr);
    if (child && text && *text)
        xmlAddChild(child, xmlNewText(BAD_CAST text));
    return child;
}

void tarnel_set_text(TarnelDb* db, xmlNodePtr element, const char* text)
{
    // Goes through the removal helper rather than a plain content call, so that child elements
    // being dropped also leave the index of db.
    tarnel_remove_children(db, element, nullptr);
    if (text && *text)
        xmlAddChild(element, xmlNewText(BAD_CAST text));
}

xmlDocPtr tarnel_doc_new()
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        return nullptr;
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "tarnel", nullptr);
    if (!root) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    // xmlNewDocNode only ties the element to the document's memory; this call places it in the
    // tree. From here on, freeing the document frees the root too, and the caller owns the
    // document.
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, BAD_CAST "version", BAD_CAST "1.0");
    return doc;
}

xmlDocPtr tarnel_doc_read(const char* path, std::string& errors)
{
    // Opened by descriptor: libxml2 would otherwise take '%' in a file name for a URI
    // escape and might read a different file.
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        errors = std::string("Cannot open database file '") + path + "': " + std::strerror(errno);
        return nullptr;
    }
    ErrorCollector collect(errors);
    TarnelEntityGuard guard(path);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlDocPtr doc = nullptr;
    if (ctxt) {
        guard.setDocumentParser(ctxt);
        // The path serves only as the base for relative references, as the bytes come from the
        // descriptor. libxml2 does not close that descriptor, so the stream is closed below.
        doc = xmlCtxtReadFd(ctxt, fileno(f), path, nullptr, kParseOptions);
        // The guard outlives the parser context, so it is told to let go before the context is
        // freed.
        guard.setDocumentParser(nullptr);
        xmlFreeParserCtxt(ctxt);
    } else {
        errors = "Out of memory while parsing database file";
    }
    std::fclose(f);
    // A document that parsed is still thrown away when it has no root element or when the guard
    // refused something it asked for.
    if (doc && (!xmlDocGetRootElement(doc) || guard.refused())) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    // A refusal replaces the parser's texts, as it is the real cause. On success the collected
    // texts are cleared, so warnings alone leave errors empty; after a plain parse failure they
    // stay for the caller.
    if (guard.refused())
        errors = guard.refusal();
    else if (doc)
        errors.clear();
    return doc;
}

int tarnel_doc_save(Tcl_Interp* interp, xmlDocPtr doc, const char* path, const char* stylesheet)
{
    // The database is written beside its file and renamed into place, so a failed write
    // leaves the old file whole. A link is followed so that the file it names is replaced.
    std::string target = path;
    PlatFileInfo info;
    bool exists = plat_lstat(path, &info) == 0;
    if (exists && info.is_link) {
        std::string real;
        if (plat_realpath(path, &real))
            target = std::move(real);
    }
    // A new file gets the usual rights, for example 0644 under a umask of 022. An existing target
    // keeps its own permission bits, which the temporary file would otherwise replace.
    unsigned mode = 0666 & ~plat_umask_get();
    if (plat_stat(target.c_str(), &info) == 0)
        mode = info.mode & 07777;
    // The temporary file sits in the target's folder, so the rename stays within one file system.
    std::string tmp = target + ".XXXXXX";
    int fd = make_temp_fd(tmp.data());
    bool ok = false;
    if (fd >= 0) {
        FILE* f = fdopen(fd, "wb");
        // When fdopen fails the descriptor is still ours to close; once it succeeds, fclose closes
        // it.
        if (!f) {
            plat_close(fd);
        } else {
            ok = writeTo(f, doc, stylesheet);
            // The flush stands before "&& ok" so that it runs even after a failed write. It must
            // precede the replacement, or bytes still in the buffer would be missing from the file
            // put in place.
            ok = std::fflush(f) == 0 && ok;
            // Rights are set before the new file takes the target's name, and the replacement
            // needs the descriptor, so the stream is closed only afterwards.
            ok = ok && plat_chmod(tmp.c_str(), mode) == 0 &&
                 plat_replace_durably(tmp.c_str(), target.c_str(), fileno(f)) == 0;
            ok = std::fclose(f) == 0 && ok;
        }
        if (!ok)
            plat_unlink(tmp.c_str());
    }
    if (!ok)
        return tarnel_error_text(interp, "Cannot write database file.");
    return TCL_OK;
}

int tarnel_doc_validate(TarnelDb* db, const char* dtdName)
{
    // The DTD the script names may come from anywhere; what it pulls in may not.
    TarnelEntityGuard guard(db->fileName);
    guard.allowFolderOf(dtdName);
    xmlDtdPtr dtd = xmlParseDTD(nullptr, BAD_CAST dtdName);
    if (dtd && guard.refused()) {
        xmlFreeDtd(dtd);
        dtd = nullptr;
    }
    if (guard.refused())
        return tarnel_error_text(db->interp, guard.refusal().c_str());
    if (!dtd)
        return tarnel_error_format(db->interp, "Could not parse DTD file '%s'", dtdName);
    xmlValidCtxtPtr ctx = xmlNewValidCtxt();
    // Starts as not valid, so a context that could not be made counts as a failed validation.
    int valid = 0;
    if (ctx) {
        // Details of each violation go to stderr; the Tcl result carries only the summary naming
        // the two files.
        ctx->userData = stderr;
        ctx->error = validityMessage;
        ctx->warning = validityMessage;
        valid = xmlValidateDtd(ctx, db->doc, dtd);
        xmlFreeValidCtxt(ctx);
    }
    xmlFreeDtd(dtd);
    if (!valid)
        return tarnel_error_format(db->interp,
                                   "Run Manager configuration file '%s' does not validate "
                                   "against '%s'",
                                   db->fileName.c_str(), dtdName);
    Tcl_ResetResult(db->interp);
    return TCL_OK;
}

int tarnel_doc_expand(TarnelDb* db)
{
    xmlNodePtr root = xmlDocGetRootElement(db->doc);
    bool declared = false;
    // Collects the namespaces in scope at the root element, so a declaration made only further
    // down does not start the expansion. The array is ours to free, while the namespaces in it
    // belong to the document.
    if (xmlNsPtr* list = root ? xmlGetNsList(db->doc, root) : nullptr) {
        for (xmlNsPtr* ns = list; *ns; ++ns)
            if ((*ns)->href && xmlStrEqual((*ns)->href, XINCLUDE_NS))
                declared = true;
        xmlFree(list);
    }
    Tcl_ResetResult(db->interp);
    // Without the declaration this succeeds early, and the document is neither reindexed nor
    // marked as changed.
    if (!declared)
        return TCL_OK;
    TarnelEntityGuard guard(db->fileName);
    // The extra flag keeps libxml2 from leaving XInclude start and end marker nodes around the
    // included content. The result is the number of inclusions made, so 0 is success and only a
    // negative value is a failure.
    int rc = xmlXIncludeProcessFlags(db->doc, kParseOptions | XML_PARSE_NOXINCNODE);
    // Included content may have replaced nodes the index pointed at, even on failure.
    tarnel_index_rebuild(db);
    tarnel_doc_changed(db);
    if (guard.refused())
        return tarnel_error_text(db->interp, guard.refusal().c_str());
    if (rc < 0)
        return tarnel_error_text(db->interp, "XInclude processing failed");
    return TCL_OK;
}

int tarnel_doc_text(TarnelDb* db, const char* stylesheet)
{
    xmlChar* buf = nullptr;
    int len = 0;
    if (!stylesheet) {
        int saved = xmlIndentTreeOutput;
        xmlIndentTreeOutput = 1;
        xmlDocDumpFormatMemory(db->doc, &buf, &len, 1);
        xmlIndentTreeOutput = saved;
    } else if (xsltStylesheetPtr style = xsltParseStylesheetFile(BAD_CAST stylesheet)) {
        if (xmlDocPtr result = xsltApplyStylesheet(style, db->doc, nullptr)) {
            xsltSaveResultToString(&buf, &len, result, style);
            xmlFreeDoc(result);
        }
        xsltFreeStylesheet(style);
    }
    // Failures of loading, transforming and dumping all end here, because each leaves buf null. A
    // stylesheet that produces no output is reported as an error as well.
    if (!buf || len <= 0) {
        xmlFree(buf);
        return tarnel_error_text(db->interp, "Could not dump XML data to memory");
    }
    Tcl_SetObjResult(db->interp, Tcl_NewStringObj(str(buf), len));
    xmlFree(buf);
    return TCL_OK;
}
