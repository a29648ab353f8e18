// The fault-injecting VFS: a wrapper around every file of the unix VFS.
#include "FaultVfs.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace faultvfs {
namespace {

// Provides an SQLite VFS that hands file work to the unix VFS but can make operations fail from a
// chosen one on, or act out a power cut. Reads, writes, syncs, truncates and locks first ask
// admit, which counts them and decides under the mutex of one process-wide State. While tracking
// is on, admit also saves a file's contents before its first change since a sync, and
// restoreDurable later puts them back. A power-cut test calls trackPowerCut and cutPowerAt, runs
// its database work, closes the database and then calls restoreDurable.
struct Durable {
    bool existed = false;  ///< the file was there at its last sync (or when tracking began)
    std::string bytes;     ///< what it held then
};

// One instance serves every file opened through this VFS, so counts and faults run across the
// database, its journal and all connections together.
struct State {
    std::mutex mutex;
    std::array<long long, kOpKinds> counts{};            ///< guarded by mutex
    bool armed = false;                                  ///< guarded by mutex
    Op faultOp = Op::Read;                               ///< guarded by mutex
    long long faultAt = 0;                               ///< guarded by mutex; absolute count
    int faultCode = SQLITE_IOERR;                        ///< guarded by mutex
    bool tripped = false;                                ///< guarded by mutex
    bool tracking = false;                               ///< guarded by mutex
    long long cutAt = 0;                                 ///< guarded by mutex; absolute write+sync count, 0: none
    long long writesAndSyncs = 0;                        ///< guarded by mutex
    bool powerOff = false;                               ///< guarded by mutex
    // A file has an entry only while it holds changes made since its last sync.
    std::map<std::string, Durable> unsynced;             ///< guarded by mutex; by path
};

State& state() {
    static State s;
    return s;
}

// Looked up by name, not as the default, so it still finds the unix VFS after makeDefault has put
// the fault VFS in front.
sqlite3_vfs* unixVfs() {
    static sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    return vfs;
}

// SQLite sees only a sqlite3_file pointer and the functions here cast it back, so base must stay
// the first member. real points into the same allocation, just behind this struct; path is owned
// and freed in faultClose.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* path;
};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

std::string readWhole(const std::string& path, bool& exists) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    exists = fd >= 0;
    std::string bytes;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // pread may return less than asked, so go on from where it stopped. An error or an early end
    // of file ends the loop, and the resize below cuts the string to what was read.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    ::close(fd);
    return bytes;
}

/// Counts the operation and says whether it fails, with which code (0: it goes through). Notes
/// the durable state of a file before its first change since a sync.
int admit(Op op, const std::string* path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Counted before any decision, so operations that are refused count too.
    const long long count = ++s.counts[static_cast<int>(op)];
    const bool changesDisk = op == Op::Write || op == Op::Truncate;
    if (op == Op::Write || op == Op::Sync) {
        ++s.writesAndSyncs;
        // The operation that reaches the mark is itself lost: with cutAt 5, the fifth write or
        // sync fails and so does every admitted operation after it. Reads, truncates and locks do
        // not move this count.
        if (s.cutAt > 0 && s.writesAndSyncs >= s.cutAt) {
            s.powerOff = true;
        }
    }
    // Checked before the armed fault, so once the power is off its code wins over faultCode.
    if (s.powerOff) {
        s.tripped = true;
        return op == Op::Lock ? SQLITE_IOERR_LOCK : SQLITE_IOERR;
    }
    // The comparison is >=, so the fault lasts: with faultAt 8, the eighth operation of that kind
    // and all later ones fail until clear or reset.
    if (s.armed && s.faultOp == op && count >= s.faultAt) {
        s.tripped = true;
        return s.faultCode;
    }
    if (s.tracking && path != nullptr && !path->empty()) {
        // Only the first change since a sync saves a copy; a later one would save bytes that were
        // never synced. The caller writes after admit returns, so the file still holds its old
        // contents here.
        if (changesDisk && s.unsynced.find(*path) == s.unsynced.end()) {
            Durable durable;
            // readWhole uses plain system calls. Going through this VFS would enter admit again
            // and block on the mutex held here.
            durable.bytes = readWhole(*path, durable.existed);
            s.unsynced.emplace(*path, std::move(durable));
        }
        if (op == Op::Sync) {
            // What the file holds now is durable, so the old copy goes; the next write saves a new
            // one.
            s.unsynced.erase(*path);
        }
    }
    return 0;
}

bool powerIsOff() {
    std::lock_guard lock(state().mutex);
    return state().powerOff;
}

int faultClose(sqlite3_file* file) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    // Closing is never refused, even with the power off, so the real file's resources are
    // released. SQLite owns the memory of the struct itself.
    const int rc = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->path;
    f->path = nullptr;
    return rc;
}

int faultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = admit(Op::Read, reinterpret_cast<FaultFile*>(file)->path)) {
        // The caller gets zeros, not whatever the buffer held before.
        std::memset(buffer, 0, static_cast<std::size_t>(amount));
        // Only the general SQLITE_IOERR is narrowed to the code for reads; any other code given to
        // failFrom, such as SQLITE_FULL, reaches SQLite unchanged. Write, truncate, sync and lock
        // do the same.
        return rc == SQLITE_IOERR ? SQLITE_IOERR_READ : rc;
    }
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}

int faultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = admit(Op::Write, reinterpret_cast<FaultFile*>(file)->path)) {
        return rc == SQLITE_IOERR ? SQLITE_IOERR_WRITE : rc;
    }
    return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}

int faultTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (const int rc = admit(Op::Truncate, reinterpret_cast<FaultFile*>(file)->path)) {
        return rc == SQLITE_IOERR ? SQLITE_IOERR_TRUNCATE : rc;
    }
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int faultSync(sqlite3_file* file, int /*flags*/) {
    if (const int rc = admit(Op::Sync, reinterpret_cast<FaultFile*>(file)->path)) {
        return rc == SQLITE_IOERR ? SQLITE_IOERR_FSYNC : rc;
    }
    // Durability is what this layer records; the disk is not asked.
    return SQLITE_OK;
}

int faultFileSize(sqlite3_file* file, sqlite3_int64* size) { return realOf(file)->pMethods->xFileSize(realOf(file), size); }

int faultLock(sqlite3_file* file, int level) {
    // A lock changes no contents, so there is no path to track.
    if (const int rc = admit(Op::Lock, nullptr)) {
        return rc == SQLITE_IOERR ? SQLITE_IOERR_LOCK : rc;
    }
    return realOf(file)->pMethods->xLock(realOf(file), level);
}

// Unlocking does not ask admit, so SQLite can still let go of its locks after a fault or a power
// cut.
int faultUnlock(sqlite3_file* file, int level) { return realOf(file)->pMethods->xUnlock(realOf(file), level); }

int faultCheckReservedLock(sqlite3_file* file, int* out) {
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}

int faultFileControl(sqlite3_file* file, int op, void* arg) {
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}

int faultSectorSize(sqlite3_file* file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }

int faultDeviceCharacteristics(sqlite3_file* file) {
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

// The shared-memory calls bypass admit: the wal-index is neither counted nor saved for a restore.
int faultShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** out) {
    return realOf(file)->pMethods->xShmMap(realOf(file), page, pageSize, extend, out);
}

int faultShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

void faultShmBarrier(sqlite3_file* file) { realOf(file)->pMethods->xShmBarrier(realOf(file)); }

int faultShmUnmap(sqlite3_file* file, int deleteFlag) {
    // A machine that is off removes nothing.
    return realOf(file)->pMethods->xShmUnmap(realOf(file), powerIsOff() ? 0 : deleteFlag);
}

int faultFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    // No memory-mapped reads: every read goes through xRead, where faults are placed.
    (void)file;
    (void)offset;
    (void)amount;
    *out = nullptr;
    // SQLITE_OK with a null pointer tells SQLite that no mapping is available, and it falls back
    // to xRead.
    return SQLITE_OK;
}

int faultUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

// The entries are matched by position to sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory and fetch members are present.
const sqlite3_io_methods kMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

int faultOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until
    // everything else is ready.
    f->base.pMethods = nullptr;
    // The real file uses the bytes behind FaultFile, which szOsFile reserves. With 8-byte pointers
    // FaultFile takes 24 bytes, so the real file begins at byte 24.
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(FaultFile));
    f->path = nullptr;
    (void)vfs;
    const int rc = unixVfs()->xOpen(unixVfs(), name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        return rc;
    }
    // SQLite passes a null name for temporary files; the empty path keeps admit from tracking
    // them.
    f->path = new std::string(name != nullptr ? name : "");
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

int faultDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.powerOff) {
            return SQLITE_IOERR_DELETE;
        }
        // A deletion counts as durable at once: with its copy forgotten, restoreDurable will not
        // bring the file back.
        s.unsynced.erase(name);
    }
    return unixVfs()->xDelete(unixVfs(), name, syncDirectory);
}

int faultAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return unixVfs()->xAccess(unixVfs(), name, flags, out); }

int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return unixVfs()->xFullPathname(unixVfs(), name, size, out);
}

void* faultDlOpen(sqlite3_vfs*, const char* name) { return unixVfs()->xDlOpen(unixVfs(), name); }
void faultDlError(sqlite3_vfs*, int size, char* out) { unixVfs()->xDlError(unixVfs(), size, out); }
void (*faultDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return unixVfs()->xDlSym(unixVfs(), handle, symbol);
}
void faultDlClose(sqlite3_vfs*, void* handle) { unixVfs()->xDlClose(unixVfs(), handle); }
int faultRandomness(sqlite3_vfs*, int size, char* out) { return unixVfs()->xRandomness(unixVfs(), size, out); }
int faultSleep(sqlite3_vfs*, int microseconds) { return unixVfs()->xSleep(unixVfs(), microseconds); }
int faultCurrentTime(sqlite3_vfs*, double* out) { return unixVfs()->xCurrentTime(unixVfs(), out); }
int faultGetLastError(sqlite3_vfs*, int size, char* out) { return unixVfs()->xGetLastError(unixVfs(), size, out); }
int faultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return unixVfs()->xCurrentTimeInt64(unixVfs(), out); }

sqlite3_vfs& faultVfs() {
    // SQLite keeps the pointer it is given at registration and links the object into its list, so
    // it must live as long as the process.
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs v{};
        // Version 2 covers the members up to xCurrentTimeInt64; the system-call members of version
        // 3 are left null.
        v.iVersion = 2;
        // SQLite allocates this many bytes for each file: room for the wrapper and the unix file
        // behind it.
        v.szOsFile = static_cast<int>(sizeof(FaultFile)) + unixVfs()->szOsFile;
        v.mxPathname = unixVfs()->mxPathname;
        v.zName = FaultVfs::kName;
        v.xOpen = faultOpen;
        v.xDelete = faultDelete;
        v.xAccess = faultAccess;
        v.xFullPathname = faultFullPathname;
        v.xDlOpen = faultDlOpen;
        v.xDlError = faultDlError;
        v.xDlSym = faultDlSym;
        v.xDlClose = faultDlClose;
        v.xRandomness = faultRandomness;
        v.xSleep = faultSleep;
        v.xCurrentTime = faultCurrentTime;
        v.xGetLastError = faultGetLastError;
        v.xCurrentTimeInt64 = faultCurrentTimeInt64;
        return v;
    }();
    return vfs;
}

} // namespace

const char* nameOf(Op op) {
    switch (op) {
    case Op::Read:
        return "read";
    case Op::Write:
        return "write";
    case Op::Sync:
        return "sync";
    case Op::Truncate:
        return "truncate";
    case Op::Lock:
        return "lock";
    }
    return "?";
}

FaultVfs& FaultVfs::instance() {
    static FaultVfs* vfs = [] {
        // The 0 registers it without making it the default, so a database must name this VFS
        // unless makeDefault(true) was called. If this throws, the next call to instance tries
        // again.
        if (sqlite3_vfs_register(&faultVfs(), 0) != SQLITE_OK) {
            throw std::runtime_error("the fault VFS cannot be registered");
        }
        return new FaultVfs();
    }();
    return *vfs;
}

void FaultVfs::makeDefault(bool isDefault) {
    // Registering a VFS again only changes which one is the default; the fault VFS stays available
    // by name.
    sqlite3_vfs_register(isDefault ? &faultVfs() : unixVfs(), 1);
}

void FaultVfs::reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // faultOp, faultAt and faultCode can keep their old values, since they are read only while
    // armed and failFrom sets all three.
    s.counts = {};
    s.armed = false;
    s.tripped = false;
    s.tracking = false;
    s.cutAt = 0;
    s.writesAndSyncs = 0;
    s.powerOff = false;
    s.unsynced.clear();
}

void FaultVfs::failFrom(Op op, long long nth, int resultCode) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.armed = true;
    s.faultOp = op;
    // nth counts from now, starting at 1: after 7 writes, failFrom(Op::Write, 1, code) gives 8, so
    // the very next write fails.
    s.faultAt = s.counts[static_cast<int>(op)] + nth;
    s.faultCode = resultCode;
    s.tripped = false;
}

void FaultVfs::clear() {
    std::lock_guard lock(state().mutex);
    // Only disarms the fault; the counts, tripped and a power cut stay as they are.
    state().armed = false;
}

bool FaultVfs::tripped() const {
    std::lock_guard lock(state().mutex);
    return state().tripped;
}

long long FaultVfs::count(Op op) const {
    std::lock_guard lock(state().mutex);
    return state().counts[static_cast<int>(op)];
}

void FaultVfs::trackPowerCut() {
    std::lock_guard lock(state().mutex);
    state().tracking = true;
    // Starts afresh: each file's baseline is what it holds just before its first change from here
    // on.
    state().unsynced.clear();
}

void FaultVfs::cutPowerAt(long long nth) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // After 12 writes and syncs, nth 3 gives 15, so two more go through and the third is lost.
    // Without trackPowerCut there would be no copies to restore afterwards.
    s.cutAt = s.writesAndSyncs + nth;
    s.tripped = false;
}

void FaultVfs::restoreDurable() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& [path, durable] : s.unsynced) {
        // The file was created after tracking began and never synced, so after the cut it does not
        // exist.
        if (!durable.existed) {
            ::unlink(path.c_str());
            continue;
        }
        // Truncating first also drops bytes appended since the sync: a file synced as AB and grown
        // to ABCD goes back to AB.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << durable.bytes;
    }
    s.unsynced.clear();
    s.powerOff = false;
    s.cutAt = 0;
    // Tracking ends with the restore, so another cut needs trackPowerCut again.
    s.tracking = false;
}

} // namespace faultvfs
