// Initialisers of the origin record: each clears all words first, so two records built
// by the same call with the same values are equal word for word.
#include "msg/msg_origin.h"

#include <cstring>

// Fills and reads the small word array that says where a report came from. Word 0 holds the kind
// and values start at word 2, so word 1 stays zero. The other initialisers call this one first,
// since its clearing would wipe values stored earlier.
MsgOrigin* msgOriginInit(MsgOrigin* origin, int kind)
{
    std::memset(origin, 0, sizeof *origin);
    origin->words[0] = kind;
    return origin;
}

MsgOrigin* msgOriginInit1(MsgOrigin* origin, int kind, intptr_t value)
{
    msgOriginInit(origin, kind);
    origin->words[2] = value;
    return origin;
}

MsgOrigin* msgOriginInit2(MsgOrigin* origin, int kind, intptr_t value1, intptr_t value2)
{
    msgOriginInit(origin, kind);
    origin->words[2] = value1;
    origin->words[3] = value2;
    return origin;
}

// Callers must remember the order of the values, as they are stored by position in words 2 to 6.
MsgOrigin* msgOriginInit5(MsgOrigin* origin, int kind, intptr_t value1, intptr_t value2, intptr_t value3,
                          intptr_t value4, intptr_t value5)
{
    msgOriginInit(origin, kind);
    origin->words[2] = value1;
    origin->words[3] = value2;
    origin->words[4] = value3;
    origin->words[5] = value4;
    origin->words[6] = value5;
    return origin;
}

MsgOrigin* msgOriginInitStream(MsgOrigin* origin, FILE* stream)
{
    msgOriginInit(origin, MSG_ORIGIN_STREAM);
    origin->words[2] = reinterpret_cast<intptr_t>(stream);
    return origin;
}

int msgOriginKind(const MsgOrigin* origin)
{
    return static_cast<int>(static_cast<int32_t>(origin->words[0]));
}

// The kind is checked first, because in other origins word 2 holds a plain value that must not be
// used as a stream pointer.
FILE* msgOriginStream(const MsgOrigin* origin)
{
    if (msgOriginKind(origin) != MSG_ORIGIN_STREAM)
        return nullptr;
    return reinterpret_cast<FILE*>(origin->words[2]);
}
