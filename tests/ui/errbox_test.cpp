/*
 * Checks how the run-time error handler LUMBOERROR answers errors built by hand: silently with a
 * default, or through a box whose buttons depend on the error. Each test feeds keys to the
 * headless terminal, calls the handler and compares the returned action. The fixture replaces the
 * table-creation hooks with recorders, so a press of the create button leaves an entry in calls_
 * and no file on disk. The screen is copied when the handler waits for a key, because the box can
 * be read only while it is up. Ending the program arrives as a ProgramEnd exception.
 */
#include <filesystem>
#include <fstream>

#include "platform/sys/error.hpp"
#include "platform/term/keys.hpp"
#include "ui/errsys.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;
namespace fs = std::filesystem;

// One recorded request to the creation hook. The defaulted comparison lets a test match the whole
// list at once, so an extra or repeated request fails too.
struct MakeCall {
    std::string entry, target;
    std::vector<int> indexes;
    bool keep_open;
    bool operator==(const MakeCall&) const = default;
};

class ErrorBox : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        cwd_ = fs::current_path();
        fs::current_path(dir_);  // a quit writes its log here
        sys::set_neterr(false);
        // Both hooks capture the fixture: creating_ is read at the time of the call, so a test can
        // change it between cases, and the second hook reports success without building anything.
        set_create_hooks({[this] { return creating_; },
                          [this](std::string_view entry, std::string_view target, const std::vector<int>& idx, bool keep) {
                              calls_.push_back({std::string(entry), std::string(target), idx, keep});
                              return true;
                          }});
    }
    // The hooks go first because they hold a pointer to this fixture. The working directory
    // belongs to the whole process, so it is put back as well.
    void TearDown() override {
        set_create_hooks({});
        fs::current_path(cwd_);
        UiTest::TearDown();
    }
    // Runs the handler; at the first wait for a key the screen is kept (UTF-8 rows) and `keys` are fed.
    sys::Action handle(const sys::RtError& e, std::vector<int> keys) {
        shot_.clear();
        // A non-empty shot_ marks the keys as already fed, so later waits add nothing; clearing it
        // above lets one test call handle() several times. The keys are copied so that the
        // callback does not depend on a parameter that ends with this call.
        on_wait([&, keys] {
            if (!shot_.empty()) return;
            for (int r = 0; r < con().rows(); ++r) shot_.push_back(row(r));
            for (int k : keys) hl_->feed(k);
        });
        return LUMBOERROR(e);
    }
    // Searches row by row, so a text that wraps onto a second row is not found.
    bool shown(const std::string& utf8) const {
        for (const auto& r : shot_)
            if (r.find(utf8) != std::string::npos) return true;
        return false;
    }
    // The subcode is 1000 plus the general code, and each code other than EG_CORRUPTION gets the
    // open-error description, even a read or write error.
    static sys::RtError error(int gen, int os, std::string file, bool retry) {
        sys::RtError e;
        e.gen = gen;
        e.os = os;
        e.subsystem = "DBFNTX";
        e.subcode = 1000 + gen;
        e.description = gen == sys::EG_CORRUPTION ? std::string("Файл поврежден"_cp) : std::string("Ошибка открытия"_cp);
        e.filename = text::to_cp866(file);
        e.can_retry = retry;
        e.can_default = true;
        return e;
    }
    fs::path cwd_;
    bool creating_ = false;
    std::vector<MakeCall> calls_;
    std::vector<std::string> shot_;
};

TEST_F(ErrorBox, SilentCasesNeedNoKey) {
    struct Case {
        int gen, os;
        bool can_default, neterr;
    } cases[] = {
        {sys::EG_ZERODIV, 0, true, false},
        {sys::EG_OPEN, sys::OS_SHARING, true, true},       // held exclusively by another workstation
        {sys::EG_APPENDLOCK, sys::OS_SHARING, true, true},  // append lock refused
        {sys::EG_APPENDLOCK, 0, true, true},
    };
    for (const auto& c : cases) {
        // An earlier case may have left the flag true, which would hide a handler that fails to
        // set it.
        sys::set_neterr(false);
        sys::RtError e = error(c.gen, c.os, "ved2024.dbf", true);
        e.can_default = c.can_default;
        // No key is fed: a box would wait and fail the test.
        EXPECT_EQ(LUMBOERROR(e), sys::Action::Default) << c.gen;
        EXPECT_EQ(sys::neterr(), c.neterr) << c.gen;
    }
    // Through the channel a division by zero gives the operation's default (0) and the program goes on.
    install_error_handler();
    sys::RtError z = error(sys::EG_ZERODIV, 0, "", false);
    EXPECT_EQ(sys::raise(z), sys::Action::Default);
    // Removes the handler installed above so that it does not outlast this test.
    sys::set_handler({});
}

TEST_F(ErrorBox, MissingIndexOffersCreateAndBuildsThatIndex) {
    // Enter presses the start button, which is the last one.
    EXPECT_EQ(handle(error(sys::EG_OPEN, 2, "C:\\DATA\\PAR20241.NTX", true), {term::K_ENTER}), sys::Action::Retry);
    EXPECT_TRUE(shown("Ошибка Морвель:"));
    EXPECT_TRUE(shown("'Ошибка открытия C:\\DATA\\PAR20241.NTX' ( Код DBFNTX/1021 )"));
    EXPECT_TRUE(shown("Код ошибки DOS = 2"));
    EXPECT_TRUE(shown("'Файл не найден'"));
    EXPECT_TRUE(shown(" Завершить ")) << "button 1";
    EXPECT_TRUE(shown(" Повтоpить ")) << "with the Latin p of the system's text";
    EXPECT_TRUE(shown("►Создать◄")) << "the start button";
    // PAR20241.NTX is taken apart into the entry PAR, the table path ending in PAR2024 and index
    // number 1, the last digit of the name. Only that index is requested, with the keep flag true.
    EXPECT_EQ(calls_, (std::vector<MakeCall>{{"PAR", "C:\\DATA\\PAR2024", {1}, true}}));
}

TEST_F(ErrorBox, ButtonsByCase) {
    struct Case {
        int gen, os;
        bool retry, creating;
        std::vector<const char*> buttons;  // in order on the button row
    } cases[] = {
        {sys::EG_OPEN, 2, true, false, {"Завершить", "Повтоpить", "Создать"}},
        {sys::EG_OPEN, 2, true, true, {"Завершить", "Повтоpить"}},  // the dictionary is creating already
        {sys::EG_CORRUPTION, 0, false, false, {"Завершить", "Создать"}},
        {sys::EG_WRITE, 29, true, false, {"Завершить", "Повтоpить"}},
        {sys::EG_READ, 30, false, false, {"Завершить"}},
    };
    for (const auto& c : cases) {
        creating_ = c.creating;
        // Enter presses the start button, the last one; with "~Завершить" alone that ends the program.
        ::testing::internal::CaptureStderr();
        try {
            EXPECT_EQ(handle(error(c.gen, c.os, "/data/ved2024.dbf", c.retry), {term::K_ENTER}), sys::Action::Retry);
            // Reached only when the handler returned, so there must have been another button after
            // the one that ends the program.
            EXPECT_GT(c.buttons.size(), 1u);
        } catch (const ProgramEnd& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(c.buttons.size(), 1u);
            EXPECT_TRUE(fs::exists(dir_ / kFatalLog));
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        // The read-error text is expected only in the single-button case, which quits. It cannot
        // come from the description, since error() puts the open-error text there.
        EXPECT_EQ(err.find("'Ошибка чтения'") != std::string::npos, c.buttons.size() == 1) << err;
        std::string buttons;
        for (const auto& r : shot_)
            if (r.find("Завершить") != std::string::npos) buttons = r;
        // Each search starts where the previous caption was found, so captions in the wrong order
        // fail.
        std::size_t at = 0;
        for (const char* b : c.buttons) {
            std::size_t p = buttons.find(b, at);
            EXPECT_NE(p, std::string::npos) << b << " in " << buttons;
            at = p == std::string::npos ? at : p;
        }
        // The loop above proves that the expected captions are present; this count proves that
        // none of the three appears beyond them.
        int count = 0;
        for (const char* b : {"Завершить", "Повтоpить", "Создать"}) count += buttons.find(b) != std::string::npos;
        EXPECT_EQ(count, static_cast<int>(c.buttons.size())) << buttons;
    }
}

TEST_F(ErrorBox, DamagedTableIsKeptAsideThenCreated) {
    fs::path file = dir_ / "ved2024.dbf";
    std::ofstream(file) << "damaged rows";
    std::vector<std::string> notice;
    int waits = 0;
    // Two waits are expected: the first is the error box, the second the notice about the kept
    // file, which is copied before Enter closes it.
    on_wait([&] {
        if (++waits == 1) {
            hl_->feed(term::K_ENTER);  // "~Создать"
        } else if (notice.empty()) {
            for (int r = 0; r < con().rows(); ++r) notice.push_back(row(r));
            hl_->feed(term::K_ENTER);
        }
    });
    EXPECT_EQ(LUMBOERROR(error(sys::EG_CORRUPTION, 0, file.string(), true)), sys::Action::Retry);
    // The recording hook creates no table, so the name must be free once the handler has moved the
    // damaged file to ved2024.bad.
    EXPECT_FALSE(fs::exists(file));
    std::ifstream kept(dir_ / "ved2024.bad");
    std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "damaged rows");
    bool told = false;
    for (const auto& r : notice) told |= r.find((dir_ / "ved2024.bad").string()) != std::string::npos;
    EXPECT_TRUE(told) << "the operator is told where the damaged file is";
    EXPECT_EQ(calls_, (std::vector<MakeCall>{{"VED", (dir_ / "ved2024").string(), {}, false}}));
}

TEST_F(ErrorBox, MissingTableThatIsThereByNowIsNotCreatedAgain) {
    fs::path file = dir_ / "lpu.dbf";
    std::ofstream(file) << "rows";
    EXPECT_EQ(handle(error(sys::EG_OPEN, 2, file.string(), true), {term::K_ENTER}), sys::Action::Retry);
    // The file exists although the error says it is missing, so the create button leads to a plain
    // retry.
    EXPECT_TRUE(calls_.empty());
    // With the file really gone, the same error and key now produce exactly one request, without
    // indexes and with the keep flag false.
    fs::remove(file);
    EXPECT_EQ(handle(error(sys::EG_OPEN, 2, file.string(), true), {term::K_ENTER}), sys::Action::Retry);
    EXPECT_EQ(calls_, (std::vector<MakeCall>{{"LPU", (dir_ / "lpu").string(), {}, false}}));
}

}  // namespace
}  // namespace tarvel::ui
