// Operators: the login with its passwords (first password, wrong and empty input, older stored values,
// an operator working elsewhere), the guard of F2 in the list, rights, the transforms of names and older
// passwords, and the retries of appends and locks against another process.
#include <optional>

#include "other_process.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/clock.hpp"
#include "shell/operators.hpp"
#include "shell_fixture.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

using test::OtherProcess;

class OperatorsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        fs::create_directories(root_ / "d");
        opr_ = (root_ / "d" / "OPER").string();
        edt_ = (root_ / "d" / "EDIT").string();
        ASSERT_TRUE(dbf::create_table(opr_, {{"NPP", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"PASS", 'C', 100, 0},
                                             {"PREDIT", 'N', 1, 0}}));
        ASSERT_TRUE(dbf::create_table(edt_, {{"PREDIT", 'N', 1, 0}, {"ALIAS", 'C', 7, 0}}));
        dbf::Workspace w;
        dbf::Area* e = w.use(edt_, "E", dbf::kExclusive);
        EXPECT_TRUE(e->append());
        EXPECT_TRUE(e->put("PREDIT", Value(3)));
        EXPECT_TRUE(e->put("ALIAS", Value("LIC")));
        ASSERT_TRUE(e->order_create(edt_ + "1", "STR(PREDIT,1)+UPPER(ALIAS)"));
        dbf::Area* o = w.use(opr_, "O", dbf::kExclusive);
        ASSERT_TRUE(o->order_create(opr_ + "1", "STR(NPP,3)"));
    }
    void TearDown() override {
        ui::set_message_route({});
        ShellTest::TearDown();
    }
    // Adds an operator row (before open()).
    void add(int npp, const std::string& name, const std::string& pass, int group = 1) {
        dbf::Workspace w;
        dbf::Area* o = w.use(opr_, "O", dbf::kExclusive);
        o->order_add(opr_ + "1");
        EXPECT_TRUE(o->append());
        EXPECT_TRUE(o->put("NPP", Value(npp)));
        EXPECT_TRUE(o->put("NAME", Value(name)));
        EXPECT_TRUE(o->put("PASS", Value(pass)));
        EXPECT_TRUE(o->put("PREDIT", Value(group)));
    }
    void open() {
        dbf::Area* o = dbf::ws().use(opr_, "OPR");
        ASSERT_TRUE(o && o->order_add(opr_ + "1"));
        dbf::Area* e = dbf::ws().use(edt_, "EDT");
        ASSERT_TRUE(e && e->order_add(edt_ + "1"));
    }
    // Message boxes answer from `answers` in turn (button numbers) and are recorded.
    void answer(std::vector<int> answers) {
        answers_ = std::move(answers);
        told_.clear();
        ui::set_message_route([this](std::string_view text, std::string_view, int, int) -> std::optional<int> {
            told_ += text::to_utf8(text) + "\n";
            if (answers_.empty()) return 1;
            int a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        });
    }
    void type(const std::string& cp866) {
        hl_->feed_text(cp866);
        hl_->feed(term::K_ENTER);
    }
    // PASS of an operator as another workstation reads it.
    std::string pass_of(int npp) {
        dbf::Workspace w;
        dbf::Area* o = w.use(opr_, "O");
        o->order_add(opr_ + "1");
        return o->seek(Value(npp)) ? text::alltrim(o->field("PASS").text()) : "?";
    }
    // Whether another workstation may take the operator's row now.
    bool row_free(int npp) {
        dbf::Workspace w;
        dbf::Area* o = w.use(opr_, "O");
        o->order_add(opr_ + "1");
        return o->seek(Value(npp)) && o->lock();
    }

    std::string opr_, edt_, told_;
    std::vector<int> answers_;
};

constexpr int ENTER = term::K_ENTER, ESC = term::K_ESC;

TEST_F(OperatorsTest, LoginPasswords) {
    const std::string good = hash_password("good");
    const std::string legacy_odd = MYCODER("a\xFF");  // holds a "?": kept until its owner logs in
    ASSERT_NE(legacy_odd.find('?'), std::string::npos);
    struct Case {
        const char* name;
        std::string stored;
        std::vector<std::string> inputs;  // one per password window
        std::vector<int> answers;         // the message boxes in turn
        bool admitted;
        const char* told;                 // a message that must have been shown
        std::string works_after;          // a password the stored value admits afterwards ("": empty stays)
        int waited_s;                     // seconds waited after wrong passwords
    } cases[] = {
        {"first password", "", {"pw1"}, {1}, true, "ваш пароль сохранен", "pw1", 0},
        {"no password kept", "", {""}, {1}, true, "при отказе от пароля", "", 0},
        {"wrong, then right", good, {"bad", "good"}, {2}, true, "вы неверно ввели пароль", "good", 1},
        {"wrong twice waits longer", good, {"bad", "bad2", "good"}, {2, 2}, true, "неверно", "good", 3},
        {"empty input refused", good, {""}, {1, 2}, false, "вы не ввели пароль", "good", 1},
        {"older value admitted and replaced", legacy_odd, {"a\xFF"}, {}, true, "", "a\xFF", 0},
        {"decodable older value replaced on open", MYCODER("abc"), {"abc"}, {}, true, "", "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbf::ws().close_all();
        fs::remove(opr_ + ".dbf");
        fs::remove(opr_ + "1.ntx");
        ASSERT_TRUE(dbf::create_table(opr_, {{"NPP", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"PASS", 'C', 100, 0},
                                             {"PREDIT", 'N', 1, 0}}));
        {
            dbf::Workspace w;
            ASSERT_TRUE(w.use(opr_, "O", dbf::kExclusive)->order_create(opr_ + "1", "STR(NPP,3)"));
        }
        add(1, "Operator", c.stored);
        open();
        answer(c.answers);
        hl_->feed(ENTER);  // the list: operator 1
        for (const std::string& in : c.inputs) type(in);
        if (!c.admitted) hl_->feed(ESC);  // back in the list: leave it
        sys::UseClock clock(*hl_);
        std::int64_t t0 = sys::clock().now_ms();
        EXPECT_EQ(CHOPER(1, false), c.admitted);
        EXPECT_EQ(hl_->pending(), 0u);
        EXPECT_GE(sys::clock().now_ms() - t0, c.waited_s * 1000LL);
        EXPECT_LT(sys::clock().now_ms() - t0, c.waited_s * 1000LL + 1000);
        if (*c.told) {
            EXPECT_NE(told_.find(c.told), std::string::npos) << told_;
        }
        EXPECT_EQ(told_.find("good"), std::string::npos);  // a password is never part of a message
        std::string stored = pass_of(1);
        if (c.works_after.empty()) {
            EXPECT_TRUE(stored.empty() || stored == c.stored);
        } else {
            EXPECT_TRUE(is_password_hash(stored)) << stored;
            EXPECT_TRUE(verify_password(stored, c.works_after));
        }
        // The admitted operator's row stays locked; a refused one's is free again.
        EXPECT_EQ(row_free(1), !c.admitted);
    }
}

TEST_F(OperatorsTest, AnOperatorWorkingElsewhereIsRefused) {
    add(1, "Operator", "");
    std::string f = opr_;
    OtherProcess other([f](dbf::Workspace& w) {
        dbf::Area* o = w.use(f, "O");
        return o && o->order_add(f + "1") && o->seek(Value(1)) && o->lock();
    });
    ASSERT_TRUE(other.ready());
    open();
    // Every key that chooses a row meets the same lock: no password is asked, and the operator stays
    // with the other workstation.
    for (int choose : {ENTER, term::K_F10}) {
        SCOPED_TRACE(choose);
        answer({1, 2});  // "already working", then "leave the program ?" Yes
        hl_->feed({choose, ESC});
        EXPECT_FALSE(CHOPER(1, false));
        EXPECT_EQ(told_, "Внимание !|Выбранный пользователь уже работает с программой\n"
                         "Запрос|Подтвердите выход из программы ?\n");
    }
    EXPECT_TRUE(other.release());
}

TEST_F(OperatorsTest, AddingAnOperatorAsksAnAdministratorsPassword) {
    add(1, "Admin", hash_password("root"));
    open();
    answer({1, 2});  // the wrong administrator password, then "leave the program ?" Yes
    hl_->feed(term::K_F2);
    type("nope");
    hl_->feed(ESC);
    sys::UseClock clock(*hl_);
    EXPECT_FALSE(CHOPER(1, false));
    EXPECT_NE(told_.find("Неверный пароль администратора"), std::string::npos);
    EXPECT_EQ(pass_of(2), "?");  // nobody added

    answer({2});
    hl_->feed(term::K_F2);
    type("root");
    type("Ivan N");  // typed in the Latin layout
    hl_->feed(ESC);
    EXPECT_FALSE(CHOPER(1, false));
    dbf::Area* o = dbf::ws().area("OPR");
    ASSERT_TRUE(dbf::seek_in(o, 1, Value(0)));
    EXPECT_EQ(text::alltrim(o->field("NAME").text()), std::string("Автомат"_cp));
    ASSERT_TRUE(dbf::seek_in(o, 1, Value(2)));
    EXPECT_EQ(text::alltrim(o->field("NAME").text()), std::string("Шмфт №"_cp));
}

TEST_F(OperatorsTest, RightsByGroup) {
    struct Case {
        int group;
        const char* alias;
        int fedit2;
    } cases[] = {
        {1, "KOEFF", 1}, {1, "#", 1}, {0, "LIC", 0}, {3, "lic", 3}, {3, "KFT", 0}, {4, "LIC", 0},
    };
    add(1, "Operator", "", 0);
    open();
    dbf::Area* o = dbf::ws().area("OPR");
    ASSERT_TRUE(o->seek(Value(1)) && o->lock());
    for (const Case& c : cases) {
        EXPECT_TRUE(o->put("PREDIT", Value(c.group)));
        EXPECT_EQ(FEDIT2(c.alias), c.fedit2) << c.group << " " << c.alias;
        EXPECT_EQ(FEDIT(c.alias), c.fedit2 != 0);
    }
}

TEST_F(OperatorsTest, NamesAndOlderPasswords) {
    struct Case {
        std::string in, out;
    } names[] = {
        {"Ivan", std::string("Шмфт"_cp)},
        {"N 5", std::string("№ 5"_cp)},
        {std::string("Петров pfv"_cp), std::string("Петров зам"_cp)},
        {"", ""},
    };
    for (const Case& c : names) EXPECT_EQ(FLAT2RUS(c.in), c.out);
    EXPECT_EQ(MYCODER("abc"), "bdf");
    EXPECT_EQ(MYCODER(std::string("\xFE\xFF", 2)), std::string("\xFF?", 2));
    EXPECT_EQ(MYCODER(std::string("\xFF", 1)), std::string(1, '\0'));
    EXPECT_EQ(failure_wait_seconds(1), 1);
    EXPECT_LT(failure_wait_seconds(2), failure_wait_seconds(3));
}

TEST_F(OperatorsTest, RetriesWaitForALockHeldByAnotherProcess) {
    add(1, "Operator", "");
    std::string f = opr_;
    struct Case {
        const char* mode;   // "a" append
        bool file_lock;     // the other process holds the whole file, else row 1
        std::vector<int> answers;
        bool result;
    } cases[] = {
        {"r", false, {2}, false},  // ten tries, then "No"
        {"f", false, {2}, false},
        {"a", true, {2}, false},
        {"x", false, {}, false},   // an unknown mode: false at once, no question
    };
    for (const Case& c : cases) {
        dbf::ws().close_all();
        OtherProcess other([f, c](dbf::Workspace& w) {
            dbf::Area* o = w.use(f, "O");
            return o && o->order_add(f + "1") && o->seek(Value(1)) && (c.file_lock ? o->lock_file() : o->lock());
        });
        ASSERT_TRUE(other.ready());
        open();
        answer(c.answers);
        dbf::Area* o = dbf::ws().area("OPR");
        ASSERT_TRUE(o->seek(Value(1)));
        sys::UseClock clock(*hl_);
        std::int64_t t0 = sys::clock().now_ms();
        bool r = std::string(c.mode) == "a" ? ADDREC("OPR") : MYLOCK("OPR", c.mode);
        EXPECT_EQ(r, c.result) << c.mode;
        EXPECT_EQ(static_cast<int>(std::count(told_.begin(), told_.end(), '\n')), static_cast<int>(c.answers.size()));
        if (!c.answers.empty()) {
            EXPECT_GE(sys::clock().now_ms() - t0, 900) << c.mode;
        }
        // Released meanwhile: the next try succeeds without a question.
        EXPECT_TRUE(other.release());
        if (std::string(c.mode) != "x") {
            answer({});
            EXPECT_TRUE(std::string(c.mode) == "a" ? ADDREC("OPR") : MYLOCK("OPR", c.mode)) << c.mode;
            EXPECT_EQ(told_, "");
        }
        dbf::ws().close_all();
    }
}

}  // namespace
}  // namespace tarvel::shell::testing
