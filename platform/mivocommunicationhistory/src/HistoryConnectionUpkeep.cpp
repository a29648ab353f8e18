// What a removal leaves behind: overwritten content, free pages given back, and a WAL emptied.
//
// A deleted row's bytes stay in three places unless the store acts: in the freed space of its
// page (secure_delete overwrites it with zeros, set here rather than left to how SQLite was
// built), in the free pages the file keeps (once they are a large share of the file, the idle
// upkeep rebuilds it with VACUUM, which gives them back), and in the -wal, whose older frames hold
// the page as it was until the WAL is reset (the idle upkeep checkpoints with TRUNCATE). Runs under
// the store's lock like every use of the connection (HistoryManager::Impl).
//
// VACUUM rather than auto_vacuum=INCREMENTAL: it needs no change of the file format (a file of any
// earlier version is handled as it is, and pointer-map pages would make a page that cannot be read
// look like damage to the integrity check at open), and it leaves a file as compact as a fresh
// one. It rewrites only what is kept, and only once at least as much is free, so its cost stays
// in proportion to what was removed.
#include "HistoryConnection.h"

#include <sqlite3.h>

namespace mivo::internal {
namespace {

constexpr char kSecureDeleteSql[] = "PRAGMA secure_delete = ON";
constexpr char kPageCountSql[] = "PRAGMA page_count";
constexpr char kFreelistCountSql[] = "PRAGMA freelist_count";
constexpr char kVacuumSql[] = "VACUUM";
/// Fewer free pages than this are kept: new events fill them again.
constexpr long long kFewestFreePagesRebuilt = 16;

} // namespace

void HistoryConnection::setUpErasure() { execute(kSecureDeleteSql); }

bool HistoryConnection::reclaimAndCheckpoint() {
    const long long freePages = queryInteger(kFreelistCountSql);
    if (freePages >= kFewestFreePagesRebuilt && freePages * 2 >= queryInteger(kPageCountSql)) {
        execute(kVacuumSql);
    }
    // TRUNCATE waits for other connections' readers through the busy handler; the idle upkeep
    // does not wait with the store's lock held: a reader only puts it off.
    // Setting the timeout only fails on a handle that is not open; the checkpoint would then meet
    // that failure itself. Each is checked all the same.
    const int noWait = sqlite3_busy_timeout(m_db, 0);
    int logFrames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    if (const int restored = sqlite3_busy_timeout(m_db, m_busyTimeoutMilliseconds); restored != SQLITE_OK) {
        throw DatabaseError(restored, std::string("busy timeout: ") + sqlite3_errmsg(m_db));
    }
    if (noWait != SQLITE_OK) {
        throw DatabaseError(noWait, std::string("busy timeout: ") + sqlite3_errmsg(m_db));
    }
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        return false;
    }
    if (rc != SQLITE_OK) {
        throw DatabaseError(rc, std::string("checkpoint: ") + sqlite3_errmsg(m_db));
    }
    m_walFrames = 0;
    return true;
}

} // namespace mivo::internal
