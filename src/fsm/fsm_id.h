// Object identifiers: how every subcommand names a state, a connection, a pin, a wire
// segment, a symbol or an attribute of one of them; their text forms, parsing,
// ordering, hashing, and dropping an object from the selection and highlight lists.
//
// Also the connection key and the connection lookup of the database.
#pragma once

#include <cstdint>

struct Module;
struct FsmTxtBuf;
struct Comp;
struct Net;

enum IdType : int32_t {
    id_None = 0,
    id_Pin = 1,
    id_Segm = 2,
    id_Segm1io = 3,
    id_Segm0io = 4,
    id_State = 5,
    id_Connection = 6,
    id_Symbol = 7,
    id_Attr = 8,
};

/// Five words on the original 32-bit layout; here object references are pointers.
struct ID {
    int32_t type;
    int32_t index;         // pin index (pin, segment, attribute's inner pin)
    int32_t index2;        // second index (segment)
    int32_t innerType;     // attribute: type of the inner object
    void* obj;             // object (attribute: inner object)
    void* obj2;            // second object (segment)
    const char* attrName;  // attribute name (arena text)
};

/// Entry of the selection and highlight lists: the id, then colour and width bytes.
struct IdNode {
    ID id;
    uint8_t color;
    uint8_t width;
};

/// Looks the type word up; on failure type 0 and the "unknown object type" message.
bool IdSetType(ID* id, const char* word, bool loadable, FsmTxtBuf* result);
/// words[0] the command, words[1] the type, then the object's words.
bool IdParseWords(Module* module, ID* id, int argc, const char** words, bool lenient);
bool IdParseText(Module* module, ID* id, const char* command, const char* text, bool lenient);
/// The id text appended to out (a Tcl list).
bool IdText(Module* module, const ID* id, bool longForm, bool positions, FsmTxtBuf* out);
/// The "-attr name value" elements of every attribute text of the list, appended to out.
void IdAttrElements(FsmTxtBuf* out, struct ListBlock* attrs);
/// Empties the result, then the id text of each IdNode of list (a GapList) as elements.
void IdListText(Module* module, const struct GapList* list, bool longForm);
int IdCompare(const ID* a, const ID* b);
inline bool IdEqual(const ID* a, const ID* b) { return IdCompare(a, b) == 0; }
bool IdNodeEqual(const IdNode* a, const IdNode* b);
uint32_t IdHash(const ID* id);
/// Drops the object from the selection and highlights.
void IdForget(Module* module, const ID* id);

/// The connection key text ("%u" of FsmTxtHash over the joined names) into out (16 bytes).
void ConnectionKey(const char* source, const char* target, const char* dupLabel, bool directed, char* out);
/// The connection of (source, target, label), ordered as directed says; null when none.
Net* ConnectionFind(Module* module, const char* source, const char* target, const char* dupLabel);
