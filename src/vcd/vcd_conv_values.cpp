// VCD to ZVX conversion, value side: times, scalar, vector and port changes found by
// their identifier codes and logged through the writer by variable kind, with the
// extended-VCD port states and strengths turned into net value bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vcd/vcd_conv.h"
#include "vcd/vcd_conv_state.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Net bytes: value | strength1 << 2 | strength0 << 5.
constexpr uint8_t kV0 = 0, kV1 = 1, kVZ = 2, kVX = 3;

uint8_t netByte(int value, int s0, int s1)
{
    return static_cast<uint8_t>(value | (s1 << 2) | (s0 << 5));
}

// Plane bits of a binary digit: a (value) and b (unknown or high impedance); -1 when it
// is no digit. The nine-valued letters read as the scalar table reads them.
int digitPlanes(unsigned char c)
{
    switch (c) {
    case '0': case 'l': case 'L':
        return 0;
    case '1': case 'h': case 'H':
        return 1;
    case 'z': case 'Z':
        return 2;
    case 'x': case 'X': case 'u': case 'U': case 'w': case 'W': case 'd': case 'D': case '-':
        return 3;
    default:
        return -1;
    }
}

// The fill letter of a short value text: 0 after 0 or 1 (or nothing), else its letter.
char fillOf(const char* text)
{
    const char c = text[0];
    return (c == '\0' || c == '0' || c == '1') ? '0' : c;
}

// The table position of the first variable of a code's run, or the table's size.
size_t lookupIndex(VcdConvState& st, const char* code)
{
    if (!code)
        return st.table.size();
    auto it = std::lower_bound(st.table.begin(), st.table.end(), code,
                               [](const VcdVar* v, const char* c) { return std::strcmp(v->code.c_str(), c) < 0; });
    if (it == st.table.end() || std::strcmp((*it)->code.c_str(), code) != 0)
        return st.table.size();
    return static_cast<size_t>(it - st.table.begin());
}

VcdVar* lookup(VcdConvState& st, const char* code)
{
    const size_t i = lookupIndex(st, code);
    return i < st.table.size() ? st.table[i] : nullptr;
}

int strengthDigit(char c)
{
    return (c >= '0' && c <= '7') ? c - '0' : -1;
}

bool realKind(int kind)
{
    return kind == VK_REAL || kind == VK_WREAL;
}

// The element of an integer bit group that a member's index names.
int elementPosition(const VcdVar& v)
{
    const VcdBitGroup* g = v.group;
    return g->direction == 0 ? v.index - g->low : g->high - v.index;
}

// The bit of a net bit group that a member's index names.
int groupBitPosition(const VcdVar& v)
{
    const VcdBitGroup* g = v.group;
    return g->direction == 0 ? g->high - v.index : v.index - g->low;
}

// Sets one net bit; in mode 0 a bit that keeps its byte is not logged again.
int setNetBit(ZvxObj* sig, int mode, int pos, uint8_t byte)
{
    if (mode == 0) {
        auto* buf = static_cast<const uint8_t*>(zvxWrtGetValueBuffer(sig));
        if (buf && buf[pos] == byte)
            return 0;
    }
    return zvxWrtNetSetValue(sig, mode, pos, byte);
}

int logReal(VcdConvState& st, VcdVar& v, int mode)
{
    const std::string& t = st.valueText;
    double value;
    if (t == "X" || t == "x" || t == "`wrealXState") {
        const uint64_t bits = ~uint64_t{0};
        std::memcpy(&value, &bits, sizeof value);
    } else if (t == "Z" || t == "z" || t == "`wrealZState") {
        const uint64_t bits = uint64_t{0xffffffff} << 32;
        std::memcpy(&value, &bits, sizeof value);
    } else {
        char* end = nullptr;
        value = std::strtod(t.c_str(), &end);
        if (end == t.c_str()) {
            vcdConvError("illegal real value");
            return -1;
        }
    }
    return zvxWrtRealSetValue(v.signal, mode, 0, value);
}

int logVector(VcdConvState& st, VcdVar& v, int mode)
{
    const size_t pairs = static_cast<size_t>((std::max(v.bits, v.size) + 31) / 32) + 1;
    if (st.words.size() < pairs * 2)
        st.words.resize(pairs * 2);
    if (vcdConvBinaryToVector(st.valueText.c_str(), v.size, st.words.data()) > 0)
        vcdConvError("Bad digit in binary value");
    // Bits the type has beyond the declared size read as zero.
    const size_t used = static_cast<size_t>((v.size + 31) / 32) * 2;
    std::fill(st.words.begin() + static_cast<std::ptrdiff_t>(std::min(used, st.words.size())), st.words.end(), 0u);
    return zvxWrtRegLogValue(v.signal, mode, st.words.data());
}

int logIntegerElement(VcdConvState& st, VcdVar& v)
{
    const int pos = elementPosition(v);
    const VcdBitGroup* g = v.group;
    if (!v.signal || pos < 0 || pos > g->high - g->low)
        return 1;
    auto* buf = static_cast<uint32_t*>(zvxWrtGetValueBuffer(v.signal));
    if (!buf)
        return 1;
    uint32_t pair[2] = {0, 0};
    if (vcdConvBinaryToVector(st.valueText.c_str(), 32, pair) > 0)
        vcdConvError("Bad digit in binary value");
    buf[2 * pos] = pair[0];
    buf[2 * pos + 1] = pair[1];
    return zvxWrtMemLogValue(v.signal, zvxWrtGetFirstValueMark(v.signal) ? 0 : 1);
}

// Net kinds: the bytes of every bit, then the writer per bit.
int logNet(VcdConvState& st, VcdVar& v, int mode)
{
    const bool split = st.settings.splitPorts && v.signal2;
    const bool ports = st.portChange;
    uint8_t mainByte = st.mainByte;
    uint8_t outByte = st.outByte;
    if (ports) {
        const int s0 = st.strength0.empty() ? -1 : strengthDigit(st.strength0[0]);
        const int s1 = st.strength1.empty() ? -1 : strengthDigit(st.strength1[0]);
        const char state = st.valueText.empty() ? '\0' : st.valueText[0];
        if (s0 < 0 || s1 < 0 || !vcdConvPortByte(state, s0, s1, false, split, &mainByte, &outByte)) {
            vcdConvError("illegal port_value");
            return -1;
        }
        if (split)
            st.outByte = outByte;
    }
    if (v.size == 1 && !v.group) {
        int rc = setNetBit(v.signal, mode, 0, mainByte);
        if (rc == 0 && split)
            rc = setNetBit(v.signal2, mode, 0, outByte);
        return rc;
    }
    if (v.group) {
        const int pos = groupBitPosition(v);
        int rc = setNetBit(v.signal, mode, pos, mainByte);
        if (rc == 0 && split)
            rc = setNetBit(v.signal2, mode, pos, outByte);
        return rc;
    }
    const std::string& text = st.valueText;
    const int size = v.size;
    const int len = static_cast<int>(text.size());
    if (!ports) {
        char scratch[2];
        for (int i = 0; i < len; ++i)
            if (vcdConvScalarCode(text[static_cast<size_t>(i)], scratch) < 0) {
                vcdConvError("illegal value");
                return -1;
            }
        const int fillByte = vcdConvScalarCode(fillOf(text.c_str()), scratch);
        for (int p = 0; p < size; ++p) {
            const int b = p < len ? vcdConvScalarCode(text[static_cast<size_t>(len - 1 - p)], scratch) : fillByte;
            int rc = setNetBit(v.signal, mode, p, static_cast<uint8_t>(b));
            if (rc == 0 && split)
                rc = setNetBit(v.signal2, mode, p, outByte);
            if (rc != 0)
                return rc;
        }
        return 0;
    }
    if (len != size || static_cast<int>(st.strength0.size()) != size || static_cast<int>(st.strength1.size()) != size) {
        vcdConvError("illegal value");
        return -1;
    }
    for (int i = 0; i < size; ++i) {
        const auto k = static_cast<size_t>(i);
        const int s0 = strengthDigit(st.strength0[k]);
        const int s1 = strengthDigit(st.strength1[k]);
        uint8_t m = 0, o = 0;
        if (s0 < 0 || s1 < 0 || !vcdConvPortByte(text[k], s0, s1, true, split, &m, &o)) {
            vcdConvError("illegal port_value");
            return -1;
        }
        const int p = size - 1 - i;
        int rc = setNetBit(v.signal, mode, p, m);
        if (rc == 0 && split)
            rc = setNetBit(v.signal2, mode, p, o);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Logs the current value into a variable and the aliases of other kinds chained to it.
void logValue(VcdConvState& st, VcdVar* first)
{
    for (VcdVar* v = first; v; v = v->next) {
        if (v->skip)
            return;
        if (!v->signal && v->kind != VK_EVENT)
            continue;  // a kind that has no signal: its changes are not logged
        const int mode = v->logged ? 0 : 1;
        int rc = 0;
        switch (v->kind) {
        case VK_EVENT:
            rc = v->logged ? zvxWrtTriggerEvent(v->signal) : zvxWrtLogValue(v->signal);
            break;
        case VK_INTEGER:
            if (v->group)
                rc = logIntegerElement(st, *v);
            else
                rc = logVector(st, *v, zvxWrtGetFirstValueMark(v->signal) ? 0 : 1);
            break;
        case VK_PARAMETER:
        case VK_REG:
        case VK_TIME:
            rc = logVector(st, *v, mode);
            break;
        case VK_REAL:
        case VK_WREAL:
            rc = logReal(st, *v, mode);
            break;
        default:
            rc = logNet(st, *v, mode);
            break;
        }
        if (rc < 0)
            return;  // a value error ends this log
        if (rc != 0) {
            v->skip = true;
            return;
        }
        v->logged = true;
    }
}

// Stops the value section because of a change that cannot be logged.
int valueFailure(VcdConvState& st, const char* text)
{
    vcdConvError(text);
    st.valueError = true;
    return 2;
}

}  // namespace

int vcdConvScalarCode(char c, char* text)
{
    int byte;
    char t;
    switch (c) {
    case '0': byte = 216; t = '0'; break;
    case '1': byte = 217; t = '1'; break;
    case 'z': case 'Z': byte = 2; t = 'Z'; break;
    case 'x': case 'X': case 'd': case 'D': case 'u': case 'U': case '-': byte = 219; t = 'X'; break;
    case 'h': case 'H': byte = 181; t = '1'; break;
    case 'l': case 'L': byte = 180; t = '0'; break;
    case 'w': case 'W': byte = 183; t = 'X'; break;
    default: return -1;
    }
    if (text) {
        text[0] = t;
        text[1] = '\0';
    }
    return byte;
}

int vcdConvBinaryToVector(const char* text, int n, uint32_t* words)
{
    if (n < 0)
        n = 0;
    const size_t pairs = static_cast<size_t>((n + 31) / 32);
    std::memset(words, 0, pairs * 2 * sizeof(uint32_t));
    if (!text)
        text = "";
    const size_t len = std::strlen(text);
    int bad = 0;
    const int fill = digitPlanes(static_cast<unsigned char>(fillOf(text)));
    const size_t inside = std::min(len, static_cast<size_t>(n));
    for (size_t i = 0; i < len - inside; ++i)
        if (digitPlanes(static_cast<unsigned char>(text[i])) < 0)
            ++bad;
    for (int bit = 0; bit < n; ++bit) {
        int planes;
        if (static_cast<size_t>(bit) < inside) {
            planes = digitPlanes(static_cast<unsigned char>(text[len - 1 - static_cast<size_t>(bit)]));
            if (planes < 0) {
                ++bad;
                planes = 0;
            }
        } else {
            planes = fill < 0 ? 0 : fill;
        }
        if (planes) {
            const uint32_t m = uint32_t{1} << (bit % 32);
            uint32_t* w = words + static_cast<size_t>(bit / 32) * 2;
            if (planes & 1)
                w[0] |= m;
            if (planes & 2)
                w[1] |= m;
        }
    }
    return bad;
}

bool vcdConvPortByte(char state, int s0, int s1, bool multiBit, bool split, uint8_t* mainOut, uint8_t* outOut)
{
    const uint8_t zero = netByte(kV0, s0, s0);
    const uint8_t one = netByte(kV1, s1, s1);
    const uint8_t unk = netByte(kVX, s0, s1);
    const uint8_t hiz = netByte(kVZ, s0, s1);
    const uint8_t off = netByte(kVZ, 0, 0);
    // Resolved by strength: the stronger side wins, equal strengths give X.
    const uint8_t resolved = s0 > s1 ? zero : s0 < s1 ? one : unk;
    uint8_t m;
    switch (state) {
    case '0': m = zero; break;
    case '1': m = one; break;
    case '?': m = unk; break;
    case 'A': case 'B': m = multiBit ? unk : resolved; break;
    case 'C': m = multiBit ? unk : (s0 > s1 ? zero : unk); break;
    case 'a': m = multiBit ? unk : (s0 > s1 ? zero : s0 < s1 ? netByte(kVX, s1, s1) : unk); break;
    case 'b': case 'c': m = multiBit ? unk : (s0 < s1 ? one : unk); break;
    case 'D': case 'd': case 'L': case 'l': m = zero; break;
    case 'U': case 'u': case 'H': case 'h': m = one; break;
    case 'N': case 'X': m = unk; break;
    case 'Z': case 'T': case 'F': case 'f': m = hiz; break;
    default: return false;
    }
    if (!split) {
        *mainOut = m;
        *outOut = 0;
        return true;
    }
    // Split ports: the strengths of A, B, C, a, b, c are those of the unsplit byte.
    const int ss0 = (m >> 5) & 7;
    const int ss1 = (m >> 2) & 7;
    auto with = [&](int value) { return netByte(value, ss0, ss1); };
    uint8_t in, out;
    switch (state) {
    case '0': in = out = zero; break;
    case '1': in = out = one; break;
    case '?': in = out = unk; break;
    case 'A': in = with(kV0); out = with(kV1); break;
    case 'B': in = with(kV1); out = with(kV0); break;
    case 'C': in = multiBit ? with(kVX) : m; out = with(kV0); break;
    case 'a': in = with(kV0); out = with(kVX); break;
    case 'b': in = with(kV1); out = with(kVX); break;
    case 'c': in = multiBit ? with(kVX) : m; out = with(kV1); break;
    case 'D': case 'd': in = zero; out = off; break;
    case 'U': case 'u': in = one; out = off; break;
    case 'N': in = unk; out = off; break;
    case 'Z': in = hiz; out = off; break;
    case 'L': case 'l': in = off; out = zero; break;
    case 'H': case 'h': in = off; out = one; break;
    case 'X': in = off; out = unk; break;
    case 'T': in = off; out = hiz; break;
    default: in = out = hiz; break;  // F, f
    }
    *mainOut = in;
    *outOut = out;
    return true;
}

int vcdConvOnTime(intptr_t high, intptr_t low)
{
    VcdConvState& st = vcdConvState();
    const uint64_t t = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    st.lastTime = static_cast<int64_t>(t);
    if (st.file)
        zvxTimeAdvance(st.file, st.lastTime, 0);
    return 0;
}

int vcdConvOnScalar(const char* code, int value)
{
    VcdConvState& st = vcdConvState();
    if (vcdrGetFileKind() != VR_FK_ORIGINAL)
        return valueFailure(st, "syntax error");
    VcdVar* first = lookup(st, code);
    if (!first)
        return valueFailure(st, "unknown VCD symbol found");
    if (!first->signal && !first->next && first->kind != VK_EVENT)
        return 0;  // a kind without a signal: nothing to log
    char text[2];
    const int byte = vcdConvScalarCode(static_cast<char>(value), text);
    if (byte < 0)
        return valueFailure(st, "illegal value");
    st.mainByte = static_cast<uint8_t>(byte);
    st.valueText.assign(text);
    st.portChange = false;
    logValue(st, first);
    return 0;
}

int vcdConvOnVector(const char* code, const char* value)
{
    VcdConvState& st = vcdConvState();
    if (vcdrGetFileKind() != VR_FK_ORIGINAL)
        return valueFailure(st, "syntax error");
    st.valueText.assign(value && *value ? value + 1 : "");
    VcdVar* first = lookup(st, code);
    if (!first)
        return valueFailure(st, "unknown VCD symbol found");
    if (!first->signal && !first->next && first->kind != VK_EVENT)
        return 0;
    st.portChange = false;
    if (first->size == 1 && !realKind(first->kind)) {
        char text[2];
        const char c = st.valueText.empty() ? '\0' : st.valueText[0];
        const int byte = vcdConvScalarCode(c, text);
        if (byte < 0)
            return valueFailure(st, "illegal value");
        st.mainByte = static_cast<uint8_t>(byte);
        st.valueText.assign(text);
    }
    logValue(st, first);
    return 0;
}

int vcdConvOnPort(const char* code, const char* value, const char* s0, const char* s1)
{
    VcdConvState& st = vcdConvState();
    const char* text = value && *value ? value + 1 : "";
    if (!s0)
        s0 = "";
    if (!s1)
        s1 = "";
    const size_t n = std::strlen(text);
    if (n != std::strlen(s0) || n != std::strlen(s1))
        return valueFailure(st, "illegal value");
    st.valueText.assign(text);
    st.strength0.assign(s0);
    st.strength1.assign(s1);
    st.portChange = true;
    const size_t start = lookupIndex(st, code);
    for (size_t i = start; i < st.table.size() && st.table[i]->code == st.table[start]->code; ++i)
        logValue(st, st.table[i]);
    return 0;
}
