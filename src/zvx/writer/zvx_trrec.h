// The small records that transaction recording writes into a writer file's transaction
// channel (made on first use): a transaction's location (token 54: two time records,
// the first carrying the serial number and the fiber key), a stream property (token 55:
// three texts) and a name-to-id pair (token 60: a text and a 32-bit id). Numbers are
// big-endian; texts carry the usual length prefix.
//
// Each call returns 0, or 1 when the file has no transaction channel and none could be
// made (nothing is written then). Writer no-op levels 1 and 2 write nothing and return 0.
#pragma once

#include <cstdint>

struct ZvxWrtFile;
struct ZvxWrtChannel;

/// Token 54 into the file's transaction channel.
int zvxiPutTimeRange(ZvxWrtFile* file, int64_t time1, int32_t delta1, int64_t time2, int32_t delta2);
/// Token 55 into the transaction channel of the channel's file.
int zvxiTrPutStreamProperty(ZvxWrtChannel* channel, const char* path, const char* text1, const char* text2);
/// Token 60 into the transaction channel of the channel's file.
int zvxiTrPutNameId(ZvxWrtChannel* channel, const char* name, int32_t id);
