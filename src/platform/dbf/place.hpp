// Where a work area stands: its order and its row. Code that moves through a table on behalf of someone else
// keeps the place and puts it back, so that the caller finds its area as it left it.
//
//   { dbf::KeepPlace keep(fns); ... seek and skip ... }       // back on its order and row at the scope's end
//   dbf::Place p = dbf::Place::of(ws, "PLAC"); ... p.restore();  // by alias, put back when asked
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dbf/area.hpp"
#include "platform/dbf/workspace.hpp"
#include "platform/value/value.hpp"

namespace tarvel::dbf {

// The program's work areas.
inline Workspace& ws() { return Workspace::global(); }

class Place {
public:
    Place() = default;
    // The place of an area (nothing is kept for none).
    static Place of(Area* a) {
        Place p;
        if (a) p.area_ = a, p.order_ = a->order(), p.recno_ = a->recno();
        return p;
    }
    // The place of the area of that alias; `restore` finds the area again by its alias, so it holds across
    // a close and reopen of the table.
    static Place of(Workspace& ws, std::string_view alias) {
        Place p = of(ws.area(alias));
        if (p.area_) p.ws_ = &ws, p.alias_ = alias, p.area_ = nullptr;
        return p;
    }
    bool kept() const { return area_ || ws_; }
    int order() const { return order_; }
    std::uint32_t recno() const { return recno_; }
    // Puts the area back on its order and row.
    void restore() const {
        Area* a = ws_ ? ws_->area(alias_) : area_;
        if (!a) return;
        a->set_order(order_);
        a->go(recno_);
    }

private:
    Area* area_ = nullptr;
    Workspace* ws_ = nullptr;
    std::string alias_;
    int order_ = 0;
    std::uint32_t recno_ = 0;
};

// Puts an area back on the order and the row it stood on when the scope began.
class KeepPlace {
public:
    explicit KeepPlace(Area* a) : place_(Place::of(a)) {}
    KeepPlace(Workspace& ws, std::string_view alias) : place_(Place::of(ws, alias)) {}
    ~KeepPlace() { place_.restore(); }
    KeepPlace(const KeepPlace&) = delete;
    KeepPlace& operator=(const KeepPlace&) = delete;

private:
    Place place_;
};

// Seeks `key` on the area's order number `order` (the area stays on that order); true when found.
inline bool seek_in(Area* a, int order, const Value& key, bool soft = false) {
    if (!a) return false;
    a->set_order(order);
    return a->seek(key, soft);
}

}  // namespace tarvel::dbf
