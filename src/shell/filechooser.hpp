// The file chooser `PFILEMAN`: the subfolders and the files of a folder that match a mask, in three
// columns of 19 names, with the way into a subfolder and back up. The host has one drive, the root of its
// file system: the drive choice (F2) offers it alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/date.hpp"

namespace tarvel::shell {

// One entry of the list: a folder ("..", a subfolder, or the placeholder "пусто" of an empty list) or a file.
struct ChooserEntry {
    std::string name;  // code page 866; files lower-cased
    bool folder = false;
    std::uintmax_t size = 0;
    Date date;
    bool operator==(const ChooserEntry&) const = default;
};

// The entries of `folder` (program path, "/" or "\" separators): ".." unless it is the root, the subfolders
// sorted whatever their case, then the files whose name matches `mask` ("*" and "?", whatever the case),
// lower-cased and sorted the same way; the single folder entry "пусто" when there is nothing.
std::vector<ChooserEntry> chooser_list(const std::string& folder, const std::string& mask);

// Whether a name matches a mask of "*" and "?" whatever the case of either.
bool mask_match(const std::string& name, const std::string& mask);

// The chosen entry and the first entry of the page among `count` entries, 57 on a page (three columns of 19).
struct ChooserCursor {
    static constexpr int kRows = 19, kPage = 57;
    int sel = 0, first = 0;
    // Moves the selection by `delta` within the list; when it leaves the page the page start moves by the
    // same number of entries.
    void move(int delta, int count);
};

// `PFILEMAN([cMask], [cFolder])`: the full name of the chosen file (folder + "/" + name), or "" when the
// chooser was left with Esc or F10. Without a folder the current one.
std::string PFILEMAN(const std::string& mask = "*.*", const std::string& folder = {});

}  // namespace tarvel::shell
