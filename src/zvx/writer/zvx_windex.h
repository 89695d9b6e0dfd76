// Indexing of a writer file: the write scan of buffered events, checkpoints with their
// adaptive spacing, summary strobes and intervals, the snapshot, the writer's statistics
// reports and live-update flushing.
//
// zvxIndexInstall() fills the writer's seam tables (write scan, bit sets, full buffers
// of indexed channels, registration of new signals, live update, close report); the
// public zvxWrtFileCreate calls it, so files made with the indexing flag carry archives,
// checkpoints and (with the summary flag) three summary levels.
#pragma once

#include <cstdint>

#include "zvx/writer/zvx_wfile.h"

/// Installs indexing into the writer's seams (idempotent).
void zvxIndexInstall();
/// Removes it again (tests).
void zvxIndexUninstall();

// --- write scan ---
/// Scans [start, end) of a data channel's buffer: -1 when all was scanned or an end
/// record (26) or a code above 112 ended it; in one-step mode (1) the offset of the
/// first time record, where the scan stopped; 0 for an empty buffer.
int zvxWrtScan(ZvxWrtChannel* ch, const unsigned char* start, const unsigned char* end, int mode);
/// The channel's first time: restarts its checkpoint counts and summary accounting.
void handleStartTime(ZvxWrtChannel* ch);

// --- summaries ---
int zvxiSummaryStrobeChannel(ZvxWrtChannel* summary);
int zvxiSummaryClear(ZvxWrtChannel* summary);
int zvxiArchMeasureStrobe(ZvxWrtChannel* summary);
void strobe_eob(ZvxWrtChannel* ch);
void zvxiSummaryNextTime(ZvxWrtChannel* summary);
double zvxiChannelSizeInBuffers(ZvxWrtChannel* ch);

// --- checkpoints ---
/// The first Bn of a channel (also sets its threshold and restarts its counts).
int estimate_inital_buffer_count(ZvxWrtChannel* ch);
/// Takes a checkpoint of a receiver channel.
void log_ckpt(ZvxWrtChannel* ch);
/// Token 33 for a summary channel, then the index channel is synced.
void log_scsf(ZvxWrtChannel* summary);
/// Receiver: a full buffer of an indexed data channel (scan, checkpoint split, write).
void zvxrIndexedFullBuffer(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int64_t time,
                           uint32_t delta);

// --- statistics and live update ---
void zvxiPrintBufferStats(ZvxWrtFile* sender);
void zvxrPrintStats(ZvxWrtFile* receiver);
/// Receiver live-update hooks 100, 101, 102.
void zvxrLiveUpdateHook(ZvxWrtFile* receiver, int code);
void zvxiLiveUpdateOff(ZvxWrtFile* sender);
void zvxiLiveUpdateTime(ZvxWrtFile* sender, ZvxWrtChannel* ch);
void zvxiLiveUpdateCheck(ZvxWrtFile* sender);
/// The parcel-rate sampler (after each block written).
void zvxrSampleParcelRate(ZvxWrtFile* receiver);
/// The file's data size in bytes.
int64_t zvxiFileDataSize(ZvxWrtFile* sender);
/// The clock of the writer (seconds); tests replace it (NULL restores the real one).
void zvxiSetClock(double (*clock)());
