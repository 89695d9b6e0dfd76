// Opening, reading and writing descriptors, with the retries every caller needs.
//
// A read or write may be cut short (a pipe, a signal, a full disk) or interrupted before
// it moves a byte (EINTR); the *_full and *_all calls loop until the whole count has
// moved, the *_some calls make one transfer and retry only an interruption. Calls return
// what is documented, or -1 with errno set, and can be made to fail, or move fewer bytes,
// on demand through platform/fault.h. Every descriptor opened here is close-on-exec.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

/// The standard descriptors.
inline constexpr int PLAT_STDIN_FD = 0;
inline constexpr int PLAT_STDOUT_FD = 1;
inline constexpr int PLAT_STDERR_FD = 2;

/// How plat_open opens a path; combine with |.
inline constexpr unsigned PLAT_OPEN_READ = 0x1;         // for reading
inline constexpr unsigned PLAT_OPEN_WRITE = 0x2;        // for writing (both: read-write)
inline constexpr unsigned PLAT_OPEN_RDWR = 0x3;         // for reading and writing
inline constexpr unsigned PLAT_OPEN_CREATE = 0x4;       // create a missing file with mode
inline constexpr unsigned PLAT_OPEN_EXCL = 0x8;         // with CREATE: EEXIST when it exists
inline constexpr unsigned PLAT_OPEN_TRUNC = 0x10;       // cut an existing file to length 0
inline constexpr unsigned PLAT_OPEN_APPEND = 0x20;      // every write at the end
inline constexpr unsigned PLAT_OPEN_NOFOLLOW = 0x40;    // ELOOP when the last name is a link
inline constexpr unsigned PLAT_OPEN_NONBLOCK = 0x80;    // never wait (a FIFO without a writer)
inline constexpr unsigned PLAT_OPEN_DIRECTORY = 0x100;  // ENOTDIR unless it is a directory

/// Opens path as flags say, creating it with mode (before the umask); the descriptor, or
/// -1 (EINVAL when flags ask neither to read nor to write). PlatOp::open.
int plat_open(const char* path, unsigned flags, unsigned mode = 0666);

/// Opens an existing path for reading; the descriptor or -1. PlatOp::open.
int plat_open_read(const char* path);

/// Opens an existing path for reading and writing; the descriptor or -1. PlatOp::open.
int plat_open_rdwr(const char* path);

/// The PLAT_OPEN_* flags of a system open-flags word (the O_* values a caller was given
/// from outside); the bits without an equivalent are dropped.
unsigned plat_open_flags_from_os(int os_flags);

/// The system open-flags word (O_* values, close-on-exec included) of PLAT_OPEN_* flags,
/// for an interface that takes one; -1 when flags ask neither to read nor to write.
int plat_open_flags_to_os(unsigned flags);

/// One read of up to n bytes, retried while interrupted; the count (0 at the end of the
/// file) or -1. PlatOp::read.
int64_t plat_read_some(int fd, void* buf, size_t n);

/// Reads until n bytes have come or the file ends; the count (below n only at the end of
/// the file) or -1 when a read fails, with *done (when given) the bytes read before it.
/// PlatOp::read for each system read.
int64_t plat_read_full(int fd, void* buf, size_t n, size_t* done = nullptr);

/// plat_read_some at offset, leaving the position alone; the count or -1. PlatOp::read.
int64_t plat_pread_some(int fd, void* buf, size_t n, int64_t offset);

/// plat_read_full at offset, leaving the position alone; the count or -1 with *done set.
int64_t plat_pread_full(int fd, void* buf, size_t n, int64_t offset, size_t* done = nullptr);

/// One write of up to n bytes, retried while interrupted; the count stored (0 when the
/// write stored nothing) or -1. PlatOp::write.
int64_t plat_write_some(int fd, const void* buf, size_t n);

/// Writes all n bytes, going on after short writes; 0, or -1 with errno from the failed
/// write, or errno stall_errno when a write stored nothing (it would loop for ever), and
/// *done (when given) the bytes stored before it. PlatOp::write for each system write.
int plat_write_all(int fd, const void* buf, size_t n, size_t* done = nullptr, int stall_errno = EIO);

/// plat_write_some at offset, leaving the position alone; the count or -1. PlatOp::write.
int64_t plat_pwrite_some(int fd, const void* buf, size_t n, int64_t offset);

/// plat_write_all at offset, leaving the position alone; 0 or -1 as plat_write_all.
int plat_pwrite_all(int fd, const void* buf, size_t n, int64_t offset, size_t* done = nullptr,
                    int stall_errno = EIO);

/// Flushes the file's data (and the metadata needed to read it back) to the device; 0 or
/// -1. PlatOp::sync.
int plat_fdatasync(int fd);

/// Starts writing the file's changed pages in [offset, offset + length) to the device and
/// returns without waiting for them: a later flush then has less left to wait for. A hint
/// that makes nothing durable; 0, or -1 (errno set) where the system refuses it.
int plat_start_writeback(int fd, int64_t offset, int64_t length);

/// Sets the permission bits of the file open on fd; 0 or -1. PlatOp::fchmod.
int plat_fchmod(int fd, unsigned mode);

/// Takes the whole-file advisory lock of fd, shared or exclusive, waiting for it when
/// wait; 0, or -1 (EWOULDBLOCK when it is held and wait is false, EINTR when a signal
/// ends the wait). PlatOp::lock.
int plat_flock(int fd, bool exclusive, bool wait);

/// Gives the whole-file advisory lock of fd back; 0 or -1.
int plat_funlock(int fd);

/// A second descriptor for what fd has open (close-on-exec); the descriptor or -1.
/// PlatOp::dup.
int plat_dup(int fd);

/// 1 when fd is a terminal, else 0.
int plat_isatty(int fd);

/// Replaces the final "XXXXXX" of path and creates that file exclusively, mode 0600 and
/// open for reading and writing; the descriptor, or -1 (EINVAL without the six X's).
/// PlatOp::temp.
int plat_mkstemp(char* path);

/// Creates a temporary file beside target, named target + tag + six random characters,
/// for a rewrite that ends in plat_replace_durably: the descriptor (read-write, mode 0600)
/// with *tmp_path set, or -1. PlatOp::temp.
int plat_temp_beside(const char* target, const char* tag, std::string* tmp_path);
