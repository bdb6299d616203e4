#pragma once

// The production station's runner: lanes that each program unit after unit
// on one box, taking a serial number per unit from the database and leaving
// a record of every unit there.
//
// One lane is one box: its own link, protocol, settings and identity (an OpContext from
// its own BoxSession) and its own Database object, all used on one thread
// only. The lanes of a station share nothing but a StationControl (stop,
// the unit limit, the counters) and the database itself, which keeps the
// serial numbers apart across lanes, processes and stations.
//
// The window runs one lane on the window's own thread, over the program's session;
// the lane waits through the link, which calls the UserPort's pump, so the
// window stays live and its stop button reaches StationControl::requestStop.
// The command line runs a lane per port, each on a std::thread of its own.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/memory_image.h"
#include "operations/context.h"
#include "operations/memory_kinds.h"
#include "operations/signature.h"
#include "station/database.h"
#include "station/job.h"

namespace zembo::station {

struct StationCounts {
    int64_t passed = 0;
    int64_t failed = 0;
    int64_t total() const { return passed + failed; }
};

// What every lane of one station shares. All members may be called from any
// thread; requestStop() also from a signal handler.
class StationControl {
  public:
    // `unitLimit`: the station ends after that many units in all its lanes
    // together (passed and failed); none: until stopped.
    explicit StationControl(std::optional<int64_t> unitLimit = std::nullopt);

    // Every lane ends after the unit it has in hand; one waiting for a
    // target ends at once.
    void requestStop() { stop_.store(true); }
    bool stopRequested() const { return stop_.load(); }

    // A lane asks before it starts a unit on a target that answered: false
    // when the station is stopped or the limit's units are all given out.
    bool claimUnit();
    // Every unit of the limit is given out: lanes waiting for a target end.
    bool allClaimed() const;
    // The unit claimed last by a lane is done; returns the counts after it.
    StationCounts unitDone(bool passed);
    StationCounts counts() const;

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> stop_{false};
    std::optional<int64_t> limit_;
    mutable std::mutex mutex_;
    int64_t claimed_ = 0;
    StationCounts counts_;
};

// What a lane reports. Each lane calls from its own thread; an observer
// shared by several lanes guards itself. Calls come from inside the lane's
// work, so they must not start box commands or block for long.
class StationObserver {
  public:
    virtual ~StationObserver() = default;
    // A short text of what the lane does now ("waiting for a target",
    // "programming", "verifying", "remove the unit", ...).
    virtual void laneStatus(int lane, const std::string& text) {
        (void)lane;
        (void)text;
    }
    // What someone must hear even where no status line is shown: the box
    // stopped answering, or answers again.
    virtual void laneNotice(int lane, const std::string& text) {
        (void)lane;
        (void)text;
    }
    // A target answered and the lane took it on; `serial` when the job has
    // a rule and the processor matched.
    virtual void unitStarted(int lane, const std::string& targetSignature,
                             const std::optional<uint64_t>& serial) {
        (void)lane;
        (void)targetSignature;
        (void)serial;
    }
    // The unit is done and its record is in the database (id set), or it
    // failed because its record could not be saved (id 0, "record not
    // saved: ..." in its message).
    virtual void unitFinished(const UnitRecord& record, const StationCounts& counts) {
        (void)record;
        (void)counts;
    }
};

// The job as the lanes use it: read once before the first unit.
struct StationJob {
    Job job;
    // Loaded, hash checked; the serial goes into copies of its flash.
    UnitContents unit;
    std::string imageName;  // the image file's name, for the records
};
// Loads and checks the job's image (see loadJobImage). Throws JobError: the
// station must not start.
StationJob prepareStationJob(const Job& job);

struct LaneSettings {
    int lane = 1;
    std::string station;
    std::string operatorName;
    // The box's USB serial number for the records when the link cannot tell
    // (it is reached through a serial port); the link's own when it has the
    // box's USB chip open.
    std::string boxUsbSerial;
    // Between two signature polls while the lane waits for a target to
    // arrive or to go.
    int pollIntervalMs = 330;
    // How long the lane waits for a box that stopped answering before it
    // ends (NoBox): for a station nobody watches. None: it waits for the
    // box to come back, saying so.
    std::optional<int> silentBoxLimitMs;
};

enum class LaneEnd {
    Stopped,        // requestStop(), or the UserPort's cancel while waiting
    LimitReached,   // the station's unit limit is given out
    NoBox,          // the box did not answer at the start
    DatabaseError,  // the database failed (a unit's record not saved); message() says why
    JobProblem,     // the job cannot go on: the serial form is full, or the
                    // lock-out question was answered No; message() says why
};

// One box's unit after unit. Everything it is given must outlive it; it
// uses them on the thread that calls run() only.
class Lane {
  public:
    // `identity` is the lane's box as its identification finds it.
    Lane(const StationJob& job, ops::OpContext ctx, BoxIdentity& identity, Database& db,
         StationControl& control, StationObserver& observer, LaneSettings settings);

    // Opens the link (the settings' port and baud), identifies the box,
    // then per unit: waits for a target (a signature poll every
    // pollIntervalMs), checks its processor, takes a serial, erases,
    // programs (the serial in a copy of the image for a flash rule),
    // verifies, writes the image's EEPROM and the EEPROM serial, the fuses
    // behind the lock-out guard (the UserPort's askLockout), the lock byte,
    // reads fuses and lock back, records the unit, releases the reset (after
    // every unit, passed or not), and waits until no target answers. Returns when the station
    // stops or its limit is reached; the link is closed again.
    LaneEnd run();

    // Why the lane ended, for NoBox, DatabaseError and JobProblem.
    const std::string& message() const { return message_; }
    const std::string& boxFirmware() const { return boxFirmware_; }
    // The USB serial number the records carry; empty before run().
    const std::string& boxUsbSerial() const { return boxUsbSerial_; }

  private:
    struct Unit;
    enum class Wait { Done, Stopped, BoxLost };
    Wait waitForTarget(bool present, ops::TargetSignature& found);
    bool stopping() const;
    LaneEnd whyStopped() const;
    LaneEnd waitEnded(Wait wait);
    std::string silentBoxText() const;
    // False when the unit's record could not be saved.
    bool runUnit(Unit& unit);
    bool saveRecord(UnitRecord& record);
    // The steps of a unit on a target that answered; each false ends the
    // unit as failed, with the reason in its record.
    bool onTarget(Unit& unit);
    bool acceptTarget(Unit& unit);
    const MemoryImage* imageForUnit(Unit& unit, MemoryImage& withSerial);
    bool lockoutAccepted(Unit& unit);
    bool writeFlash(Unit& unit, const MemoryImage& image);
    bool writeEeprom(Unit& unit);
    bool writeFuses(Unit& unit);
    bool writeLock(Unit& unit);
    // Writes fuse or lock bytes and reads them back; a byte that differs
    // goes into the unit's record.
    bool writeBytes(Unit& unit, ops::MemoryKind kind, const ops::MemoryBytes& bytes);
    enum class FlashStep { Write, Verify };
    // One flash pass on the job's processor, the bar moving every 256
    // bytes; false with the reason in `why`.
    bool flashPass(FlashStep step, const MemoryImage& image, std::string& why);
    void status(const std::string& text);

    const StationJob& job_;
    ops::OpContext ctx_;
    BoxIdentity& identity_;
    Database& db_;
    StationControl& control_;
    StationObserver& observer_;
    LaneSettings settings_;
    std::string message_;
    std::string boxFirmware_;
    std::string boxUsbSerial_;
    // The operator's Yes to the lock-out question holds for the lane's run.
    bool lockoutAllowed_ = false;
};

}  // namespace zembo::station
