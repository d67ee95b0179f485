// The "*" switch with an installation's help-editing password: the password typed is checked against its
// stored salted hash (never compared as plain text), in any case; a wrong one leaves help editing off; with
// no password stored, "*" turns help editing on without asking.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/operators.hpp"
#include "ui/frame.hpp"
#include "ui/help.hpp"
#include "ui/registry.hpp"

namespace tarvel {
namespace {

struct HelpPassword : ::testing::Test {
    void SetUp() override {
        ui::install_help();
        ui::hooks().check_help_password = [](std::string_view stored, std::string_view typed) {
            return shell::verify_password(stored, typed);
        };
        ui::register_function("HELPPWMAIN_", [](std::span<Value>) { return Value(); });
    }
    void TearDown() override {
        ui::hooks().check_help_password = {};
        ui::hooks().set_help_edit = {};
        ui::hooks().help_push = {};
        ui::hooks().help_pop = {};
        ui::HLPISEDIT(false);
        if (term::installed()) term::uninstall();
        Vars::global().clear();
    }
    // Starts the program with "{*}" and the keys typed at the question; whether help editing is on.
    bool start(const std::string& stored, std::string_view typed) {
        ui::HLPISEDIT(false);
        auto& hl = term::install_headless(25, 80);
        hl.feed_text(typed);
        hl.feed(term::K_ENTER);
        EXPECT_EQ(ui::XPMAIN("HELPPWMAIN_", Value(), stored, {"{*}"}), 0);
        question_ = term::con().text_utf8();
        term::uninstall();
        return ui::HLPISEDIT();
    }
    std::string question_;
};

TEST_F(HelpPassword, CheckedByItsHashInAnyCase) {
    const std::string stored = shell::hash_password("ПОМОЩЬ7"_cp);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("ПОМОЩЬ7"_cp), std::string::npos);
    EXPECT_TRUE(start(stored, "помощь7"_cp));
    EXPECT_FALSE(start(stored, "помощь8"_cp));
    EXPECT_FALSE(start(stored, ""));
    // None stored: nothing asked, help editing on.
    EXPECT_TRUE(start("", ""));
}

}  // namespace
}  // namespace tarvel
