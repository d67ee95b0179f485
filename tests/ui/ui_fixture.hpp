// A headless console with the desktop drawn, for the tests of the framework.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installation_vars.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/frame.hpp"

namespace tarvel::ui::testing {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { start(25, 80); }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        term::uninstall();
    }

    void start(int rows, int cols, const char* block = "03AP69") {
        hl_ = &term::install_headless(rows, cols);
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvel_ui_" + std::to_string(::getpid()) + "_" + std::to_string(++serial_));
        std::filesystem::create_directories(dir_);
        vars_.reset(dir_.string() + "/");
        prepare_desktop(block);
    }

    term::Console& con() { return term::con(); }
    // A screen row as UTF-8 (control bytes as their glyphs).
    std::string row(int r) { return con().line_utf8(r); }
    // Part of a screen row as UTF-8.
    std::string cells(int r, int c, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) text::append_utf8(s, text::glyph(con().cell(r, c + i).ch));
        return s;
    }
    term::Attr attr(int r, int c) { return con().cell(r, c).attr; }
    // Columns of a saved code page 866 row as UTF-8 (control bytes as their glyphs).
    static std::string glyphs(std::string_view cp866, int c = 0, int n = -1) {
        std::string s;
        for (int i = c; i < static_cast<int>(cp866.size()) && (n < 0 || i < c + n); ++i)
            text::append_utf8(s, text::glyph(static_cast<unsigned char>(cp866[static_cast<std::size_t>(i)])));
        return s;
    }

    // Runs `fn` whenever the program waits for a key with none fed; `fn` looks at the screen and feeds keys.
    void on_wait(std::function<void()> fn) {
        hl_->on_idle([this, fn] {
            std::size_t before = hl_->pending();
            fn();
            return hl_->pending() > before;
        });
    }

    term::Headless* hl_ = nullptr;
    std::filesystem::path dir_;
    tarvel::test::InstallationVars vars_;
    static inline int serial_ = 0;
};

}  // namespace tarvel::ui::testing
