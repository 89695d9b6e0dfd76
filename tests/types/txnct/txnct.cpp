// txnct: drives the transaction containers from standard input, one command a line, and
// prints one line per command ("ok", a value, or "error TEXT"). Test program only.
//
//   bp new int32|uint32|uint64|string    bp ins K...   bp del K...   bp find K
//   bp keys   bp rkeys   bp leaves   bp depth   bp cap
//   win new   win ins K   win keys      seg new   seg ins K   seg segs
//   small new   small ins K
//   trb new   trb ins K...   trb del K...   trb keys   trb rkeys   trb check
//   wild V    ht new   ht add N   ht rel H   ht get H
//   ident LANG TEXT    reg new   reg intern NAME
#include "base/bptree.h"
#include "base/trb.h"
#include "types/assoc.h"
#include "types/tr_common.h"
#include "types/zvx_alloc.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns each input line into calls on one of the containers in State and returns the answer as
// text, errors included, so a bad command does not stop the run. run splits the line into words
// and picks a handler by the first, and the handler then picks the operation by the second. "new"
// drops the old container and makes another, and the other container operations answer with an
// error until it has been used. Numbers are parsed and range-checked before they reach a
// container. State lives as long as main, so each command builds on the ones before it.
bool parse_i64(const std::string& s, int64_t* out)
{
    if (s.empty())
        return false;
    // The conversion sets errno on failure but does not clear it on success, so an old value would
    // look like an error.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x10 is 16 and 010 is 8.
    long long v = std::strtoll(s.c_str(), &end, 0);
    // Refuses numbers that do not fit and text left over after the digits, as in 12x.
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

// A minus sign is refused first, because strtoull would accept -1 and return the largest 64-bit
// value.
bool parse_u64(const std::string& s, uint64_t* out)
{
    if (s.empty() || s[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? " " : "") + v[i];
    return s;
}

// Orders 64-bit keys for the tree. The copies avoid any need for alignment, and comparing instead
// of subtracting cannot overflow. An item must begin with its eight key bytes.
int cmp_i64(const void* key, const void* item)
{
    int64_t a, b;
    std::memcpy(&a, key, 8);
    std::memcpy(&b, item, 8);
    return a < b ? -1 : a > b;
}

// Holds at most one container of each sort. The descriptors are members because the containers are
// created from their addresses, so they have to stay in place as long as the containers do.
// bp_type says how the keys of the current tree are laid out and must change only when the tree
// does.
struct State {
    enum KeyType { I32, U32, U64, STR } bp_type = I32;
    bptree_desc bp_desc{};
    bptree* bp = nullptr;
    bptree_desc win_desc{}, seg_desc{}, small_desc{};
    bpwindow* win = nullptr;
    bpsegarray* seg = nullptr;
    bpsmall* small = nullptr;
    TRBtree* trb = nullptr;
    TrHandleTable* ht = nullptr;
    // The last data number stored in the handle table. Counting up makes each add store a
    // different value, so a lookup shows which add filled a slot.
    intptr_t ht_serial = 0;
    TrRegistry* reg = nullptr;

    ~State()
    {
        drop_bp();
        drop_win();
        drop_seg();
        drop_small();
        TRBdestroy(trb);
        tr_handle_table_destroy(ht, nullptr);
        drop_reg();
    }
    void drop_bp()
    {
        if (!bp)
            return;
        // The tree goes before the descriptor it was created from. Setting the pointer to null
        // then makes later commands report a missing tree.
        bptree_destroy(bp);
        bptree_desc_release(&bp_desc);
        bp = nullptr;
    }
    void drop_win()
    {
        if (win)
            bpwindow_destroy(win);
        // Released even when there is no window, so the release must accept a descriptor that is
        // still all zero.
        bptree_desc_release(&win_desc);
        win = nullptr;
    }
    void drop_seg()
    {
        if (seg)
            bpsegarray_destroy(seg);
        bptree_desc_release(&seg_desc);
        seg = nullptr;
    }
    void drop_small()
    {
        if (small)
            bpsmall_destroy(small);
        bptree_desc_release(&small_desc);
        small = nullptr;
    }
    void drop_reg()
    {
        if (!reg)
            return;
        // Clearing empties the registry but leaves its block, so both calls are needed, in this
        // order.
        tr_registry_clear(reg);
        zvxFree(reg);
        reg = nullptr;
    }

    // A key of the tree's type in `buf`; false when the text is not one.
    bool bp_key(const std::string& text, uint8_t* buf, const void** key, int32_t* len)
    {
        int64_t i;
        uint64_t u;
        switch (bp_type) {
        case I32:
            // Checked before the cast, because 2147483648 would otherwise become a different,
            // negative key.
            if (!parse_i64(text, &i) || i < INT32_MIN || i > INT32_MAX)
                return false;
            {
                auto v = static_cast<int32_t>(i);
                std::memcpy(buf, &v, 4);
            }
            *key = buf;
            *len = 4;
            return true;
        case U32:
            if (!parse_u64(text, &u) || u > UINT32_MAX)
                return false;
            {
                auto v = static_cast<uint32_t>(u);
                std::memcpy(buf, &v, 4);
            }
            *key = buf;
            *len = 4;
            return true;
        case U64:
            if (!parse_u64(text, &u))
                return false;
            std::memcpy(buf, &u, 8);
            *key = buf;
            *len = 8;
            return true;
        // The key points into the text itself, not into buf, so it is usable only while that text
        // lives. The length counts the closing zero byte: "abc" gives 4.
        case STR:
            *key = text.c_str();
            *len = static_cast<int32_t>(text.size() + 1);
            return true;
        }
        return false;
    }

    // The reverse of bp_key: reads as many bytes as the tree's key type has and writes them in
    // decimal, or returns the string as it is.
    std::string bp_key_text(const void* key) const
    {
        switch (bp_type) {
        case I32: {
            int32_t v;
            std::memcpy(&v, key, 4);
            return std::to_string(v);
        }
        case U32: {
            uint32_t v;
            std::memcpy(&v, key, 4);
            return std::to_string(v);
        }
        case U64: {
            uint64_t v;
            std::memcpy(&v, key, 8);
            return std::to_string(v);
        }
        case STR: return static_cast<const char*>(key);
        }
        return "";
    }

    std::string bp_cmd(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return "error missing bp operation";
        const std::string& op = w[1];
        if (op == "new") {
            if (w.size() != 3)
                return "error bp new needs a key type";
            // The old tree goes before the type name is looked at, so an unknown type leaves no
            // tree at all. Keeping it while bp_type changed would make its keys be read with the
            // wrong width.
            drop_bp();
            if (w[2] == "int32") {
                bp_type = I32;
                bptree_desc_int32(&bp_desc, 8, nullptr, nullptr, nullptr);
            } else if (w[2] == "uint32") {
                bp_type = U32;
                bptree_desc_uint32(&bp_desc, 8, nullptr, nullptr, nullptr);
            } else if (w[2] == "uint64") {
                bp_type = U64;
                bptree_desc_uint64(&bp_desc, 8, nullptr, nullptr, nullptr);
            } else if (w[2] == "string") {
                bp_type = STR;
                bptree_desc_string(&bp_desc, 8, nullptr, nullptr, nullptr);
            } else {
                return "error unknown key type " + w[2];
            }
            bp = bptree_create(&bp_desc);
            return "ok";
        }
        if (!bp)
            return "error no tree";
        // Room for the widest number key, eight bytes. It holds one key at a time.
        uint8_t buf[8];
        const void* key;
        int32_t len;
        if (op == "ins" || op == "del") {
            if (w.size() < 3)
                return "error missing key";
            std::vector<std::string> out;
            // Checks every key before the first change, so "bp ins 1 2 x" on a number tree inserts
            // nothing. The second loop converts again because buf keeps only the last key.
            for (size_t i = 2; i < w.size(); ++i)
                if (!bp_key(w[i], buf, &key, &len))
                    return "error bad key " + w[i];
            for (size_t i = 2; i < w.size(); ++i) {
                bp_key(w[i], buf, &key, &len);
                if (op == "ins") {
                    void* e = nullptr;
                    // Each key adds one result, in input order, so a caller can match answers to
                    // keys.
                    out.push_back(std::to_string(bptree_insert(bp, key, len, &e, 0)));
                } else {
                    out.push_back(std::to_string(bptree_remove(bp, key)));
                }
            }
            return join(out);
        }
        if (op == "find") {
            if (w.size() != 3 || !bp_key(w[2], buf, &key, &len))
                return "error bad key";
            return std::to_string(bptree_find(bp, key, nullptr));
        }
        if (op == "keys" || op == "rkeys") {
            std::vector<std::string> out;
            bptree_cursor c;
            bool up = op == "keys";
            // One loop serves both directions: it starts at the first or last key and steps
            // forward or back until a step returns 0.
            for (int ok = up ? bptree_first(bp, &c) : bptree_last(bp, &c); ok;
                 ok = up ? bptree_next(bp, &c) : bptree_prev(bp, &c))
                out.push_back(bp_key_text(bptree_cursor_key(bp, &c, nullptr)));
            return join(out);
        }
        if (op == "leaves") {
            std::vector<std::string> out;
            // Goes down the first child at each level to reach the leftmost leaf, then follows the
            // leaf chain and prints the number of keys in each. Two leaves with 4 and 5 keys give
            // "4 5".
            bptree_node* n = bp->root;
            while (!n->leaf)
                n = static_cast<bptree_node*>(n->child[0]);
            for (; n; n = n->next)
                out.push_back(std::to_string(n->count));
            return join(out);
        }
        if (op == "depth")
            return std::to_string(bp->depth);
        // Answers only while the root is itself a leaf. Once the tree has grown a level this is an
        // error.
        if (op == "cap")
            return bp->root->leaf ? std::to_string(bp->root->capacity) : "error root is not a leaf";
        return "error unknown bp operation " + op;
    }

    std::string win_cmd(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return "error missing win operation";
        if (w[1] == "new") {
            drop_win();
            bptree_desc_int32(&win_desc, 8, nullptr, nullptr, nullptr);
            win = bpwindow_create(&win_desc);
            return "ok";
        }
        if (!win)
            return "error no window array";
        if (w[1] == "ins") {
            int64_t k;
            // The insert takes a 32-bit key, so the range is checked before the cast can cut the
            // number short.
            if (w.size() != 3 || !parse_i64(w[2], &k) || k < INT32_MIN || k > INT32_MAX)
                return "error bad key";
            // Passes the address of the pointer, which lets the insert change the array held in
            // State. No copy of win should be kept across this call.
            return std::to_string(bpwindow_insert(&win, static_cast<int32_t>(k), nullptr));
        }
        if (w[1] == "keys") {
            std::vector<std::string> out;
            bptree_cursor c;
            for (int ok = bpwindow_first(win, &c); ok; ok = bpwindow_next(win, &c))
                out.push_back(std::to_string(*bpwindow_cursor_key(win, &c)));
            return join(out);
        }
        return "error unknown win operation " + w[1];
    }

    std::string seg_cmd(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return "error missing seg operation";
        if (w[1] == "new") {
            drop_seg();
            // Indexes are unsigned 64-bit, so the insert below reads them with parse_u64 and a
            // negative one is refused.
            bptree_desc_uint64(&seg_desc, 8, nullptr, nullptr, nullptr);
            seg = bpsegarray_create(&seg_desc);
            return "ok";
        }
        if (!seg)
            return "error no segmented array";
        if (w[1] == "ins") {
            uint64_t k;
            if (w.size() != 3 || !parse_u64(w[2], &k))
                return "error bad index";
            return std::to_string(bpsegarray_insert(seg, k, nullptr));
        }
        if (w[1] == "segs") {
            std::vector<std::string> out;
            // Each segment is printed as its base and its count: three entries from 10 on give
            // "10+3".
            for (int p = 0; p < seg->nsegs; ++p)
                out.push_back(std::to_string(seg->segs[p]->base) + "+" + std::to_string(seg->segs[p]->count));
            return join(out);
        }
        return "error unknown seg operation " + w[1];
    }

    std::string small_cmd(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return "error missing small operation";
        if (w[1] == "new") {
            drop_small();
            bptree_desc_int32(&small_desc, 8, nullptr, nullptr, nullptr);
            small = bpsmall_create(&small_desc);
            return "ok";
        }
        if (!small)
            return "error no small list";
        if (w[1] == "ins") {
            int64_t k;
            if (w.size() != 3 || !parse_i64(w[2], &k) || k < INT32_MIN || k > INT32_MAX)
                return "error bad key";
            // The insert takes the key by address with its length, so the number is first narrowed
            // to a 4-byte variable.
            auto v = static_cast<int32_t>(k);
            return std::to_string(bpsmall_insert(small, &v, 4, nullptr));
        }
        return "error unknown small operation " + w[1];
    }

    std::string trb_cmd(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return "error missing trb operation";
        const std::string& op = w[1];
        if (op == "new") {
            // The pointer may still be null here, on the first "new", as it may in the destructor.
            TRBdestroy(trb);
            trb = TRBcreate(cmp_i64, nullptr, nullptr);
            return "ok";
        }
        if (!trb)
            return "error no tree";
        if (op == "ins" || op == "del") {
            if (w.size() < 3)
                return "error missing key";
            // All words are parsed before the tree is touched, so one bad key leaves it unchanged.
            std::vector<int64_t> keys;
            for (size_t i = 2; i < w.size(); ++i) {
                int64_t k;
                if (!parse_i64(w[i], &k))
                    return "error bad key " + w[i];
                keys.push_back(k);
            }
            std::vector<std::string> out;
            for (int64_t k : keys) {
                if (op == "ins") {
                    // Returns room inside the new node, which the caller has to fill before the
                    // next tree call, since the comparison reads the key from there. Null means
                    // that nothing was added and is printed as "dup".
                    void* slot = TRBinsertInline(trb, &k, sizeof k);
                    if (slot)
                        std::memcpy(slot, &k, sizeof k);
                    out.push_back(slot ? "new" : "dup");
                } else {
                    out.push_back(TRBdelete(trb, &k) ? "ok" : "none");
                }
            }
            return join(out);
        }
        if (op == "keys" || op == "rkeys") {
            std::vector<std::string> out;
            TRBiter it;
            if (op == "keys") {
                TRBiterInit(&it, trb);
                // The iterator returns a pointer to the stored item and null at the end, so the
                // loop needs no separate test.
                while (void* p = TRBiterNext(&it))
                    out.push_back(std::to_string(*static_cast<int64_t*>(p)));
            } else {
                TRBrevIterInit(&it, trb);
                while (void* p = TRBrevIterNext(&it))
                    out.push_back(std::to_string(*static_cast<int64_t*>(p)));
            }
            return join(out);
        }
        if (op == "check")
            return std::to_string(TRBcheck(trb) ? 1 : 0);
        return "error unknown trb operation " + op;
    }

    std::string ht_cmd(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return "error missing ht operation";
        if (w[1] == "new") {
            tr_handle_table_destroy(ht, nullptr);
            ht = tr_handle_table_create(nullptr, nullptr);
            // Numbering starts again with the new table, so its first add stores 1 whatever the
            // earlier table held.
            ht_serial = 0;
            return ht ? "ok" : "error out of memory";
        }
        if (!ht)
            return "error no handle table";
        int64_t n;
        // The operations below each take exactly one number, so it is read here once. An unknown
        // operation without a number is therefore reported as a bad number.
        if (w.size() != 3 || !parse_i64(w[2], &n))
            return "error bad number";
        if (w[1] == "add") {
            if (n < 1 || n > 100000000)
                return "error bad count";
            int32_t h = 0;
            // Adds n entries and prints only the last handle: on a new table "ht add 3" stores 1,
            // 2 and 3 and prints 3.
            for (int64_t i = 0; i < n; ++i)
                h = tr_handle_table_add(ht, reinterpret_cast<void*>(++ht_serial), 0, nullptr, nullptr);
            return std::to_string(h);
        }
        // Only the cast needs this check. Zero and negative handles pass and are left for the
        // table to refuse.
        if (n < INT32_MIN || n > INT32_MAX)
            return "error bad handle";
        if (w[1] == "rel") {
            tr_handle_table_release(ht, static_cast<int32_t>(n), nullptr, nullptr);
            return "ok";
        }
        if (w[1] == "get") {
            void* d = tr_handle_table_get(ht, static_cast<int32_t>(n));
            // Prints the stored number, not the handle. The two agree on a new table, but a reused
            // handle shows the higher number of its later add.
            return d ? std::to_string(reinterpret_cast<intptr_t>(d)) : "NULL";
        }
        return "error unknown ht operation " + w[1];
    }

    std::string reg_cmd(const std::vector<std::string>& w, const std::string& line)
    {
        if (w.size() < 2)
            return "error missing reg operation";
        if (w[1] == "new") {
            drop_reg();
            reg = tr_registry_create(nullptr, nullptr, nullptr, nullptr);
            return reg ? "ok" : "error out of memory";
        }
        if (!reg)
            return "error no registry";
        if (w[1] == "intern") {
            // The name is cut from the raw line, so blanks inside it are kept, as in "a b". Adding
            // 7 skips the six letters and one blank. For "reg intern" alone that is 11, past the
            // length of 10, and the name is empty.
            size_t at = line.find("intern");
            std::string name = at + 7 <= line.size() ? line.substr(at + 7) : "";
            if (name.empty())
                return "error missing name";
            int created = 0;
            TrRegistryEntry* e = tr_registry_intern(reg, name.c_str(), 1, &created);
            if (!e)
                return "error ids exhausted";
            // The number comes with a word that tells a name just stored from one already there.
            return std::to_string(e->id) + (created ? " created" : " found");
        }
        return "error unknown reg operation " + w[1];
    }

    std::string run(const std::string& line)
    {
        std::istringstream in(line);
        std::vector<std::string> w;
        // Splits at blanks and drops them, so a handler that needs the exact text has to go back
        // to the line.
        for (std::string t; in >> t;)
            w.push_back(t);
        if (w.empty())
            return "error empty command";
        const std::string& c = w[0];
        if (c == "bp")
            return bp_cmd(w);
        if (c == "win")
            return win_cmd(w);
        if (c == "seg")
            return seg_cmd(w);
        if (c == "small")
            return small_cmd(w);
        if (c == "trb")
            return trb_cmd(w);
        if (c == "ht")
            return ht_cmd(w);
        // Gets the line as well, because the words no longer show how many blanks a name contains.
        if (c == "reg")
            return reg_cmd(w, line);
        if (c == "wild") {
            uint64_t v;
            int64_t s;
            if (w.size() != 2)
                return "error wild needs one value";
            // The unsigned reading comes first, so the whole 64-bit range is accepted. A negative
            // number fails it, is read as signed and keeps its bits: -1 becomes
            // 18446744073709551615.
            if (!parse_u64(w[1], &v)) {
                if (!parse_i64(w[1], &s))
                    return "error bad value";
                v = static_cast<uint64_t>(s);
            }
            const uint32_t* r = assocWildKey(v);
            return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]);
        }
        if (c == "ident") {
            int64_t lang;
            if (w.size() < 2 || !parse_i64(w[1], &lang))
                return "error bad language";
            // TEXT is the rest of the line after one blank, blanks kept.
            size_t at = line.find(w[1]) + w[1].size();
            // In "ident 2 a b" the language ends at position 7, where the blank is, so the text
            // starts at 8 and is "a b". With nothing after the language the text is empty, which
            // the check still gets to judge.
            std::string text = at < line.size() ? line.substr(at + 1) : "";
            return std::to_string(tr_is_identifier(static_cast<int>(lang), text.c_str()));
        }
        return "error unknown command " + c;
    }
};

}  // namespace

int main()
{
    State st;
    std::string line;
    while (std::getline(std::cin, line)) {
        // Lines from a file with CR LF endings keep the CR, which would otherwise become part of a
        // name or identifier cut from the raw line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // One answer for each line, an empty one included, so output and input can be matched line
        // by line.
        std::cout << st.run(line) << '\n';
    }
    std::cout.flush();
    // A failed write leaves the stream in an error state and the program returns 1. Command errors
    // do not affect the exit status.
    return std::cout ? 0 : 1;
}
