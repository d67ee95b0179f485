// A seeded storm over one import folder: workstations run the real tarvel on one МО's statement file in loops
// ("A <file> 1 <operator>"), the МО puts its corrected versions under the name at random, in every way a
// robot resends (renamed over it; written over it in place, at once, in slow chunks with pauses, or without
// truncating; through a file it opened before, wherever that file lies by then; deleted and made again; a
// hard link), the companion put beside it when it has gone; runs are killed at random; then the file is run
// until quiet. Each version has a record count of its own, so that every log row and every copy
// names the version it came from. The driver keeps what each run told and when, for the checks a test makes;
// a test adds its own doings to the storm (`also`, called on the МО's thread between its puts).
//   test::ReceptionStorm storm(prg, root, name, {ws1, ws2, ws3});
//   storm.versions({5, 6, 7, ...}); storm.run(seed, 40s); storm.settle();
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_tarvel.hpp"
#include "test_files.hpp"
#include "traced.hpp"

namespace tarvel::test {

// The seed of a storm: TARVEL_STORM_SEED when set (to replay a failure), else the clock's.
inline unsigned storm_seed() {
    if (const char* s = std::getenv("TARVEL_STORM_SEED")) return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

class ReceptionStorm {
public:
    using Clock = std::chrono::steady_clock;
    // One run of the file: where, when, how it ended and what its daily log got.
    struct Run {
        int station = 0;
        Clock::time_point start, end;
        int status = 0;  // exit status, -1 when killed
        bool killed = false;
        std::string said;  // its lines of the daily log (UTF-8)
        std::string output;  // what it wrote on standard output and error
        std::string import;  // the import folder as it ended: each file's name, inode and size, "*" when marked
    };
    // How a version is put under the name.
    enum class How { Renamed, InPlace, SlowChunks, NoTruncate, OpenedBefore, Remade, Linked };
    static const char* how_text(How h) {
        switch (h) {
        case How::Renamed: return "renamed";
        case How::InPlace: return "in place";
        case How::SlowChunks: return "in place in slow chunks";
        case How::NoTruncate: return "in place without truncating";
        case How::OpenedBefore: return "through a file opened before";
        case How::Remade: return "deleted and made again";
        case How::Linked: return "a hard link";
        }
        return "";
    }
    // One version put under the name: its records, when, how.
    struct Put {
        long records = 0;
        Clock::time_point began, at;
        How how = How::Renamed;
        bool landed = true;  // written in place into the file that still had the name once written
        bool other_file = false;  // written in place into another file than the one looked at just before
        std::string import;  // the import folder once put
    };

    // `envs`: each workstation's environment; `logs`: its daily log; `operators`: its operator's word.
    ReceptionStorm(std::filesystem::path prg, std::filesystem::path work, std::string name, std::vector<TarvelEnv> envs,
                   std::vector<std::filesystem::path> logs, std::vector<std::string> operators)
        : prg_(std::move(prg)), work_(std::move(work)), name_(std::move(name)), envs_(std::move(envs)),
          logs_(std::move(logs)), operators_(std::move(operators)) {}

    // The versions the МО will put, made from the file as sent (`sent`) with tools/gen-statement.py: one per
    // record count, in the order given.
    void versions(const std::filesystem::path& sent, const std::vector<long>& counts) {
        for (long n : counts) {
            const std::filesystem::path made = work_ / ("version-" + std::to_string(n) + ".DBF");
            const std::string cmd = "python3 " TARVEL_SOURCE_DIR "/tools/gen-statement.py '" + sent.string() + "' '" +
                                    made.string() + "' " + std::to_string(n);
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            versions_.push_back({n, made});
        }
        companion_ = sent.parent_path() / ("X" + sent.filename().string());
    }
    // The first version, put under the name before the storm.
    void put_first() { put(0, How::Renamed, rnd_first_); }
    // The bytes of the version of `n` records ("" when there is none).
    std::string bytes_of(long n) const {
        for (const auto& [records, path] : versions_)
            if (records == n) return slurp(path);
        return {};
    }

    // The storm: every workstation runs the file in a loop for `length`, each run killed with probability
    // `kill_share` after a random 0 to 3 s, and slowed with probability `slow_share` (where strace works): its
    // renames and links of the statement file each held 0.2 to 1 s, so that the МО's puts fall between its
    // steps. The МО puts the next version every 0.3 to 3 s while there is one.
    void run(unsigned seed, std::chrono::milliseconds length, double kill_share = 0.25, double slow_share = 0.3,
             const std::function<void(std::mt19937&)>& also = {}) {
        slow_share_ = strace_works() ? slow_share : 0;
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (std::size_t s = 0; s < envs_.size(); ++s)
            threads.emplace_back([&, s] {
                std::mt19937 rnd(seed * 31u + static_cast<unsigned>(s) + 1u);
                while (!stop) one_run(static_cast<int>(s), rnd, kill_share);
            });
        std::mt19937 rnd(seed);
        const auto until = Clock::now() + length;
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + rnd() % 2700));
            if (next_ < versions_.size()) put(next_, static_cast<How>(rnd() % 7), rnd);
            // A file opened now, written through later (by then perhaps under its kept name).
            if (opened_before_ < 0 && rnd() % 2 == 0)
                opened_before_ = ::open((prg_ / "IMPORT" / (name_ + ".DBF")).c_str(), O_WRONLY | O_CLOEXEC);
            if (also) also(rnd);
        }
        stop = true;
        for (auto& t : threads) t.join();
    }

    // Runs the file at the first workstation until a run ends with status 0 and no file is left under the
    // name (a version given its name back by the run waits there for the next); at most `tries` runs. Whether
    // it came quiet.
    bool settle(int tries = 6) {
        if (opened_before_ >= 0) ::close(opened_before_);
        opened_before_ = -1;
        std::mt19937 none(0);
        // The МО's pair whole again: its companion beside the last version.
        const std::filesystem::path xdst = prg_ / "IMPORT" / ("X" + name_ + ".DBF");
        std::error_code ec;
        if (!std::filesystem::exists(xdst)) std::filesystem::copy_file(companion_, xdst, ec);
        for (int i = 0; i < tries; ++i) {
            one_run(0, none, 0);
            const Run& last = runs_.back();
            if (last.status == 0 && !std::filesystem::exists(prg_ / "IMPORT" / (name_ + ".DBF"))) return true;
        }
        return false;
    }

    const std::vector<Run>& runs() const { return runs_; }
    const std::vector<Put>& puts() const { return puts_; }
    // The version whose records are `n` was put under the name (so that a row of `n` records is one of them).
    bool was_put(long n) const {
        for (const Put& p : puts_)
            if (p.records == n) return true;
        return false;
    }
    // The versions that lay under the name at some moment between `from` and `to`.
    std::vector<long> under_the_name(Clock::time_point from, Clock::time_point to) const {
        std::vector<long> out;
        for (std::size_t i = 0; i < puts_.size(); ++i) {
            const bool later_before = i + 1 < puts_.size() && puts_[i + 1].at <= from;
            if (puts_[i].at <= to && !later_before) out.push_back(puts_[i].records);
        }
        return out;
    }

    // What happened about the moment `at`: the puts and the runs of `before` until `after` around it, their
    // times in milliseconds from `at`, each run with what it told and wrote.
    std::string story(Clock::time_point at, std::chrono::milliseconds before, std::chrono::milliseconds after) const {
        auto ms = [&](Clock::time_point t) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t - at).count());
        };
        std::string out;
        for (const Put& p : puts_)
            if (p.at >= at - before && p.began <= at + after)
                out += "put " + std::to_string(p.records) + " " + how_text(p.how) +
                       (p.landed ? "" : " (the name taken from the file as it was written)") +
                       (p.other_file ? " (into another file than the one looked at)" : "") + " " + ms(p.began) +
                       ".." + ms(p.at) + ", import:" + p.import + "\n";
        for (const Run& r : runs_)
            if (r.end >= at - before && r.start <= at + after)
                out += "run at station " + std::to_string(r.station) + " " + ms(r.start) + ".." + ms(r.end) +
                       (r.killed ? " killed" : " status " + std::to_string(r.status)) + ", import at its end:" +
                       r.import + "\n" + r.said + "\n(its standard output and error)\n" + r.output + "\n";
        return out;
    }

private:
    std::string listing() const {
        std::string out;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(prg_ / "IMPORT", ec)) {
            const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            char head[20];
            const bool marked = ::pread(fd, head, 20, 0) == 20 && std::string_view(head + 16, 4) == "TVW1";
            if (::fstat(fd, &st) == 0)
                out += " " + e.path().filename().string() + "(" + std::to_string(st.st_ino) + "," +
                       std::to_string(st.st_size) + (marked ? "*" : "") + ")";
            ::close(fd);
        }
        return out;
    }
    void put(std::size_t i, How how, std::mt19937& rnd) {
        const std::filesystem::path dst = prg_ / "IMPORT" / (name_ + ".DBF");
        const std::filesystem::path xdst = prg_ / "IMPORT" / ("X" + name_ + ".DBF");
        std::error_code ec;
        if (!std::filesystem::exists(xdst))
            std::filesystem::copy_file(companion_, xdst, std::filesystem::copy_options::overwrite_existing, ec);
        const std::string bytes = slurp(versions_[i].second);
        struct stat looked {};
        const bool there = ::stat(dst.c_str(), &looked) == 0;
        // A write in place needs a file under the name; one opened before needs that file to have a name still.
        if ((how == How::InPlace || how == How::SlowChunks || how == How::NoTruncate) && !there) how = How::Renamed;
        if (how == How::OpenedBefore) {
            struct stat st {};
            if (opened_before_ < 0 || ::fstat(opened_before_, &st) != 0 || st.st_nlink == 0) {
                if (opened_before_ >= 0) ::close(opened_before_);
                opened_before_ = -1;
                how = there ? How::InPlace : How::Renamed;
            }
        }
        Put p{versions_[i].first, Clock::now(), {}, how};
        // Writes the bytes through `fd` in `chunks` pieces, each after a pause of up to `pause` ms.
        auto write_through = [&](int fd, int chunks, unsigned pause) {
            const std::size_t step = (bytes.size() + static_cast<std::size_t>(chunks) - 1) / static_cast<std::size_t>(chunks);
            for (std::size_t at = 0; at < bytes.size(); at += step) {
                if (at && pause) std::this_thread::sleep_for(std::chrono::milliseconds(rnd() % pause));
                const std::size_t n = std::min(step, bytes.size() - at);
                EXPECT_EQ(::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
            }
            struct stat written {}, named {};
            const bool stated = ::fstat(fd, &written) == 0;
            p.other_file = stated && there && written.st_ino != looked.st_ino;
            p.landed = stated && ::stat(dst.c_str(), &named) == 0 && written.st_ino == named.st_ino;
        };
        switch (how) {
        case How::InPlace:
        case How::SlowChunks:
        case How::NoTruncate:
        case How::Remade: {
            if (how == How::Remade) ::unlink(dst.c_str());
            const int flags = O_WRONLY | O_CLOEXEC | (how == How::NoTruncate ? 0 : O_TRUNC) | (how == How::Remade ? O_CREAT : 0);
            const int fd = ::open(dst.c_str(), flags, 0644);
            if (fd >= 0) {
                // (Pauses short of the time a file must stand unchanged to be taken for whole.)
                write_through(fd, how == How::InPlace || how == How::Remade ? 1 : 4, how == How::InPlace ? 0 : 150);
                ::close(fd);
            }
            break;
        }
        case How::OpenedBefore:
            // Wherever the file opened before lies now: under the name, or under its kept name once accepted.
            EXPECT_EQ(::ftruncate(opened_before_, 0), 0);
            write_through(opened_before_, 1, 0);
            p.landed = true;
            ::close(opened_before_);
            opened_before_ = -1;
            break;
        case How::Linked: {
            const std::filesystem::path made = work_ / ("linked-" + std::to_string(p.records) + ".DBF");
            {
                std::ofstream f(made, std::ios::binary | std::ios::trunc);
                f << bytes;
            }
            ::unlink(dst.c_str());
            EXPECT_EQ(::link(made.c_str(), dst.c_str()), 0) << std::strerror(errno);
            break;
        }
        case How::Renamed: {
            const std::filesystem::path tmp = work_ / "putting.DBF";
            {
                std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
                f << bytes;
            }
            std::filesystem::rename(tmp, dst, ec);
            EXPECT_FALSE(ec) << ec.message();
            break;
        }
        }
        // The version lies under the name from here (a run that began before may still read the one before).
        p.at = Clock::now();
        p.import = listing();
        {
            std::lock_guard<std::mutex> g(mu_);
            puts_.push_back(p);
        }
        next_ = i + 1;
    }

    void one_run(int s, std::mt19937& rnd, double kill_share) {
        Run r;
        r.station = s + 1;
        const std::size_t from = slurp(logs_[static_cast<std::size_t>(s)]).size();
        const std::string out = (work_ / ("storm-out-" + std::to_string(s) + ".txt")).string();
        r.start = Clock::now();
        TarvelEnv env = envs_[static_cast<std::size_t>(s)];
        const bool slow = slow_share_ > 0 && std::uniform_real_distribution<double>(0, 1)(rnd) < slow_share_;
        if (slow)
            env.prefix = under_strace({"-qq", "-o", "/dev/null", "-P", (prg_ / "IMPORT" / (name_ + ".DBF")).string(), "-e",
                                       "inject=rename,renameat,renameat2,link,linkat:delay_enter=" +
                                           std::to_string(200000 + rnd() % 800000)});
        const pid_t pid = start_tarvel(env, {"A", name_, "1", operators_[static_cast<std::size_t>(s)]}, out);
        const bool kill = kill_share > 0 && std::uniform_real_distribution<double>(0, 1)(rnd) < kill_share;
        if (kill) {
            std::this_thread::sleep_for(std::chrono::milliseconds(rnd() % 3000));
            // A slowed run is its tracer's child.
            pid_t victim = pid;
            if (slow) {
                const std::string kids =
                    slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
                victim = kids.empty() ? -1 : std::atoi(kids.c_str());
            }
            r.killed = victim > 0 && ::kill(victim, SIGKILL) == 0;
        }
        r.status = finish_tarvel(pid, out);
        r.end = Clock::now();
        const std::string log = slurp(logs_[static_cast<std::size_t>(s)]);
        r.said = text::to_utf8(log.substr(std::min(from, log.size())));
        r.output = slurp(out);
        // (strace ends with its child's signal as a status of its own; or, when the signal meets it in a wait
        // or before it has taken hold of its child, tells of it and ends with 1.)
        if (slow && r.killed && (r.status > 128 || r.output.find("strace: ") != std::string::npos)) r.status = -1;
        if (r.status != -1) r.killed = false;
        r.import = listing();
        std::lock_guard<std::mutex> g(mu_);
        runs_.push_back(std::move(r));
    }

    std::filesystem::path prg_, work_;
    std::string name_;
    std::vector<TarvelEnv> envs_;
    std::vector<std::filesystem::path> logs_;
    std::vector<std::string> operators_;
    std::vector<std::pair<long, std::filesystem::path>> versions_;
    std::filesystem::path companion_;
    std::size_t next_ = 0;
    int opened_before_ = -1;  // a file of the МО's opened under the name, to write through later
    std::mt19937 rnd_first_{0};
    double slow_share_ = 0;
    std::vector<Put> puts_;
    std::vector<Run> runs_;
    std::mutex mu_;
};

}  // namespace tarvel::test
