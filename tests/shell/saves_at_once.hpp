// Two workstations that save at once a row their table does not have yet. The real program's save runs in a
// process of its own and stops at its first write, holding what a save holds there, until the test's own run,
// saving meanwhile, has met it (waits for a lock, or for the held row to be let go) or has saved. Afterwards the table holds the rows the case expects (one live row for the key,
// with the later save's value), as the program and python3-dbf read them, the program's check of the orders
// passes, and every order names each row of the table once under its key (the Perl reader's entries against
// the rows).
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index_check.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "python_dbf.hpp"
#include "shell/startup.hpp"
#include "shell_fixture.hpp"
#include "waits.hpp"

namespace tarvel::shell::testing {

using Rows = std::vector<std::string>;

struct TwoSaves {
    const char* what;
    const char* alias;
    std::function<void()> lay_out;  // in a run: the table before the saves
    // In each run before either saves (workstation 1 is slowed at its save's first write, 2 saves meanwhile
    // and ends later); optional.
    std::function<void(int workstation)> before;
    std::function<void(int workstation)> save;
    std::function<Rows()> read;  // in a run: the rows that matter, as lines
    const char* python_filter;   // over a row r of python3-dbf
    const char* python_line;     // the line of a row r
    Rows after;
};

// The live rows of an area that `keep` takes, each as `line` makes it, sorted.
inline Rows live_rows(const char* alias, const std::function<bool(dbf::Area*)>& keep,
                      const std::function<std::string(dbf::Area*)>& line) {
    Rows out;
    dbf::Area* a = dbf::ws().area(alias);
    dbf::KeepPlace place(a);
    a->set_order(0);
    for (a->top(); !a->eof(); a->skip())
        if (!a->deleted() && keep(a)) out.push_back(line(a));
    std::sort(out.begin(), out.end());
    return out;
}

inline long num_of(dbf::Area* a, const char* field) { return static_cast<long>(a->field(field).num().to_int()); }

class SavesAtOnce : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
    }

    // The first durable write after it is installed tells the test through `ready` and is made only once the
    // other workstation (the process `other`) pauses between its tries at what this save holds, or has saved
    // (`saved` has a byte): the save stops there with what it holds then.
    class SlowFirstWrite : public sys::FilesWrapper {
    public:
        SlowFirstWrite(int ready, int saved, pid_t other)
            : FilesWrapper(sys::files()), ready_(ready), saved_(saved), other_(other) {}
        void before_write() override {
            if (!slowed_) {
                slowed_ = true;
                (void)!::write(ready_, "1", 1);
                test::wait_until([&] {
                    struct pollfd p{saved_, POLLIN, 0};
                    return test::sleeping(other_) || ::poll(&p, 1, 0) > 0;
                });
            }
            base_.before_write();
        }

    private:
        int ready_, saved_;
        pid_t other_;
        bool slowed_ = false;
    };

    void saved_at_once(const TwoSaves& s) {
        SCOPED_TRACE(s.what);
        if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
        ASSERT_TRUE(in_run(s.lay_out));
        // go: workstation 2 has made its step before the saves; ready: workstation 1 is in its first write;
        // saved: workstation 2's save has ended.
        int go[2], ready[2], saved[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t test_run = ::getpid();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SlowFirstWrite slow(ready[1], saved[0], test_run);
            const bool ran = in_run([&] {
                if (s.before) s.before(1);
                char c = 0;
                if (::read(go[0], &c, 1) != 1) return;
                sys::UseFiles use(slow);
                s.save(1);
            });
            ::_exit(ran ? 0 : 1);
        }
        ::close(ready[1]);
        EXPECT_TRUE(in_run([&] {
            if (s.before) s.before(2);
            (void)!::write(go[1], "1", 1);
            char c = 0;
            if (::read(ready[0], &c, 1) == 1) s.save(2);
            (void)!::write(saved[1], "1", 1);
        }));
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the slowed workstation's run";
        for (int fd : {go[0], go[1], ready[0], saved[0], saved[1]}) ::close(fd);

        Rows got;
        std::string table, host, why = "not checked";
        std::vector<std::pair<std::string, std::string>> orders;  // index file, key
        bool sound = false;
        ASSERT_TRUE(in_run([&] {
            got = s.read();
            dbf::Area* a = dbf::ws().area(s.alias);
            table = a->file();
            host = a->table().path();
            sound = a->check_orders(&why);
            for (int n = 1; n <= a->order_count(); ++n) orders.push_back({sys::find_on_disk(a->order_file(n)), a->order_key(n)});
        }));
        EXPECT_EQ(got, s.after);
        EXPECT_EQ(python_rows(host, s), got) << "python3-dbf";
        EXPECT_TRUE(sound) << why;
        ASSERT_FALSE(orders.empty());
        for (const auto& [ntx, key] : orders) EXPECT_EQ(perl_dump(ntx), expected_entries(table, key)) << ntx;
    }

private:
    // The live rows that the case takes as python3-dbf reads them from the table's file, sorted.
    Rows python_rows(const std::string& file, const TwoSaves& s) {
        return tarvel::test::python_rows(file, s.python_filter, s.python_line);
    }
};

}  // namespace tarvel::shell::testing
