// Indexing of a writer file: the write scan of buffered events, checkpoints with their
// adaptive spacing, summary strobes and intervals, the snapshot, the writer's statistics
// reports and live-update flushing.
//
// zvxIndexInstall() switches indexing on for the process: from then on the file layer
// and the writer calls make the calls below (the write scan, bit sets, full buffers of
// indexed channels, registration of new signals, live update, the close report and
// release). The public zvxWrtFileCreate switches it on for a file made with the indexing
// flag, so such files carry archives, checkpoints and (with the summary flag) three
// summary levels. While it is off, channels are made without ZVXC_INDEXED.
#pragma once

#include <cstdint>

#include "zvx/writer/zvx_wfile.h"

/// Switches indexing on (idempotent).
void zvxIndexInstall();
/// Switches it off again (tests).
void zvxIndexUninstall();
/// Whether indexing is on.
bool zvxIndexOn();

/// The pending set of a new data or summary channel, and its release.
void* zvxiIndexBitSetNew();
void zvxiIndexBitSetFree(void* set);
/// At close, before the closed marker: the statistics reports of a sender file.
void zvxiIndexCloseReport(ZvxWrtFile* sender);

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

// --- snapshot and forced checkpoint ---
/// Receiver: restarts the file's data at the current state. Every parcel but those of
/// the TOC and the context channel is dropped, the context chain is packed behind the
/// header and the file cut after it; every data and started summary channel opens a new
/// chain with a checkpoint, message channels with an initial checkpoint.
void zvxrSnapshot(ZvxWrtFile* receiver);
/// Sender: writes each data and message channel's time, flushes everything, resets the
/// sender channels (TOC excepted), runs zvxrSnapshot and commits the file.
void zvxiSnapshot(ZvxWrtFile* sender);
/// Sends a sender channel's buffer as a full buffer (nothing for a receiver channel),
/// takes a checkpoint of the receiver channel and copies its record to out (when given;
/// its next link is the writer's own). 0, or -1 for a channel without a receiver half.
int zvxiForceCheckpoint(ZvxWrtChannel* ch, ZvxWrtCheckpt* out);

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
