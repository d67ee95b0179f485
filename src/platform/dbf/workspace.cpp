#include "platform/dbf/workspace.hpp"

#include <atomic>
#include <cstring>

#include "platform/dbf/rowlog.hpp"
#include "platform/dbf/short_names.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::dbf {

std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

namespace {
// The global workspace closes what is still open when the program ends. Everything its closing uses (the
// registry of writes, the row groups, the files, the clock, the error channel) is never destroyed, so no order
// in which those were first used can make that closing touch a destroyed object.
Workspace& make_global() {
    static Workspace ws;
    return ws;
}
}  // namespace

Workspace& Workspace::global() {
    static Workspace& ws = make_global();
    return ws;
}

Workspace::Workspace() { touch(true); }

Workspace::~Workspace() {
    try {
        close_all();
    } catch (...) {
        // The program is ending through the error channel; nothing more can be reported here.
    }
}

void Workspace::touch(bool layout) {
    generation_ = next_generation();
    if (layout) layout_ = generation_;
}

Area* Workspace::use(std::string_view file, std::string_view alias, OpenMode mode) {
    sys::set_neterr(false);
    std::string name = with_extension(file, ".dbf");
    std::string al;
    if (alias.empty()) {
        std::size_t slash = name.find_last_of("/\\");
        std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
        al = base.substr(0, base.rfind('.'));
    } else {
        al = std::string(alias);
    }
    al = text::upper(text::alltrim(al));
    if (area(al)) {
        sys::RtError e;
        e.gen = sys::EG_OPEN;
        e.subsystem = kSubsystem;
        e.subcode = 1000 + sys::EG_OPEN;
        e.description = std::string("Псевдоним уже используется"_cp);
        e.filename = name;
        e.operation = al;
        e.can_default = true;
        sys::raise(e);
        return nullptr;
    }
    auto table = Table::open(name, mode);
    if (!table) return nullptr;
    const bool shared_writer = !mode.exclusive && !mode.readonly;
    // What a killed writer left half done is completed before anybody reads or changes the table.
    if (shared_writer) (void)put_back_gone_groups(*table, groups_mark(table->path()), nullptr, true);
    // A reader completes it too where it may write, or is refused: its walk never shows a dead writer's half.
    FolderSight sight;
    if (mode.readonly && !mode.exclusive && !settle_before_reading(table->path(), &sight)) {
        sys::set_neterr(true);
        return nullptr;
    }
    int n = 1;
    while (n <= static_cast<int>(areas_.size()) && areas_[static_cast<std::size_t>(n - 1)]) ++n;
    if (n > static_cast<int>(areas_.size())) areas_.resize(static_cast<std::size_t>(n));
    areas_[static_cast<std::size_t>(n - 1)].reset(new Area(*this, n, al, std::move(table)));
    current_ = n;
    touch(true);
    Area* a = areas_[static_cast<std::size_t>(n - 1)].get();
    // A reader that stays open looks again before its walks and seeks, from what this look found.
    if (mode.readonly && !mode.exclusive) a->set_reader_sight(sight);
    if (shared_writer && order_catalogue()) a->keep_orders(order_catalogue()(a->file()));
    a->top();
    return a;
}

Workspace::OrderCatalogue& Workspace::order_catalogue() {
    static OrderCatalogue& catalogue = *new OrderCatalogue;  // never destroyed, as the registry of writes
    return catalogue;
}

void Workspace::set_order_catalogue(OrderCatalogue catalogue) { order_catalogue() = std::move(catalogue); }

Area* Workspace::current() { return area(current_); }

Area* Workspace::area(int n) {
    if (n < 1 || n > static_cast<int>(areas_.size())) return nullptr;
    return areas_[static_cast<std::size_t>(n - 1)].get();
}

Area* Workspace::find_area(std::string_view alias) {
    const bool keep = !alias.empty() && alias.size() <= sizeof(AliasHit::alias);
    std::string want = text::upper(text::alltrim(alias));
    Area* found = nullptr;
    for (auto& a : areas_)
        if (a && a->alias() == want) {
            found = a.get();
            break;
        }
    if (keep) {
        AliasHit& hit = alias_hits_[alias_slot(alias.data())];
        hit.size = static_cast<std::uint8_t>(alias.size());
        std::memcpy(hit.alias, alias.data(), alias.size());
        hit.layout = layout_;
        hit.area = found;
    }
    return found;
}

void Workspace::hold_reads(bool on) {
    for (auto& a : areas_)
        if (a) a->hold_reads(on);
}

bool Workspace::select(std::string_view alias) {
    Area* a = area(alias);
    if (!a) {
        sys::RtError e;
        e.gen = sys::EG_NOALIAS;
        e.subsystem = kSubsystem;
        e.subcode = 1000 + sys::EG_NOALIAS;
        e.description = std::string("Псевдоним не найден"_cp);
        e.operation = std::string(alias);
        e.can_default = true;
        sys::raise(e);
        return false;
    }
    current_ = a->number();
    touch(false);
    return true;
}

void Workspace::select(int n) {
    if (n <= 0) {
        n = 1;
        while (n <= static_cast<int>(areas_.size()) && areas_[static_cast<std::size_t>(n - 1)]) ++n;
    }
    current_ = n;
    touch(false);
}

void Workspace::close_area(int n) {
    Area* a = area(n);
    if (!a) return;
    // Pending changes are written first; the area is closed even when that fails.
    struct Drop {
        Workspace* ws;
        int n;
        ~Drop() {
            for (auto& other : ws->areas_)
                if (other) std::erase_if(other->relations_, [&](const Area::Relation& r) { return r.child == n; });
            ws->areas_[static_cast<std::size_t>(n - 1)].reset();
            ws->touch(true);
        }
    } drop{this, n};
    a->close();
}

void Workspace::close() { close_area(current_); }

bool Workspace::close(std::string_view alias) {
    Area* a = area(alias);
    if (!a) return false;
    close_area(a->number());
    return true;
}

void Workspace::close_all() {
    for (int n = 1; n <= static_cast<int>(areas_.size()); ++n) close_area(n);
    current_ = 1;
    touch(false);
}

expr::FieldRef Workspace::resolve(std::string_view alias, std::string_view name) {
    Area* a = alias.empty() ? current() : area(alias);
    if (!a) return {};
    return {a->number() - 1, a->table().field_index(name)};
}

Value Workspace::read(expr::FieldRef ref) {
    Area* a = area(ref.area + 1);
    if (!a || ref.field < 0 || ref.field >= a->fcount()) return Value();
    return a->field(ref.field + 1);
}

bool Workspace::deleted() {
    Area* a = current();
    return a && a->deleted();
}

long Workspace::recno() {
    Area* a = current();
    return a ? static_cast<long>(a->recno()) : 0;
}

}  // namespace tarvel::dbf
