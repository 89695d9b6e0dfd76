// Memory reports: sizes in readable units, the operating-system block statistics,
// the primary implementation's per-pool lines and the usage report of all pools.
// Each text lives in a process-wide buffer and stays valid until the next call of the
// same report.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/pool.h"

/// "%10.2f %s" of n bytes (or kilobytes when inKb is non-zero) with the unit "B ",
/// "Kb", "Mb" or "Gb".
const char* PoolFormatSize(uint64_t n, int inKb);
/// The mem_block statistics; an empty text when the block layer holds no stretch.
void PoolBlockReport(const char** text);
/// The block statistics, the three totals and every pool's report, in list order.
void PoolUsageReport(int level, const char** text);
/// "Pool implementation is %s,%s overridden\n".
const char* PoolImplementationText();
/// Writes the information block of the "gbe pool" (created when needed) to out.
void PoolGbeInfo(FILE* out);
