// Pop-up menus and the menu bar.
//
// A menu is a framed window with one row per item; separators are lines of "─", disabled items are shown in
// the secondary colour and can be highlighted but not chosen. An item's action is a number (the menu returns
// it), a callback or a function name (run while the menu stays open), a submenu, or nothing. Hot letters
// ("~" in the prompt) choose an item in either keyboard layout; Alt with the letter's key highlights it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::ui {

// Menu item `PMITEM`.
struct PMITEM {
    std::string prompt;                           // "~" before the hot letter
    Value action;                                 // number, callback, function name, or "" for nothing
    std::shared_ptr<std::vector<PMITEM>> submenu;  // a submenu instead of `action`
    bool enabled = true;
    Value help;                                   // help-context mark while the item is highlighted
    bool separator = false;

    static PMITEM sep() {
        PMITEM i;
        i.separator = true;
        return i;
    }
    static PMITEM item(std::string_view prompt, Value action, bool enabled = true, Value help = {}) {
        PMITEM i;
        i.prompt = std::string(prompt);
        i.action = std::move(action);
        i.enabled = enabled;
        i.help = std::move(help);
        return i;
    }
    static PMITEM sub(std::string_view prompt, std::vector<PMITEM> items, bool enabled = true, Value help = {}) {
        PMITEM i;
        i.prompt = std::string(prompt);
        i.submenu = std::make_shared<std::vector<PMITEM>>(std::move(items));
        i.enabled = enabled;
        i.help = std::move(help);
        return i;
    }
};

// Opens a vertical menu at (row, col), or by the placement mode for what is not given, and returns the
// numeric action of the chosen item (or of an item of a submenu); 0 when the menu is left with Esc or F10
// (in pull-down mode also with Left or Right).
int PMENU(std::optional<int> row, std::optional<int> col, const std::vector<PMITEM>& items, int start = 1,
          int palette = 2, std::optional<int> mode = std::nullopt, bool pull_down = false);

// A one-row menu bar at (row, col) of `width` whose items open pull-down menus; returns the numeric action
// chosen. `redraw` runs when the bar starts and after each action.
int PMENULINE(int row, int col, int width, const std::vector<PMITEM>& items, int start = 1,
              std::optional<int> esc = std::nullopt, int palette = 2, Value redraw = {});

}  // namespace tarvel::ui
