// Work areas of the program: tables open under aliases, one of them current.
//
// Areas are numbered from 1. `use` opens a table in the lowest free area and selects it. Aliases are
// compared in any case. The Workspace is the field source of expressions (expr::FieldSource): "NAME" is a
// field of the current area, "ALIAS->NAME" a field of the area under that alias.
//
// Two workspaces in one process behave as two workstations: their opens, locks and exclusive uses exclude
// each other as they would between processes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/area.hpp"
#include "platform/dbf/short_names.hpp"
#include "platform/dbf/table.hpp"
#include "platform/expr/expr.hpp"

namespace tarvel::dbf {

class Workspace : public expr::FieldSource {
public:
    // The program's workspace.
    static Workspace& global();

    // The index files that every change of a table must keep up to date, by the table's file (as opened,
    // with its extension): the program's data dictionary names them. A table opened for shared writing
    // keeps those that exist up to date whatever orders its area attaches (see area.hpp).
    using OrderCatalogue = std::function<std::vector<std::string>(const std::string& table_file)>;
    static void set_order_catalogue(OrderCatalogue catalogue);

    Workspace();
    ~Workspace() override;  // closes every area
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Opens the table `file` (".dbf" added when the name has no extension) in the lowest free area under
    // `alias` (default: the file's base name in upper case) and selects it; it stands on its first visible
    // row. Clears the network-error flag first; a table that another open holds in the other mode sets it
    // (no error box). Null when the open failed; the selection then stays as it was. An alias already in use
    // is an error (gen 21).
    Area* use(std::string_view file, std::string_view alias = {}, OpenMode mode = kShared);

    // The selected area, null when it holds no table.
    Area* current();
    // The area under `alias` / with number n, null when none.
    Area* area(std::string_view alias) {
        // An alias asked lately from the same place, while no area was opened or closed since, is answered
        // from its slot here, without a call.
        if (!alias.empty() && alias.size() <= sizeof(AliasHit::alias)) {
            const AliasHit& hit = alias_hits_[alias_slot(alias.data())];
            if (hit.layout == layout_ && hit.size == alias.size() && same_short(hit.alias, alias.data(), alias.size()))
                return hit.area;
        }
        return find_area(alias);
    }
    Area* area(int n);
    // Selects the area under `alias`; an unknown alias is an error (gen 15) and changes nothing.
    bool select(std::string_view alias);
    // Selects area n (it may be empty); 0 selects the lowest free area.
    void select(int n);
    int selected() const { return current_; }

    // Holds (or releases) the reads of every area open now (see Area::hold_reads): for a run that reads the
    // same books over and over and must see them as they were when it began.
    void hold_reads(bool on);

    // Closes the current area / the area under `alias` / every area. Pending changes are written first.
    void close();
    bool close(std::string_view alias);
    void close_all();

    // Whether rows flagged deleted are hidden from navigation, seek and count (they are by default).
    bool deleted_hidden() const { return hide_deleted_; }
    void hide_deleted(bool hide) { hide_deleted_ = hide; }

    // expr::FieldSource
    expr::FieldRef resolve(std::string_view alias, std::string_view name) override;
    Value read(expr::FieldRef ref) override;
    bool deleted() override;
    long recno() override;
    std::uint64_t generation() const override { return generation_; }

    // Changes whenever an area is opened or closed (not when one is selected).
    std::uint64_t layout() const { return layout_; }

private:
    static OrderCatalogue& order_catalogue();
    void touch(bool layout);
    void close_area(int n);

    std::vector<std::unique_ptr<Area>> areas_;  // index = number - 1
    // The areas found lately by alias, as asked (a miss too); an entry holds while no area was opened or
    // closed since.
    struct AliasHit {
        std::uint8_t size = 0;
        char alias[15] = {};  // longer aliases are not kept
        std::uint64_t layout = 0;
        Area* area = nullptr;
    };
    std::array<AliasHit, 64> alias_hits_;
    // The slot of an alias, chosen by where the caller keeps it: the controls of a record ask for the same few
    // aliases from the same places many times a record.
    static std::size_t alias_slot(const char* where) {
        return ((reinterpret_cast<std::uintptr_t>(where) * 0x9E3779B97F4A7C15ULL) >> 40) % 64;
    }
    Area* find_area(std::string_view alias);
    int current_ = 1;
    bool hide_deleted_ = true;
    std::uint64_t generation_ = 0;
    std::uint64_t layout_ = 0;
};

// A value that no generation of any field source has: every source draws its generations from here, so
// that two sources never report the same one.
std::uint64_t next_generation();

}  // namespace tarvel::dbf
