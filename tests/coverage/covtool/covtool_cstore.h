// covtool's coverstore commands.
#pragma once

/// File name of the table of contents that "covtool coverstore" writes into its directory.
const char* covtoolTocName();

/// covtool coverstore DIR N [--seed S] [--other-design] [--bits] [--full DIR2]: the table
/// of contents of the sample design and N data files t0.data ... (hits varied by the
/// seed; --bits keeps one bit per count; --full also writes the same runs as full
/// databases t0.ucdb ... into DIR2). 0, 1 failure (reported), 2 usage.
int covtoolCoverstore(int argc, char** argv);

/// covtool testset FILE BITS: the test-set calculator over FILE for the tests whose
/// characters of BITS are '1'; one line "type total covered" per coverage type.
int covtoolTestset(int argc, char** argv);

/// covtool csmerge OUT NAME [-ignoredusig] [-mergedesigndiffs]: merges the data files of a
/// coverstore (NAME a directory: all its ".data" files; DIR:N1,N2: those) against its
/// table of contents; OUT an ordinary database, or a data file when it ends in
/// "merged.mdata". 0, 1 failure (reported), 2 usage.
int covtoolCsmerge(int argc, char** argv);
