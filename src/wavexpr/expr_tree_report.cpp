// Numbered expression errors: their fixed texts, the parse and evaluation report forms,
// the error counter and the last error number. Reports go to the log library's error
// recorder with code 14, which never ends the program.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "wavexpr/expr_tree.h"
#include "zvx/format/zvx_error.h"

// Turns numbered expression errors into text and sends each report through deliver, which raises
// the counter, stores the number, passes the text to the error recorder and then calls the
// listener if one is set. The parse and evaluation forms differ in their heading, their ending and
// how much one error counts. Both quote the current message text, so g_exprMessageText has to
// point at the expression before an error is reported; otherwise the quotes are empty. All state
// is global and is kept until exprTreeStateReset clears it.
int g_exprErrorCount = 0;
const char* g_exprMessageText = nullptr;

namespace {

constexpr int kExprErrorCode = 14;

// The position in the table is the error number, so "Divide by zero" is 32. The empty entries hold
// their numbers; dropping one would shift every later text.
const char* const kErrorTexts[] = {
    "",
    "Expression header is null or corrupted",
    "Null argument",
    "",
    "Unrecognized time unit in expression",
    "Bad timeunit; should be one of: fs ps ns us ms sec min hr",
    "Time value must be static",
    "Error in converting string to time value",
    "Illegal stdlogic or vlog bit-string character",
    "Internal error",
    "Illegal stdlogic or vlog binary character",
    "Illegal stdlogic or vlog hex character",
    "Illegal stdlogic or vlog octal character",
    "Unsupported radix",
    "Expecting a signal name",
    "Error parsing delay value",
    "Delay must be numeric",
    "Slice must be one-dimensional",
    "Slice range must resolve to static integers",
    "Reversed slice range:",
    "Illegal type",
    "Too many index dimensions",
    "mod or rem not valid for REAL arguments",
    "Unsupported combination of types",
    "Shift operands must be array and integer",
    "Bitwise operands must be both scalar or both array",
    "Invalid operator",
    "Invalid operand types",
    "No object found matching",
    "Object type not supported: record, access, memory or file",
    "Illegal stdlogic character:",
    "Illegal decimal character",
    "Divide by zero",
    "Disallowed operation for type TIME",
    "Unsupported operation",
    "Unrecognized type conversion:",
    "No Tcl object found matching:",
    "Slice range uses non-integer",
    "Index is not static",
    "Index is non-integer",
    "",
    "",
    "Cannot take a slice or index of non-array object",
    "Cannot take a subrange of compare object ",
    "Unrecognized keyword:",
    "Zero or negative concatenation repetition count",
    "Unsupported object in concatenation",
    "Invalid region for context directive:",
    "",
    "",
    "Rising or Falling event on non-scalar signal",
    "Name is too long:",
    "Error in slice direction:",
    "No record field name found matching",
    "Bad selected name left argument",
    "Bad selected name right argument",
    "Cannot slice a generate",
    "Cannot have a multidimensional generate",
    "Virtual functions don't support sparse arrays",
    "Unsupported type",
    "",
    "NULL access value dereference",
    "No access object available for",
    "Cannot make selected name with array prefix",
    "Cannot make selected name with non record/protected type prefix",
    "Object has not been logged",
};
constexpr int kErrorTextCount = static_cast<int>(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]));
// Stops the build when an entry is added or lost by accident. Numbers 1 to 65 are valid.
static_assert(kErrorTextCount == 66);

// A reference, not a copy: a write through either name changes the same counter. g_messageText is
// tied to its global in the same way.
int& g_errorCount = g_exprErrorCount;
int g_lastError = 0;
const char*& g_messageText = g_exprMessageText;
ExprReportListener g_listener = nullptr;
void* g_listenerData = nullptr;

// The counter and last number are set before the report goes out, so a listener that asks for them
// sees this error. The text belongs to the caller's string and is valid for the listener only
// during the call.
void deliver(int number, const std::string& text, int weight)
{
    g_errorCount += weight;
    g_lastError = number;
    // The text goes in as an argument of "%s", because a percent sign in the quoted expression
    // would otherwise be read as a format.
    zvxReportError(kExprErrorCode, "%s", text.c_str());
    if (g_listener)
        g_listener(number, text.c_str(), g_listenerData);
}

std::string vformat(const char* format, va_list args)
{
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real write.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    // One byte more than the text, for the terminator vsnprintf writes. For "abc" n is 3, the
    // buffer is 4, and the resize cuts it back to 3.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

const char* exprErrorText(int number)
{
    // Zero, negative and too large numbers give an empty string, not null, so callers can append
    // the result directly.
    return number > 0 && number < kErrorTextCount ? kErrorTexts[number] : "";
}

void exprParseError(int number, const char* detail)
{
    std::string text = "parsing expression \"";
    text += exprMessageText();
    text += "\"\n";
    // Number 3 has an empty table entry: the detail is the whole message, with a fixed sentence
    // when it is null or empty.
    if (number == 3) {
        text += detail && *detail ? detail : "parser is unable to recognize the expression";
    } else {
        text += exprErrorText(number);
        text += ' ';
        if (detail)
            text += detail;
    }
    text += '\n';
    // Number 3 counts double, so a single one takes the counter from 0 to 2.
    deliver(number, text, number == 3 ? 2 : 1);
}

void exprParseErrorf(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string detail = vformat(format, args);
    va_end(args);
    exprParseError(number, detail.c_str());
}

void exprEvalError(int number, const char* detail)
{
    std::string text = "evaluating expression \"";
    text += exprMessageText();
    text += "\"\n";
    text += exprErrorText(number);
    // The space is added only with a detail, so number 32 alone ends as "Divide by zero."
    if (detail && *detail) {
        text += ' ';
        text += detail;
    }
    text += ".\n";
    deliver(number, text, 1);
}

void exprEvalErrorf(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string detail = vformat(format, args);
    va_end(args);
    exprEvalError(number, detail.c_str());
}

int exprLastErrorNumber() { return g_lastError; }

const char* exprMessageText() { return g_messageText ? g_messageText : ""; }

void exprSetReportListener(ExprReportListener listener, void* data)
{
    g_listener = listener;
    g_listenerData = data;
}

// This drops the listener too, so it has to be registered again after a reset.
void exprTreeStateReset()
{
    g_errorCount = 0;
    g_lastError = 0;
    g_messageText = nullptr;
    g_listener = nullptr;
    g_listenerData = nullptr;
    exprSetLastNode(nullptr);
}
