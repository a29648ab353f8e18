#pragma once
// A test-only SQLite VFS ("fault") over the default unix VFS that fails chosen file operations and
// simulates a power cut. Files opened through it are counted per kind of operation; a fault makes
// the Nth operation of a kind (counted from when it is armed) and every later one of that kind fail
// with a chosen result code until it is cleared. Power-cut mode keeps, for every file written since
// its last sync, what the disk held at that sync; after a cut every operation fails (the machine is
// off) and restoreDurable() puts back what a disk would hold: unsynced writes are forgotten, files
// made and never synced are gone. Syncs are not passed on to the disk: durability is what this
// layer keeps, which also keeps runs fast.
//
// Any thread: the state is guarded by one mutex, taken briefly by every operation.
#include <cstdint>
#include <string>

namespace faultvfs {

enum class Op { Read, Write, Sync, Truncate, Lock };
inline constexpr int kOpKinds = 5;
const char* nameOf(Op op);

class FaultVfs {
public:
    static constexpr char kName[] = "fault";

    /// Registers the VFS once (not as the default) and gives it.
    static FaultVfs& instance();

    /// Makes it SQLite's default VFS (so code that names no VFS goes through it) or gives the
    /// default back to the unix VFS.
    void makeDefault(bool isDefault);

    /// Zero counters, no fault, no power-cut record.
    void reset();
    /// The `nth` operation of the kind from now (1 for the next one) and every later one fail with
    /// `resultCode`, until clear().
    void failFrom(Op op, long long nth, int resultCode);
    /// No fault any more (a power cut stays until reset).
    void clear();
    /// True once the armed fault or cut has made an operation fail.
    bool tripped() const;
    /// Operations of the kind since the last reset.
    long long count(Op op) const;

    /// Starts keeping the synced state of every file written from now on.
    void trackPowerCut();
    /// The `nth` write-or-sync operation from now, and everything after it, fails: the power is off.
    void cutPowerAt(long long nth);
    /// With every connection closed: puts each file back to what it held at its last sync.
    void restoreDurable();

private:
    FaultVfs() = default;
};

} // namespace faultvfs
