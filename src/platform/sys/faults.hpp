// Faults on purpose, for tests: a wrapper of the file seam (files.hpp) that makes the n-th write, sync,
// rename or removal fail, or stops the process just before it as a power cut or a killed workstation would
// leave it.
//
// A test inside the process installs a `FaultyFiles` with `UseFiles`. A test that runs the real program
// reaches the same wrapper through the test build's kill switch: with TARVEL_FAULT_KILL_WRITE=n in the
// environment, `arm_write_kills` (called where the program marks the moment to count from) installs one
// that kills the process before the n-th durable write point (`before_write`: every write of a table, an
// index file, a row log or a journal, and each step of a durable replacement). In other builds the switch
// is not read. The reception counts from its own start with TARVEL_FAULT_KILL_RECEPTION=n
// (`arm_write_kills("KILL_RECEPTION")`: the name is the variable's after "TARVEL_FAULT_"); a count armed so
// goes on through the acceptance.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/files.hpp"

namespace tarvel::sys {

class FaultyFiles : public FilesWrapper {
public:
    // The operations counted, as a mask.
    enum Op : unsigned {
        Point = 1,   // before_write: a durable write point
        Write = 2,   // write, write_at
        Sync = 4,    // sync, sync_folder
        Rename = 8,  // rename, rename_as, link
        Remove = 16,
        All = 31,
    };
    // What happens at the counted operation numbered `at` (from 1): it fails with EIO (a point cannot fail
    // and is let through), or the process is killed just before it; or, as a full disk, it and every
    // counted operation after it fail with ENOSPC.
    enum class Then { Fail, Stop, Full };

    FaultyFiles(Files& base, unsigned ops, long at, Then then) : FilesWrapper(base), ops_(ops), at_(at), then_(then) {}

    // Counted operations seen so far.
    long count() const { return count_; }

    bool write(int fd, std::string_view data) override { return hit(Write) && base_.write(fd, data); }
    bool write_at(int fd, std::string_view data, std::int64_t at) override {
        return hit(Write) && base_.write_at(fd, data, at);
    }
    bool sync(int fd) override { return hit(Sync) && base_.sync(fd); }
    bool sync_folder(const std::string& host_folder) override { return hit(Sync) && base_.sync_folder(host_folder); }
    bool rename(const std::string& from, const std::string& to) override { return hit(Rename) && base_.rename(from, to); }
    bool link(const std::string& from, const std::string& to) override { return hit(Rename) && base_.link(from, to); }
    bool rename_as(const std::string& from, const std::string& to, RenameHow how) override {
        return hit(Rename) && base_.rename_as(from, to, how);
    }
    bool remove(const std::string& host) override { return hit(Remove) && base_.remove(host); }
    void before_write() override {
        hit(Point);
        base_.before_write();
    }

private:
    bool hit(Op op);
    unsigned ops_;
    long at_;
    Then then_;
    long count_ = 0;
};

// Named moments of a step, for the tests that run the real program (test builds only; elsewhere they do
// nothing): TARVEL_FAULT_ACCEPT="<name>:<n>" kills the process at the n-th passage of `kill_point(name)`;
// TARVEL_FAULT_FAIL="<name>" makes `fails(name)` true; TARVEL_FAULT_<NAME>=<seconds> replaces a wait's
// length in `seconds(name, usual)`. The environment is read in fault_switches.cpp alone; the programs a
// fund installs are linked without it, with switches that do nothing, even from a test build.
#ifdef TARVEL_FAULTS
void arm_write_kills(std::string_view name = "KILL_WRITE");
// TARVEL_FAULT_DISK_FULL=<moment>: from the call `arm_disk_full(moment)` on, every write through the seam
// fails as on a full disk.
void arm_disk_full(std::string_view moment);
void kill_point(std::string_view name);
bool fails(std::string_view name);
double seconds(std::string_view name, double usual);
#else
inline void arm_write_kills(std::string_view = {}) {}
inline void arm_disk_full(std::string_view) {}
inline void kill_point(std::string_view) {}
inline bool fails(std::string_view) { return false; }
inline double seconds(std::string_view, double usual) { return usual; }
#endif
// A durable write point (see above).
inline void before_write() { files().before_write(); }

}  // namespace tarvel::sys
