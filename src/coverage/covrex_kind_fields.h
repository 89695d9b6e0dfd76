// The fields each scope kind keeps after the common head of its record, described once for
// both forms of the scope tree; the text form's writer and reader and the token form's
// writer and reader all walk this description, so a field of a kind is one row here.
//
// The text form writes a kind's numbers on one line (in their text order), then each of its
// texts on a line of its own, then its name lists, then its specials. The token form
// writes the kind's presence byte (for the kinds that have one), then the numbers in row
// order, the texts, the name lists and the specials. The toggle and group records have
// compact forms of their own and are not described here; the cover items are described in
// covrex_item_fields.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "coverage/covrex.h"

struct covrexScope;

/// What a field holds.
enum class CovrexFieldType : uint8_t {
    Int,      ///< an int32_t member, a number computed for writing, or a reserved 0 (no member)
    Byte,     ///< a uint8_t member
    Text,     ///< a char* member (a pool text)
    Names,    ///< a list of texts: its count is one of the kind's numbers, the texts follow the kind's texts
    Special,  ///< written and read by each form's own code (CovrexSpecial)
};

/// The fields no plain number or text can describe.
enum class CovrexSpecial : uint8_t {
    None,
    DuName,     ///< an instance's design unit, by name (a template binds by it)
    AltDuName,  ///< the second design unit, with scope flag COVREX_SCOPE_ALT_DU; read and dropped
    FsmTable,   ///< the packed state table: a count, then (not 0) a length and the bytes; none is kept
    CrossExpr,  ///< the cross's expression (the text form keeps none) and a data file's combinations
};

/// How the token form keeps a field (the bit is the field's bit in the presence byte).
enum class CovrexPresence : uint8_t {
    Always,         ///< always written
    UnlessDefault,  ///< written, with its bit set, when it is not the default (a name list: has texts)
    WhenOne,        ///< a 0/1 setting: written, with its bit set, when it is 1; read back as 0 or 1
    BitOnly,        ///< the bit is the value (0 or 1); nothing more is written
    WhenNotNull,    ///< a text, always written; the bit tells whether it is set
    Never,          ///< never written; read and dropped when its bit is set
    TextOnly,       ///< not in the token form: the number that leads the text form's line
};

/// Since when older text files hold a field (files before hold oldValue instead).
enum class CovrexSince : uint8_t {
    Always,
    Version,       ///< from file version sinceValue on
    Minor,         ///< from minor version sinceValue on
    VersionShort,  ///< from file version sinceValue on; before, the line may end before it
};

struct CovrexKindField {
    CovrexFieldType type;
    /// The member (Names: the count; NULL for a computed or reserved number).
    void* (*member)(covrexScope* scope);
    /// A number computed for writing (read and dropped); with member NULL too, a reserved 0.
    int32_t (*value)(const covrexScope* scope) = nullptr;
    int32_t dflt = 0;  ///< the value the token form leaves out
    CovrexPresence presence = CovrexPresence::Always;
    uint8_t bit = 0;            ///< in the presence byte
    uint8_t textSlot = 0;       ///< place on the text form's number line
    const char* nullText = "";  ///< how an unset text is written (it reads back unset)
    CovrexSince since = CovrexSince::Always;
    int32_t sinceValue = 0;
    int32_t oldValue = 0;
    CovrexSpecial special = CovrexSpecial::None;
    /// Names: the number of texts to write, and the member that holds the texts.
    int32_t (*count)(const covrexScope* scope) = nullptr;
    char*** (*list)(covrexScope* scope) = nullptr;
    bool joined = false;     ///< Names: read into one newline-ended text at [0] (the template form)
    bool tokenOnly = false;  ///< not in the text form, whose reader gives it its default
};

struct CovrexKindLayout {
    std::span<const CovrexKindField> fields;
    bool presenceByte = false;   ///< the token form leads with a presence byte
    int32_t byteSinceMinor = 0;  ///< token files before this minor version hold no presence byte
};

/// The fields of a scope of type after its head; exprTable selects the layout of the
/// "FEC"/"UDP" tables among expression and condition scopes. Kinds without fields get an
/// empty layout.
const CovrexKindLayout& covrexi_scope_layout(uint64_t type, bool exprTable);

/// Whether a field is one of the kind's numbers (a name list counts by its length).
bool covrexi_field_is_number(const CovrexKindField& f);
/// The numbers of the text form's line, in their order on it.
std::vector<const CovrexKindField*> covrexi_field_text_line(const CovrexKindLayout& layout);
/// The number a field writes (member, computed value or reserved 0).
int32_t covrexi_field_number(covrexScope* scope, const CovrexKindField& f);
/// Stores a number read into the field's member (nothing for computed and reserved numbers).
void covrexi_field_set_number(covrexScope* scope, const CovrexKindField& f, int64_t value);
/// Whether a number read is kept by a member (not for name counts: the list read keeps its length).
bool covrexi_field_keeps_number(const CovrexKindField& f);
/// The text member of a Text field.
char** covrexi_field_text(covrexScope* scope, const CovrexKindField& f);
/// Stores the texts of a Names field read (a pool array and the count, or one joined text).
void covrexi_field_set_names(covrexT db, covrexScope* scope, const CovrexKindField& f,
                             std::span<char* const> names);
/// Whether an older file of the given version and minor holds the field.
bool covrexi_field_in_file(const CovrexKindField& f, int32_t version, int32_t minor);
/// Hands the texts of a scope's fields to put in the order both forms write them: each text
/// (an unset one as its null spelling), the texts of each name list, an instance's design
/// units.
void covrexi_field_put_texts(covrexT db, covrexScope* scope, const CovrexKindLayout& layout,
                             void (*put)(covrexT db, const char* text));
/// The token form's presence byte of a scope.
int covrexi_field_presence_byte(covrexScope* scope, const CovrexKindLayout& layout);
