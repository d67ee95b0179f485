#include "platform/dbf/area.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/dbf/rowgroup.hpp"
#include "platform/dbf/workspace.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::dbf {

namespace {

constexpr int kMaxKeyLen = 250;
constexpr std::uint32_t kBuildChunk = 4096;       // records read at once while an index is built,
constexpr std::size_t kBuildChunkBytes = 1 << 20;  // unless they are longer than this together

// A key's length and decimals from its value on the first row: a text's length, a number's STR width, 8 for a
// date, 1 for a logical; false for a value of any other type.
bool key_shape(const Value& first, int& len, int& dec) {
    dec = 0;
    switch (first.type()) {
        case Type::Text: len = static_cast<int>(first.text().size()); return true;
        case Type::Number:
            len = static_cast<int>(str(first.number()).size());
            dec = first.number().dec;
            return true;
        case Type::Date: len = 8; return true;
        case Type::Logical: len = 1; return true;
        default: len = 0; return false;
    }
}

sys::RtError engine_error(int gen, std::string description, std::string file, std::string operation) {
    sys::RtError e;
    e.gen = gen;
    e.subsystem = kSubsystem;
    e.subcode = 1000 + gen;
    e.description = std::move(description);
    e.filename = std::move(file);
    e.operation = std::move(operation);
    e.can_default = true;
    return e;
}

// The key bytes of an evaluated key: text padded or cut, a number as STR in the key's width, a date as
// DTOS, a logical as "T"/"F".
std::string make_key(const Value& v, int len, int dec) {
    std::string k;
    switch (v.type()) {
        case Type::Text: k = v.text(); break;
        case Type::Number: k = str(v.num(), len, dec); break;
        case Type::Date: k = v.date().dtos(); break;
        case Type::Logical: k.assign(1, v.logical() ? 'T' : 'F'); break;
        default: break;
    }
    k.resize(static_cast<std::size_t>(len), ' ');
    return k;
}

// Ends an index build whose rows could not be read (the failure has been reported already).
struct BuildAborted {};

bool begins_with(std::string_view key, std::string_view prefix) {
    return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

namespace {

// The fields of one row held in a buffer, for a key made apart from any area.
class RowSource : public expr::FieldSource {
public:
    RowSource(const Table& t, const std::string& rec, std::uint32_t recno) : t_(t), rec_(rec), recno_(recno) {}
    expr::FieldRef resolve(std::string_view alias, std::string_view name) override {
        if (!alias.empty()) return {};
        return {0, t_.field_index(name)};
    }
    Value read(expr::FieldRef ref) override { return t_.get(rec_.data(), ref.field); }
    bool deleted() override { return !rec_.empty() && rec_[0] == '*'; }
    long recno() override { return static_cast<long>(recno_); }
    std::uint64_t generation() const override { return 1; }

private:
    const Table& t_;
    const std::string& rec_;
    std::uint32_t recno_;
};

}  // namespace

bool row_key(const Table& table, const std::string& expression, int len, int dec, const std::string& rec,
             std::uint32_t recno, std::string& key) {
    if (rec.size() != table.record_len()) return false;
    try {
        const expr::Expr e = expr::Expr::compile(expression);
        for (const auto& r : e.references())
            if ((r.kind != expr::Reference::Kind::Name && r.kind != expr::Reference::Kind::Field) ||
                table.field_index(r.name) < 0)
                return false;
        RowSource src(table, rec, recno);
        key = make_key(e.eval(&src), len, dec);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The field source of this area's own expressions (keys, filter, relations): unqualified names are fields of
// this area whichever area is selected.
class Area::Source : public expr::FieldSource {
public:
    explicit Source(Area& a) : a_(a) {}
    expr::FieldRef resolve(std::string_view alias, std::string_view name) override {
        if (!alias.empty()) return a_.ws_->resolve(alias, name);
        return {a_.number_ - 1, a_.table_->field_index(name)};
    }
    Value read(expr::FieldRef ref) override {
        if (ref.area == a_.number_ - 1 && ref.field >= 0 && ref.field < a_.fcount())
            return a_.value_of(ref.field);
        return a_.ws_->read(ref);
    }
    bool deleted() override { return a_.deleted(); }
    long recno() override { return static_cast<long>(a_.recno_); }
    std::uint64_t generation() const override {
        if (seen_ != a_.ws_->layout() || gen_ == 0) {
            seen_ = a_.ws_->layout();
            gen_ = next_generation();
        }
        return gen_;
    }

private:
    Area& a_;
    mutable std::uint64_t seen_ = 0;
    mutable std::uint64_t gen_ = 0;
};

Area::Area(Workspace& ws, int number, std::string alias, std::unique_ptr<Table> table)
    : ws_(&ws), number_(number), alias_(std::move(alias)), table_(std::move(table)) {
    source_ = std::make_unique<Source>(*this);
    buf_.assign(table_->record_len(), ' ');
    recno_ = table_->known_count() + 1;
    if (!table_->exclusive() && !table_->readonly()) {
        groups_mark_ = groups_mark(table_->path());
        log_ = std::make_unique<RowLog>(table_->path());  // nothing is made before it is needed
    }
}

// An orders build fed with the rows as they are written (see orders_feed_begin).
struct Area::Feed {
    std::vector<std::pair<std::string, std::string>> orders;
    std::vector<std::string> names;
    std::vector<expr::Expr> kes;
    std::vector<std::vector<KeyPiece>> pieces;
    std::vector<int> lens, decs;
    std::vector<Ntx::Target> targets;
    std::unique_ptr<Ntx::ManyBuild> build;
    std::vector<std::string> keys;
    std::vector<char> row;   // the row given, standing in for the current row while its keys are made
    std::string made;
    // Each order's key as steps over the row's bytes (see make).
    struct Op {
        enum Kind : std::uint8_t { Copy, Str, Date, Lit, Upper, UpperEnd, If, Jump, Fail } kind = Fail;
        std::uint32_t off = 0, len = 0;    // Copy, Str, Date: the bytes of the row
        int dec = 0;                       // Str: the field's decimals
        const KeyPiece* piece = nullptr;   // Lit: its text; If: its tests
        std::uint32_t to = 0;              // If: the first step of the terms when the tests fail; Jump: where to go
    };
    std::vector<std::vector<Op>> steps;
    static void compile(const Table& t, const std::vector<KeyPiece>& pieces, std::vector<Op>& out);
    // The key made from `row` into `out`: the end of the bytes written, or null for a term that needs more
    // than the bytes (the key is then made on the current row), as append_pieces makes it on that row.
    static char* make(const Table& t, const std::vector<Op>& steps, const char* row, char* out);
    // The keys made from the row's bytes, before they are cut or padded: room_each bytes for each.
    std::vector<char> room;
    std::size_t room_each = 0;
    std::vector<std::string_view> views;
    std::uint32_t fed = 0;   // rows 1..fed were given
    // The table's read mark after the last row given: every later write through this open (the only one
    // that writes the table) changes it, and the keys made are then no longer sure to be the rows'.
    std::uint64_t mark = 0;
};

// The key of one order made from a row's bytes, to check the rows that a walk lands on.
struct Area::KeyMaker {
    const Ntx* ntx = nullptr;
    bool usable = false;            // the key is made from the row's bytes alone
    std::vector<KeyPiece> pieces;
    std::vector<Feed::Op> steps;    // over `pieces`, which stay where they are
    std::string room;               // the key made by the steps
    std::string text;               // the key made term by term (a number not stored as STR writes it)
};

Area::~Area() = default;

void Area::orders_feed_begin(const std::vector<std::pair<std::string, std::string>>& orders) {
    feed_.reset();
    if (orders.empty() || !table_->exclusive() || table_->readonly() || table_->read_mark(1) == 0) return;
    auto f = std::make_unique<Feed>();
    f->orders = orders;
    const std::size_t count = orders.size();
    f->names.resize(count);
    f->kes.resize(count);
    f->pieces.resize(count);
    f->targets.resize(count);
    f->keys.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        f->names[i] = with_extension(orders[i].first, ".ntx");
        try {
            f->kes[i] = expr::Expr::compile(orders[i].second);
        } catch (const expr::ExprError&) {
            return;
        }
        // Only keys made from the row's bytes alone: an expression may read more than the row, which may
        // read otherwise by the time the orders are made.
        f->pieces[i] = key_pieces(orders[i].second);
        if (f->pieces[i].empty()) return;
        for (const KeyPiece& p : f->pieces[i])
            if (p.kind == KeyPiece::Run) return;
        f->targets[i].path = sys::find_on_disk(f->names[i]);
    }
    f->row.resize(table_->record_len());
    f->steps.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        Feed::compile(*table_, f->pieces[i], f->steps[i]);
        f->room_each = std::max(f->room_each, feed_room(f->pieces[i]));
    }
    f->room.resize(f->room_each * count);
    f->views.resize(count);
    f->mark = table_->read_mark(1);
    feed_ = std::move(f);
}

void Area::orders_feed(const char* row, std::uint32_t recno) {
    if (!feed_) return;
    if (!feed_row(row, recno)) feed_.reset();
}

void Area::orders_feed(std::vector<char>& row, std::uint32_t recno) {
    if (!feed_) return;
    if (row.size() != feed_->row.size()) return orders_feed(row.data(), recno);
    row.swap(feed_->row);
    const bool ok = feed_row(feed_->row.data(), recno);
    row.swap(feed_->row);
    if (!ok) feed_.reset();
}

bool Area::feed_row(const char* row, std::uint32_t recno) {
    Feed& f = *feed_;
    // Since the last row given, the table has had at most the write of this row (or of the rows written
    // with it in one go).
    if (recno != f.fed + 1 || dirty_ || fresh_ || table_->read_mark(1) - f.mark > 1) return false;
    // Most rows: every key straight from the bytes of the row given, where they lie.
    if (f.build) {
        const std::size_t count = f.orders.size();
        bool fast = true;
        for (std::size_t i = 0; i < count && fast; ++i) {
            // Each key in its own stretch of the room (the build cuts it or pads it to the key's length).
            char* const at = f.room.data() + i * f.room_each;
            const char* const end = Feed::make(*table_, f.steps[i], row, at);
            if (!(fast = end != nullptr)) break;
            f.views[i] = std::string_view(at, static_cast<std::size_t>(end - at));
        }
        if (fast) {
            try {
                f.build->add(f.views, recno);
            } catch (...) {  // the build is dropped; orders_create meets the failure again
                return false;
            }
            f.fed = recno;
            f.mark = table_->read_mark(1);
            return true;
        }
    }
    // The row stands in for the current one while its keys are made; a failure of any kind drops the
    // build (orders_create then meets it as it always has).
    if (row != f.row.data()) std::memcpy(f.row.data(), row, f.row.size());
    bool raised = false, ok = true;
    {
        sys::Handler own = sys::set_handler([&raised](const sys::RtError&) {
            raised = true;
            return sys::Action::Default;
        });
        const char* const was_mapped = mapped_;
        buf_.swap(f.row);
        const std::uint32_t was_recno = recno_;
        const bool was_eof = eof_;
        recno_ = recno;
        eof_ = false;
        row_changed();
        struct Back {
            Area* a;
            Feed& f;
            sys::Handler& h;
            std::uint32_t recno;
            bool eof;
            const char* mapped;
            ~Back() {
                sys::set_handler(std::move(h));
                a->buf_.swap(f.row);
                a->recno_ = recno;
                a->eof_ = eof;
                a->row_changed();
                a->mapped_ = mapped;
            }
        } back{this, f, own, was_recno, was_eof, was_mapped};
        try {
            const std::size_t count = f.orders.size();
            if (recno == 1) {
                // Each key's length and decimals from its key of the first row, as orders_create finds them.
                f.lens.resize(count);
                f.decs.resize(count);
                for (std::size_t i = 0; i < count && ok; ++i) {
                    int len = 0, dec = 0;
                    ok = key_shape(f.kes[i].eval(source_.get()), len, dec) && !raised && len >= 1 &&
                         len <= kMaxKeyLen;
                    f.lens[i] = len;
                    f.decs[i] = dec;
                    Ntx::Header& h = f.targets[i].header;
                    h.key_expr = f.orders[i].second;
                    h.key_len = len;
                    h.key_dec = dec;
                }
                if (ok) f.build = std::make_unique<Ntx::ManyBuild>(f.targets);
            }
            for (std::size_t i = 0; i < count && ok; ++i) {
                f.made.clear();
                ok = append_pieces(f.pieces[i], f.made) && !raised;
                f.made.resize(static_cast<std::size_t>(f.lens[i]), ' ');
                f.keys[i].assign(f.made);
            }
            if (ok) f.build->add(f.keys, recno);
        } catch (...) {  // the build is dropped; orders_create meets the failure again
            ok = false;
        }
    }
    if (!ok) return false;
    f.fed = recno;
    f.mark = table_->read_mark(1);
    return true;
}

void Area::close() {
    settle();
    table_->write_pending();
    table_->unlock();
}

void Area::raise_expr(int gen, const std::string& message, std::string_view expression, std::string_view file) {
    sys::RtError e = engine_error(gen, message, std::string(file), std::string(expression));
    sys::raise(e);
}

template <class F>
bool Area::guarded(const std::string& name, F&& f) {
    return sys::with_retry([&](sys::RtError& err) {
        try {
            f();
            return true;
        } catch (const NtxError& x) {
            err = x.error;
            err.filename = name;
            err.can_retry = true;  // the operation runs again from its start
            err.can_default = true;
            return false;
        }
    });
}

// The handler may rebuild and attach this area's orders again while it answers (the error box's "create"), so
// the order is looked up anew for every attempt and no reference to it is kept across the call.
template <class F>
bool Area::index_op(int n, F&& f) {
    return n >= 1 && n <= order_count() && maintained_op(static_cast<std::size_t>(n - 1), std::forward<F>(f));
}

template <class F>
bool Area::maintained_op(std::size_t i, F&& f) {
    for (;;) {
        if (i >= maintained()) return false;
        const Order& o = maintained(i);
        std::optional<sys::RtError> err;  // made only on a failure
        try {
            f(*o.ntx);
            return true;
        } catch (const NtxError& x) {
            err.emplace(x.error);
            err->filename = o.name;
            err->can_retry = true;  // the operation runs again from its start
            err->can_default = true;
        }
        if (sys::raise(*err) != sys::Action::Retry) return false;
    }
}

// ---- values -------------------------------------------------------------------------------------------

std::string Area::field_name(int pos) const {
    if (pos < 1 || pos > fcount()) return {};
    return structure()[static_cast<std::size_t>(pos - 1)].name;
}

const Area::Held& Area::hold(int i) const {
    if (held_.empty()) return read_held(i);
    Held& h = held_[static_cast<std::size_t>(i)];
    const std::string_view b = table_->raw(row(), i);
    if (h.len != b.size() || !same_short(h.raw, b.data(), b.size())) return read_held(i);
    h.stamp = row_stamp_;
    return h;
}

const Area::Held& Area::read_held(int i) const {
    if (held_.empty()) held_.resize(static_cast<std::size_t>(fcount()));
    Held& h = held_[static_cast<std::size_t>(i)];
    const std::string_view b = table_->raw(row(), i);
    h.stamp = row_stamp_;
    if (table_->fields()[static_cast<std::size_t>(i)].type == 'D')
        h.date = Date::from_dtos(std::string_view(b.data(), 8));
    else
        h.num = Num::val(b);
    h.len = 0;
    const std::size_t n = b.size();
    if (n <= kHeldMax) {
        // A few word copies that may overlap cover the bytes (n <= 20).
        if (n >= 8) {
            std::memcpy(h.raw, b.data(), 8);
            std::memcpy(h.raw + n - 8, b.data() + n - 8, 8);
            if (n > 16) std::memcpy(h.raw + 8, b.data() + 8, 8);
        } else if (n >= 4) {
            std::memcpy(h.raw, b.data(), 4);
            std::memcpy(h.raw + n - 4, b.data() + n - 4, 4);
        } else {
            for (std::size_t k = 0; k < n; ++k) h.raw[k] = b[k];
        }
        h.len = static_cast<std::uint8_t>(n);
    }
    return h;
}

Value Area::field(std::string_view name) {
    int i = table_->field_index(name);
    if (i < 0) {
        sys::raise(engine_error(sys::EG_NOVAR, std::string("Поле не найдено"_cp), file(), std::string(name)));
        return Value();
    }
    return value_of(i);
}

void Area::hold_reads(bool on) {
    drop_ahead();
    // A hold reads the orders as they stand when it begins: files built anew elsewhere are followed first.
    if (on && !table_->reads_held())
        for (std::size_t i = 0; i < orders_.size(); ++i) follow_order(i);
    table_->hold_reads(on);
    for (std::size_t i = 0; i < maintained(); ++i)
        if (maintained(i).ntx) maintained(i).ntx->hold_reads(on);
}

bool Area::can_change(const char* what) {
    if (eof_) return false;
    if (table_->readonly()) {
        sys::raise(engine_error(sys::EG_READONLY, std::string("Файл открыт только для чтения"_cp), file(), what));
        return false;
    }
    if (!table_->exclusive() && !table_->record_locked(recno_)) {
        sys::raise(engine_error(sys::EG_UNLOCKED, std::string("Запись не заблокирована"_cp), file(), what));
        return false;
    }
    return true;
}

void Area::set_key(Order::Key& k, expr::Expr e, int len, int dec) {
    k.len = len;
    k.dec = dec;
    k.reads.assign(static_cast<std::size_t>(fcount()), 0);
    k.any = e.reads_context();
    for (const auto& r : e.references()) {
        using Kind = expr::Reference::Kind;
        int f = r.kind == Kind::Name || r.kind == Kind::Field ? table_->field_index(r.name) : -1;
        if (f < 0) {
            k.any = true;
            break;
        }
        k.reads[static_cast<std::size_t>(f)] = 1;
    }
    k.expr = std::move(e);
}

namespace {

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool plain_name(std::string_view t) {
    return !t.empty() && !(t[0] >= '0' && t[0] <= '9') && std::all_of(t.begin(), t.end(), name_char);
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// Splits at the '+' outside brackets and quotes; nothing when anything else stands between the terms
// (another operator binds differently, so the terms would not be what the expression concatenates).
std::vector<std::string_view> top_terms(std::string_view s) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = s.find(c, i + 1);
            if (end == std::string_view::npos) return {};
            i = end;
            continue;
        }
        if (c == '[' || c == ']') return {};
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) return {};
        } else if (depth == 0) {
            if (c == '+') {
                out.push_back(trimmed(s.substr(start, i - start)));
                start = i + 1;
            } else if (!name_char(c) && c != ' ' && c != '\t') {
                return {};
            }
        }
    }
    if (depth != 0) return {};
    out.push_back(trimmed(s.substr(start)));
    for (std::string_view t : out)
        if (t.empty()) return {};
    return out;
}

// NAME(ARG) as the whole term: the name upper case and the argument, or an empty name.
std::pair<std::string, std::string_view> call_of(std::string_view t) {
    const std::size_t open = t.find('(');
    if (open == std::string_view::npos || t.back() != ')') return {};
    const std::string_view name = trimmed(t.substr(0, open));
    if (!plain_name(name)) return {};
    // The bracket opened after the name must be the one that closes the term.
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = t.find(c, i + 1);
            if (end == std::string_view::npos) return {};
            i = end;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0 && i + 1 != t.size()) return {};
    }
    return {text::upper(name), trimmed(t.substr(open + 1, t.size() - open - 2))};
}

// `s` split at `sep` (any case) outside brackets and quotes, each part trimmed; none for an open quote.
std::vector<std::string_view> split_outside(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = s.find(c, i + 1);
            if (end == std::string_view::npos) return {};
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && c == sep[0] && i + sep.size() <= s.size() &&
                   (sep.size() == 1 || text::upper(s.substr(i, sep.size())) == sep)) {
            out.push_back(trimmed(s.substr(start, i - start)));
            start = i + sep.size();
            i += sep.size() - 1;
        }
    }
    out.push_back(trimmed(s.substr(start)));
    return out;
}
// The arguments of a call.
std::vector<std::string_view> call_args(std::string_view s) { return split_outside(s, ","); }
// The clauses of a condition joined by .AND.
std::vector<std::string_view> and_terms(std::string_view s) { return split_outside(s, ".AND."); }

// "text" or 'text' as the whole term: the text inside.
std::optional<std::string_view> quoted(std::string_view t) {
    if (t.size() < 2 || (t.front() != '"' && t.front() != '\'') || t.find(t.front(), 1) != t.size() - 1)
        return std::nullopt;
    return t.substr(1, t.size() - 2);
}

}  // namespace

std::vector<Area::KeyPiece> Area::key_pieces(std::string_view source, bool top) {
    const std::vector<std::string_view> terms = top_terms(source);
    std::vector<KeyPiece> out;
    for (std::string_view t : terms) {
        KeyPiece p;
        const auto field_of = [&](std::string_view name, char type) {
            const int i = plain_name(name) ? table_->field_index(name) : -1;
            return i >= 0 && table_->fields()[static_cast<std::size_t>(i)].type == type ? i : -1;
        };
        const auto [fn, arg] = call_of(t);
        // STR of a number field in the field's own width and decimals, as STR of the field alone writes it.
        const auto str_field = [&](std::string_view args) {
            const std::vector<std::string_view> a = call_args(args);
            if (a.empty() || a.size() > 3) return -1;
            const int i = field_of(trimmed(a[0]), 'N');
            if (i < 0 || a.size() == 1) return i;
            const FieldInfo& f = table_->fields()[static_cast<std::size_t>(i)];
            const auto whole = [](std::string_view n, int want) {
                n = trimmed(n);
                return !n.empty() && n.size() <= 5 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                       std::stoi(std::string(n)) == want;
            };
            if (!whole(a[1], f.len)) return -1;
            return (a.size() == 2 ? f.dec == 0 : whole(a[2], f.dec)) ? i : -1;
        };
        if ((p.field = field_of(t, 'C')) >= 0) {
            p.kind = KeyPiece::Raw;
        } else if (fn == "STR" && (p.field = str_field(arg)) >= 0) {
            p.kind = KeyPiece::Str;
        } else if (fn == "DTOS" && (p.field = field_of(arg, 'D')) >= 0) {
            p.kind = KeyPiece::Dtos;
        } else if (fn == "UPPER" && !(p.inner = key_pieces(arg, false)).empty()) {
            p.kind = KeyPiece::Upper;
        } else if (const auto lit = quoted(t)) {
            p.kind = KeyPiece::Lit;
            p.text = std::string(*lit);
        } else if ((fn == "IF" || fn == "IIF") && if_piece(arg, p)) {
            p.kind = KeyPiece::If;
        } else {
            if (!top) return {};  // inside UPPER every term is made from the bytes
            p.kind = KeyPiece::Run;
            try {
                p.run = expr::Expr::compile(t);
            } catch (const expr::ExprError&) {
                return {};
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool Area::if_piece(std::string_view args, KeyPiece& p) {
    const std::vector<std::string_view> a = call_args(args);
    if (a.size() != 3) return false;
    const auto field_of = [&](std::string_view name) {
        return plain_name(name) ? table_->field_index(name) : -1;
    };
    const auto type_of = [&](int i) { return table_->fields()[static_cast<std::size_t>(i)].type; };
    for (std::string_view clause : and_terms(a[0])) {
        KeyPiece::Test test;
        const std::size_t at = clause.find_first_of("=<>!#$\"'");
        if (at == std::string_view::npos || at == 0) return false;
        std::size_t len = 1;
        if (clause[at] == '=') {
            if (at + 1 < clause.size() && clause[at + 1] == '=') return false;
        } else if (clause.substr(at, 2) == "<>" || clause.substr(at, 2) == "!=") {
            test.equal = false;
            len = 2;
        } else if (clause[at] == '#') {
            test.equal = false;
        } else {
            return false;
        }
        test.field = field_of(trimmed(clause.substr(0, at)));
        if (test.field < 0) return false;
        const std::string_view right = trimmed(clause.substr(at + len));
        const char type = type_of(test.field);
        if (type == 'C') {
            if (const auto lit = quoted(right)) {
                test.text = std::string(*lit);
            } else if ((test.with = field_of(right)) < 0 || type_of(test.with) != 'C') {
                return false;
            }
        } else if (type == 'N' || type == 'F') {
            if (right.empty() || right.size() > 18 ||
                !std::all_of(right.begin(), right.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            test.num = Num(std::stoll(std::string(right)));
        } else {
            return false;
        }
        p.tests.push_back(std::move(test));
    }
    if (p.tests.empty()) return false;
    p.inner = key_pieces(a[1], false);
    p.other = key_pieces(a[2], false);
    return !p.inner.empty() && !p.other.empty();
}

bool Area::append_pieces(const std::vector<KeyPiece>& pieces, std::string& out) {
    for (const KeyPiece& p : pieces) {
        switch (p.kind) {
            case KeyPiece::Raw: out.append(table_->raw(row(), p.field)); break;
            case KeyPiece::Str: {
                const FieldInfo& f = table_->fields()[static_cast<std::size_t>(p.field)];
                const std::string_view b = table_->raw(row(), p.field);
                if (is_str_text(b, f.dec)) {
                    out.append(b);
                    break;
                }
                out.append(str(Value::field_number(held(p.field).num, f.len, f.dec).number()));
                break;
            }
            case KeyPiece::Dtos: out.append(held(p.field).date.dtos()); break;
            case KeyPiece::Upper: {
                // The terms inside made in place, then turned to capitals (of the same length).
                const std::size_t at = out.size();
                if (!append_pieces(p.inner, out)) return false;
                const std::string up = text::upper(std::string_view(out).substr(at));
                std::memcpy(out.data() + at, up.data(), up.size());
                break;
            }
            case KeyPiece::Lit: out.append(p.text); break;
            case KeyPiece::If: {
                bool holds = true;
                for (const KeyPiece::Test& c : p.tests) {
                    bool same;
                    if (c.with >= 0)
                        same = text::equal(table_->raw(row(), c.field), table_->raw(row(), c.with));
                    else if (table_->fields()[static_cast<std::size_t>(c.field)].type == 'C')
                        same = text::equal(table_->raw(row(), c.field), c.text);
                    else
                        same = (held(c.field).num <=> c.num) == 0;
                    if (same != c.equal) {
                        holds = false;
                        break;
                    }
                }
                if (!append_pieces(holds ? p.inner : p.other, out)) return false;
                break;
            }
            case KeyPiece::Run: {
                const Value v = p.run.eval(source_.get());
                if (!v.is_text()) return false;
                out.append(v.text());
                break;
            }
        }
    }
    return true;
}

std::size_t Area::feed_room(const std::vector<KeyPiece>& pieces) const {
    std::size_t n = 0;
    for (const KeyPiece& p : pieces) {
        switch (p.kind) {
            case KeyPiece::Raw:
            case KeyPiece::Str: n += static_cast<std::size_t>(table_->fields()[static_cast<std::size_t>(p.field)].len); break;
            case KeyPiece::Dtos: n += 8; break;
            case KeyPiece::Upper: n += feed_room(p.inner); break;
            case KeyPiece::Lit: n += p.text.size(); break;
            case KeyPiece::If: n += std::max(feed_room(p.inner), feed_room(p.other)); break;
            case KeyPiece::Run: break;
        }
    }
    return n;
}

void Area::Feed::compile(const Table& t, const std::vector<KeyPiece>& pieces, std::vector<Op>& out) {
    // Bytes of fields that lie side by side in the row are copied in one step, unless a step jumps
    // between them.
    bool join = false;
    for (const KeyPiece& p : pieces) {
        Op o;
        switch (p.kind) {
            case KeyPiece::Raw:
            case KeyPiece::Str:
            case KeyPiece::Dtos: {
                o.off = static_cast<std::uint32_t>(t.field_offset(p.field));
                o.len = static_cast<std::uint32_t>(t.fields()[static_cast<std::size_t>(p.field)].len);
                if (p.kind == KeyPiece::Str) {
                    o.kind = Op::Str;
                    o.dec = t.fields()[static_cast<std::size_t>(p.field)].dec;
                } else if (p.kind == KeyPiece::Dtos) {
                    o.kind = o.len == 8 ? Op::Date : Op::Fail;
                } else if (join && out.back().off + out.back().len == o.off) {
                    out.back().len += o.len;
                    continue;
                } else {
                    o.kind = Op::Copy;
                }
                break;
            }
            case KeyPiece::Lit:
                o.kind = Op::Lit;
                o.piece = &p;
                break;
            case KeyPiece::Upper:
                out.push_back({Op::Upper});
                compile(t, p.inner, out);
                o.kind = Op::UpperEnd;
                break;
            case KeyPiece::If: {
                const std::size_t at = out.size();
                out.push_back({Op::If, 0, 0, 0, &p});
                compile(t, p.inner, out);
                const std::size_t jump = out.size();
                out.push_back({Op::Jump});
                out[at].to = static_cast<std::uint32_t>(out.size());
                compile(t, p.other, out);
                out[jump].to = static_cast<std::uint32_t>(out.size());
                join = false;
                continue;
            }
            case KeyPiece::Run: o.kind = Op::Fail; break;
        }
        out.push_back(o);
        join = o.kind == Op::Copy;
    }
}

char* Area::Feed::make(const Table& t, const std::vector<Op>& steps, const char* row, char* out) {
    constexpr int kDepth = 16;
    char* upper_from[kDepth];
    int depth = 0;
    const std::size_t n = steps.size();
    for (std::size_t i = 0; i < n;) {
        const Op& o = steps[i++];
        switch (o.kind) {
            case Op::Copy:
                std::memcpy(out, row + o.off, o.len);
                out += o.len;
                break;
            case Op::Str:
                if (!is_str_text(std::string_view(row + o.off, o.len), o.dec)) return nullptr;
                std::memcpy(out, row + o.off, o.len);
                out += o.len;
                break;
            case Op::Date:
                // A date that reads from its bytes is written back as the same eight digits.
                if (Date::from_dtos(std::string_view(row + o.off, 8)).empty())
                    std::memset(out, ' ', 8);
                else
                    std::memcpy(out, row + o.off, 8);
                out += 8;
                break;
            case Op::Lit:
                std::memcpy(out, o.piece->text.data(), o.piece->text.size());
                out += o.piece->text.size();
                break;
            case Op::Upper:
                if (depth == kDepth) return nullptr;
                upper_from[depth++] = out;
                break;
            case Op::UpperEnd: text::upper_in_place(upper_from[--depth], out); break;
            case Op::If:
                for (const KeyPiece::Test& c : o.piece->tests) {
                    bool same;
                    if (c.with >= 0)
                        same = text::equal(t.raw(row, c.field), t.raw(row, c.with));
                    else if (t.fields()[static_cast<std::size_t>(c.field)].type == 'C')
                        same = text::equal(t.raw(row, c.field), c.text);
                    else
                        same = (Num::val(t.raw(row, c.field)) <=> c.num) == 0;
                    if (same != c.equal) {
                        i = o.to;
                        break;
                    }
                }
                break;
            case Op::Jump: i = o.to; break;
            case Op::Fail: return nullptr;
        }
    }
    return out;
}

void Area::save_keys(int field) {
    if (fresh_ || maintained() == 0) return;
    // The row as read goes to the row log, which only shared writers keep.
    if (!before_saved_ && !table_->exclusive() && !table_->readonly()) {
        before_.assign(row(), row() + buf_.size());
        before_saved_ = true;
    }
    if (field >= 0) {
        // Most changed fields are read by no key: nothing to keep then.
        if (!key_fields_ok_) {
            key_fields_.assign(static_cast<std::size_t>(fcount()), 0);
            for (std::size_t i = 0; i < maintained(); ++i) {
                const Order::Key& k = maintained(i).key;
                for (std::size_t f = 0; f < key_fields_.size(); ++f)
                    if (k.any || (f < k.reads.size() && k.reads[f])) key_fields_[f] = 1;
            }
            key_fields_ok_ = true;
        }
        if (!key_fields_[static_cast<std::size_t>(field)]) return;
    }
    for (std::size_t i = 0; i < maintained(); ++i) {
        if (i < key_saved_.size() && key_saved_[i]) continue;
        const Order::Key& k = maintained(i).key;
        if (!k.any && (field < 0 || !k.reads[static_cast<std::size_t>(field)])) continue;
        std::string key = key_at(i);
        if (key_saved_.size() <= i) {
            key_saved_.resize(i + 1, 0);
            old_keys_.resize(i + 1);
        }
        old_keys_[i] = std::move(key);
        key_saved_[i] = 1;
    }
}

bool Area::put(int pos, const Value& v) {
    if (pos < 1 || pos > fcount()) return false;
    if (!can_change(structure()[static_cast<std::size_t>(pos - 1)].name.c_str())) return false;
    save_keys(pos - 1);
    if (!held_.empty()) held_[static_cast<std::size_t>(pos - 1)].stamp = 0;
    if (!table_->put(own_row(), pos - 1, v)) return false;
    const std::size_t at = table_->field_offset(pos - 1);
    mark_dirty(at, at + static_cast<std::size_t>(structure()[static_cast<std::size_t>(pos - 1)].len));
    return true;
}

bool Area::put(std::string_view name, const Value& v) {
    int i = table_->field_index(name);
    if (i < 0) {
        sys::raise(engine_error(sys::EG_NOVAR, std::string("Поле не найдено"_cp), file(), std::string(name)));
        return false;
    }
    return put(i + 1, v);
}

// ---- moving -------------------------------------------------------------------------------------------

std::uint32_t Area::reccount() { return table_->count(); }

bool Area::visible() {
    if (ws_->deleted_hidden() && row()[0] == '*') return false;
    if (filter_.valid()) {
        Value v = filter_.eval(source_.get());
        if (v.is_logical() && !v.logical()) return false;
    }
    return true;
}

bool Area::load(std::uint32_t recno, Table::Access access) {
    // The row already here, as the file still holds it (the table's mark is the one it was read under and
    // the row was not changed since): nothing to read, and the values read from it stay.
    const bool keepable = row_mark_ != 0 && !eof_ && !dirty_ && !fresh_;
    if (access != Table::Access::Fresh) {
        if (keepable && recno == recno_ && table_->read_mark(recno) == row_mark_) return true;
        // The row left before this one, kept as it was read: the two change places.
        if (prev_.mark != 0 && recno == prev_.recno && table_->read_mark(recno) == prev_.mark) {
            buf_.swap(prev_.buf);
            std::swap(mapped_, prev_.mapped);
            held_.swap(prev_.held);
            std::swap(row_stamp_, prev_.stamp);
            std::swap(row_mark_, prev_.mark);
            std::swap(recno_, prev_.recno);
            if (!keepable) prev_.mark = 0;
            eof_ = false;
            return true;
        }
    }
    if (keepable && recno != recno_) keep_leaving_row();
    row_changed();
    // A row the table maps is read where it lies; any other is taken from the table.
    if (const char* m = table_->mapped(recno))
        mapped_ = m;
    else if (!table_->read_into(recno, buf_, access))
        return false;
    row_mark_ = table_->read_mark(recno);
    recno_ = recno;
    eof_ = false;
    return true;
}

void Area::take_row(const char* bytes, std::uint32_t recno) {
    if (row_mark_ != 0 && !eof_ && !dirty_ && !fresh_ && recno != recno_) keep_leaving_row();
    row_changed();
    std::memcpy(buf_.data(), bytes, buf_.size());
    row_mark_ = table_->read_mark(recno);
    recno_ = recno;
    eof_ = false;
}

void Area::take_kept_row(const char* bytes, std::uint32_t recno) {
    if (row_mark_ != 0 && !eof_ && !dirty_ && !fresh_ && recno != recno_) keep_leaving_row();
    row_changed();
    // Read where it lies, as a mapped row: the first change copies it, and no mark keeps it for later.
    mapped_ = bytes;
    recno_ = recno;
    eof_ = false;
}

void Area::keep_leaving_row() {
    // Its buffer is swapped out, not copied.
    if (prev_.buf.size() != buf_.size()) prev_.buf.assign(buf_.size(), ' ');
    buf_.swap(prev_.buf);
    std::swap(mapped_, prev_.mapped);
    held_.swap(prev_.held);
    prev_.stamp = row_stamp_;
    prev_.mark = row_mark_;
    prev_.recno = recno_;
}

void Area::to_end() {
    // A seek that finds nothing leaves the row for the end; a place restored after it takes the row back.
    if (row_mark_ != 0 && !eof_ && !dirty_ && !fresh_) keep_leaving_row();
    row_changed();
    std::fill(buf_.begin(), buf_.end(), ' ');
    recno_ = table_->known_count() + 1;
    eof_ = true;
    pos_ok_ = false;
    // The stretch stays for a relation's next seek; no step goes on from the end.
}

bool Area::walk_natural(std::uint32_t from, int dir, bool step) {
    std::uint32_t r = from;
    std::uint32_t n = table_->known_count();
    for (;;) {
        if (r == 0) return false;
        if (r > n) {
            if (dir < 0) {
                r = n;
                continue;
            }
            std::uint32_t again = table_->count();  // another process may have appended
            if (r > again) return false;
            n = again;
        }
        if (load(r, step ? Table::Access::Step : Table::Access::Jump) && visible()) return true;
        step = true;
        r = dir > 0 ? r + 1 : r - 1;
    }
}

bool Area::walk_order(Ntx::Pos& p, int dir) {
    const int n = order_;
    while (p.valid() && order_ == n) {
        if (load(p.recno) && visible()) {
            const Landing l = check_landing(n, p.key, p.recno);
            if (l == Landing::Fail) return false;
            if (l == Landing::Stay) {
                std::swap(pos_, p);
                pos_ok_ = true;
                return true;
            }
        }
        Ntx::Pos q;
        if (!index_op(n, [&](Ntx& x) { q = dir > 0 ? x.next(p) : x.prev(p); })) return false;
        p = std::move(q);
    }
    return false;
}

const Ntx::Pos& Area::current_pos() {
    if (pos_ok_) here_.key.assign(pos_.key);
    else here_.key = key_of(order_);
    here_.recno = pos_ok_ ? pos_.recno : recno_;
    return here_;
}

bool Area::land_first() {
    if (order_ == 0) return walk_natural(1, 1);
    Ntx::Pos p;
    if (!index_op(order_, [&](Ntx& x) { p = x.first(); })) return false;
    return walk_order(p, 1);
}

bool Area::land_last() {
    if (order_ == 0) return walk_natural(table_->count(), -1);
    Ntx::Pos p;
    if (!index_op(order_, [&](Ntx& x) { p = x.last(); })) return false;
    return walk_order(p, -1);
}

void Area::after_move() {
    if (relations_.empty() || syncing_) return;
    syncing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{syncing_};
    for (auto& r : relations_) {
        Area* child = ws_->area(r.child);
        if (!child) continue;
        if (eof_) {
            child->settle();
            child->found_ = false;
            child->to_end();
            child->bof_ = false;
            child->after_move();
            continue;
        }
        Value v = r.key.eval(source_.get());
        if (child->order_ > 0) {
            // The child's seeks for the rows of one stretch of this area share a view of its order.
            child->parent_stretch_ = ahead_.on ? ahead_.id : 0;
            child->seek(v, false);
            child->parent_stretch_ = 0;
        } else {
            child->go(static_cast<std::uint32_t>(std::max<long long>(0, v.num().to_int())));
        }
    }
}

bool Area::top() {
    settle();
    found_ = false;
    pos_ok_ = false;
    drop_ahead();
    if (!reader_look(true)) {
        bof_ = true;
        after_move();
        return false;
    }
    follow_controlling();
    bool ok;
    do {
        damaged_retry_ = false;
        if (walks_ahead())
            ok = fill_ahead([](Ntx& x, std::size_t want, Ntx::Run& out) { x.run_from({}, want, out); }) && serve_ahead();
        else
            ok = land_first();
    } while (!ok && damaged_retry_);
    if (!ok) to_end();
    eof_ = !ok;
    bof_ = !ok;
    after_move();
    return ok;
}

bool Area::bottom() {
    settle();
    found_ = false;
    pos_ok_ = false;
    drop_ahead();
    if (!reader_look(true)) {
        bof_ = true;
        after_move();
        return false;
    }
    follow_controlling();
    bool ok;
    do {
        damaged_retry_ = false;
        ok = land_last();
    } while (!ok && damaged_retry_);
    if (!ok) to_end();
    eof_ = !ok;
    bof_ = !ok;
    after_move();
    return ok;
}

bool Area::go(std::uint32_t recno) {
    settle();
    found_ = false;
    pos_ok_ = false;
    drop_ahead();
    // A read-only open kept open looks for a writer that died since, as a seek does: a browse repainting its
    // page or a report back at a row it found goes by number.
    bool ok = reader_look() && load(recno);
    if (!ok) {
        to_end();
        bof_ = table_->known_count() == 0;
    } else {
        bof_ = false;
    }
    after_move();
    return ok;
}

bool Area::skip(long n) {
    settle();
    found_ = false;
    if (n == 0) {
        drop_ahead();
        if (!eof_ && !(reader_look() && load(recno_))) to_end();
        after_move();
        return !eof_;
    }
    bof_ = false;
    if (!reader_look()) {
        after_move();
        return false;
    }
    if (n > 0) {
        for (long i = 0; i < n && !eof_; ++i) {
            bool ok;
            if (order_ == 0) {
                ok = walk_natural(recno_ + 1, 1, true);
            } else if (walks_ahead() && ahead_goes_on()) {
                ok = serve_ahead();
            } else {
                // The step starts from the current row's place, kept: a damaged order met on the way and
                // mended by the handler is walked again from there.
                follow_controlling();
                Ntx::Pos from = current_pos();
                Ntx::Pos& p = probe_;
                do {
                    damaged_retry_ = false;
                    if (walks_ahead())
                        ok = fill_ahead([&](Ntx& x, std::size_t want, Ntx::Run& out) { x.run_after(from, want, out); }) &&
                             serve_ahead();
                    else
                        ok = index_op(order_, [&](Ntx& x) { x.next(from, p); }) && walk_order(p, 1);
                } while (!ok && damaged_retry_ && order_ > 0);
            }
            if (!ok) to_end();
        }
    } else {
        drop_ahead();
        follow_controlling();
        damage_told_ = false;
        for (long i = 0; i < -n; ++i) {
            bool ok;
            if (eof_) {
                ok = land_last();
            } else if (order_ == 0) {
                ok = walk_natural(recno_ - 1, -1, true);
            } else {
                Ntx::Pos from = current_pos();
                Ntx::Pos& p = probe_;
                do {
                    damaged_retry_ = false;
                    ok = index_op(order_, [&](Ntx& x) { x.prev(from, p); }) && walk_order(p, -1);
                } while (!ok && damaged_retry_ && order_ > 0);
            }
            if (!ok && damage_told_) {
                // A damaged order met on the way back: the move ends there (the error has been told).
                to_end();
                break;
            }
            if (!ok) {
                // Back past the first row: stand on the first row with bof().
                pos_ok_ = false;
                bool any = land_first();
                if (!any) to_end();
                eof_ = !any;
                bof_ = true;
                break;
            }
            eof_ = false;
        }
    }
    after_move();
    return !eof_;
}

std::string_view Area::sought_bytes(const Value& key, bool copy) {
    const int key_len = orders_[static_cast<std::size_t>(order_ - 1)].key.len;
    const int key_dec = orders_[static_cast<std::size_t>(order_ - 1)].key.dec;
    std::string& made = seek_key_;
    std::string_view want;
    switch (key.type()) {
        case Type::Text:
            if (copy) want = made = key.text();
            else want = key.text();
            break;
        case Type::Number: want = made = str(key.num(), key_len, key_dec); break;
        case Type::Date: want = made = key.date().dtos(); break;
        case Type::Logical: want = made.assign(1, key.logical() ? 'T' : 'F'); break;
        default: break;
    }
    return want.substr(0, std::min(want.size(), static_cast<std::size_t>(key_len)));
}

bool Area::lock_sought(const Value& key) {
    if (eof_ || order_ == 0) return false;
    const bool had = table_->record_locked(recno_);
    if (!lock()) return false;
    // The lock reads the row again, after a save that a gone writer left half made went back.
    const std::string now = key_of(order_);
    const std::string_view want = sought_bytes(key, true);
    if (visible() && now.compare(0, want.size(), want) == 0) return true;
    if (!had) table_->unlock(recno_);
    found_ = false;
    return false;
}

bool Area::seek(const Value& key, bool soft) {
    settle();
    found_ = false;
    bof_ = false;
    if (order_ == 0) {
        sys::raise(engine_error(sys::EG_NOORDER, std::string("Нет управляющего индекса"_cp), file(), "SEEK"));
        to_end();
        after_move();
        return false;
    }
    // The key bytes: a text as it is, unless the filter (which may run any code while the rows are
    // visited) could change the value; then, and for other types, in a buffer of the area's own.
    std::string_view want;
    auto key_bytes = [&] { want = sought_bytes(key, filter_.valid()); };
    key_bytes();
    Ntx::Pos& p = probe_;
    if (!reader_look()) {
        after_move();
        return false;
    }
    bool ok;
    // Positioned by a relation while the parent walks one stretch: this area's stretch read during it serves.
    const bool from_stretch = parent_stretch_ != 0 && ahead_.parent != 0 && walks_ahead() && seek_in_ahead(want);
    if (!from_stretch) {
        drop_ahead();
        if (follow_controlling() && order_ > 0) key_bytes();  // the new file's key may have another length
    }
    bool stretch = from_stretch;
    do {
        damaged_retry_ = false;
        if (order_ == 0) {
            ok = false;
        } else if (stretch) {
            stretch = false;
            ok = serve_ahead();
        } else if (walks_ahead()) {
            ok = fill_ahead([&](Ntx& x, std::size_t want_n, Ntx::Run& out) { x.run_from(want, want_n, out); });
            if (ok) {
                ahead_.from_seek = true;
                ahead_.from_key.assign(want);
                ok = serve_ahead();
            }
        } else {
            ok = index_op(order_, [&](Ntx& x) { x.seek(want, true, p); }) && walk_order(p, 1);
        }
    } while (!ok && damaged_retry_);
    if (ok && begins_with(pos_.key, want)) {
        found_ = true;
    } else if (!(ok && soft)) {
        to_end();
    }
    after_move();
    return found_;
}

bool Area::order_entries(std::string_view from,
                         const std::function<bool(std::string_view key, std::uint32_t recno)>& visit) {
    settle();
    follow_controlling();
    if (order_ == 0) return false;
    const int key_len = orders_[static_cast<std::size_t>(order_ - 1)].key.len;
    from = from.substr(0, std::min(from.size(), static_cast<std::size_t>(key_len)));
    // The entries a stretch at a time, each read under one lock of the index.
    Ntx::Run run;
    Ntx::Pos last;
    if (!index_op(order_, [&](Ntx& x) { x.run_from(from, kAheadMost, run); })) return false;
    while (run.size() > 0) {
        for (std::size_t i = 0; i < run.size(); ++i)
            if (!visit(run.key(i), run.recnos[i])) return true;
        last.key.assign(run.key(run.size() - 1));
        last.recno = run.recnos.back();
        if (!index_op(order_, [&](Ntx& x) { x.run_after(last, kAheadMost, run); })) return false;
    }
    return true;
}

// ---- walks by stretches ---------------------------------------------------------------------------------

namespace {
// A monotonic clock of a few ms' grain that costs a memory read: a stretch's age is asked at every step.
std::chrono::nanoseconds coarse_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
}  // namespace

bool Area::ahead_fresh() const {
    return coarse_now() - ahead_.read_at < kAheadLife;
}

bool Area::follow_order(std::size_t i, std::string* was_key) {
    if (i >= maintained() || table_->exclusive()) return false;
    const Order& held = maintained(i);
    if (!held.ntx || !held.ntx->replaced()) return false;
    if (was_key) *was_key = held.ntx->header().key_expr;
    Order now;
    now.name = held.name;
    if (!open_order(now)) return false;
    // The error handler may have changed the orders while the file was opened.
    if (i >= maintained() || maintained(i).name != now.name) return false;
    Order& o = maintained(i);
    o.ntx = std::move(now.ntx);
    o.key = std::move(now.key);
    key_fields_ok_ = false;
    makers_.clear();
    drop_ahead();
    if (static_cast<int>(i) + 1 == order_) pos_ok_ = false;
    return true;
}

bool Area::follow_controlling() {
    if (order_ == 0 || table_->exclusive() || table_->reads_held()) return false;
    // A read looks at the name at most once per kAheadLife, the life of a stretch: a run of seeks pays one
    // stat per such moment, not one per seek (a seek under a lock costs a few µs, the stat about 2 µs more).
    const auto now = coarse_now();
    // Under a hold of the appends every read looks: a build of the orders may come between two of them.
    if (followed_order_ == order_ && now - followed_at_ < kAheadLife && !table_->appends_held()) return false;
    followed_at_ = now;
    followed_order_ = order_;
    // A save that a gone writer left half made goes back before the order is read afresh (one more stat
    // while no group of the table is anywhere): a load, a browse or a walk's next stretch never shows it.
    (void)put_back_gone_groups();
    return follow_order(static_cast<std::size_t>(order_ - 1));
}

bool Area::reader_look(bool walk) {
    if (!table_->readonly() || table_->exclusive()) return true;
    const auto now = coarse_now();
    if (!walk && now - reader_looked_ < kAheadLife) return true;
    reader_looked_ = now;
    const FolderSight before = reader_sight_;
    if (!look_before_reading(table_->path(), reader_sight_)) {
        to_end();
        return false;
    }
    // The folder changed, or was listed: a gone writer's change may have been completed, nothing read before
    // serves.
    const FolderSight& after = reader_sight_;
    if (!before.settled || !after.settled || before.mtime.tv_sec != after.mtime.tv_sec ||
        before.mtime.tv_nsec != after.mtime.tv_nsec || before.ctime.tv_sec != after.ctime.tv_sec ||
        before.ctime.tv_nsec != after.ctime.tv_nsec) {
        drop_ahead();
        followed_order_ = 0;
    }
    return true;
}

void Area::look_for_gone_saves() {
    settle();
    drop_ahead();
    (void)put_back_gone_groups();
    followed_order_ = 0;
}

bool Area::ahead_goes_on() {
    if (!ahead_.on || ahead_.next == 0 || ahead_.order != order_ || order_ == 0 || !pos_ok_ || eof_ || !ahead_fresh())
        return false;
    const Order& o = orders_[static_cast<std::size_t>(order_ - 1)];
    if (ahead_.ntx != o.ntx.get() || table_->local_writes() != ahead_.table_writes ||
        o.ntx->local_writes() != ahead_.index_writes)
        return false;
    const std::size_t i = ahead_.next - 1;
    return ahead_.run.recnos[i] == pos_.recno && recno_ == pos_.recno && ahead_.run.key(i) == pos_.key;
}

namespace {
std::uint64_t g_stretches = 0;  // the stretches read by every area of the process
}  // namespace

template <class F>
bool Area::fill_ahead(F&& read) {
    ahead_.on = false;
    // A stretch as long as the walk so far: a short walk reads few entries it does not use, a long one
    // takes a lock per kAheadMost entries. Wide rows make it shorter, so that its rows stay within a few MB.
    const std::size_t most = std::max<std::size_t>(kAheadFirst, std::min(kAheadMost, (4u << 20) / table_->record_len()));
    // A relation's seeks look up rows here and there in the order: their stretches are the longest.
    const std::size_t want = parent_stretch_ != 0 ? most
                                                  : std::clamp(ahead_.walked != 0 ? ahead_.walked : ahead_.before + 1, kAheadFirst, most);
    if (!index_op(order_, [&](Ntx& x) { read(x, want, ahead_.run); })) return false;
    const Order& o = orders_[static_cast<std::size_t>(order_ - 1)];
    ahead_.on = true;
    ahead_.order = order_;
    ahead_.ntx = o.ntx.get();
    ahead_.id = ++g_stretches;
    ahead_.read_at = coarse_now();
    ahead_.parent = parent_stretch_;
    ahead_.from_seek = false;
    ahead_.next = 0;
    if (ahead_.rows_room < ahead_.run.size() * table_->record_len()) {
        ahead_.rows_room = std::max(most, ahead_.run.size()) * table_->record_len();
        ahead_.rows.reset(new char[ahead_.rows_room]);
    }
    ahead_.got.assign(ahead_.run.size(), 0);
    ahead_.table_writes = table_->local_writes();
    ahead_.index_writes = o.ntx->local_writes();
    return true;
}

bool Area::serve_ahead() {
    const int n = order_;
    const std::size_t reclen = table_->record_len();
    for (;;) {
        if (!ahead_.on || order_ != n) return false;
        if (ahead_.next >= ahead_.run.size()) {
            // The stretch is used up: the entries after its last one, as the order holds them now.
            if (ahead_.run.size() == 0) return false;
            Ntx::Pos& last = here_;
            last.key.assign(ahead_.run.key(ahead_.run.size() - 1));
            last.recno = ahead_.run.recnos.back();
            // A file built anew goes on from the last entry's row, found by its key there.
            if (follow_controlling() && !eof_ && recno_ == last.recno) last.key = key_of(order_);
            if (!fill_ahead([&](Ntx& x, std::size_t want, Ntx::Run& out) { x.run_after(last, want, out); })) return false;
            if (ahead_.run.size() == 0) return false;
        }
        const std::size_t i = ahead_.next++;
        ++ahead_.walked;
        const std::uint32_t recno = ahead_.run.recnos[i];
        char* const copy = ahead_.rows.get() + i * reclen;
        const char* kept = ahead_.got[i] == kInBlock ? table_->kept_row(recno) : nullptr;
        // A row whose block went since it was read (the walk went elsewhere meanwhile) is read again with
        // the rows after it.
        if (ahead_.got[i] == kInBlock && !kept) ahead_.got[i] = 0;
        if (ahead_.got[i] == 0) {
            // The rows of the next entries, as many as the walk has taken so far or the walk before it took:
            // a seek that looks up one row reads one, a walk reads more and more rows at a time. Where the
            // table keeps the blocks it reads, the rows are taken from there, not copied to the stretch; the
            // current row may lie in a block that the read replaces.
            const std::size_t end = std::min(
                ahead_.run.size(), i + std::max({ahead_.walked, ahead_.before, ahead_.parent != 0 ? kAheadFirst : 0}));
            own_row();
            const bool in_blocks = table_->sets_in_blocks();
            if (!table_->read_set(ahead_.run.recnos.data() + i, end - i, in_blocks ? nullptr : copy,
                                  ahead_.got.data() + i))
                return false;
            // A record not got is past the count, but after the first one a read through the blocks may also
            // have stopped short of it: it is read when the walk comes to it.
            for (std::size_t k = i; k < end; ++k)
                ahead_.got[k] = ahead_.got[k] ? (in_blocks ? kInBlock : 1) : in_blocks && k > i ? 0 : 2;
            if (ahead_.got[i] == kInBlock) kept = table_->kept_row(recno);
        }
        if (ahead_.got[i] == 2) continue;  // past the table's end
        if (kept) {
            take_kept_row(kept, recno);
            // The next row's bytes on their way to the cache while this one is looked at.
            if (i + 1 < ahead_.run.size() && ahead_.got[i + 1] == kInBlock)
                if (const char* next = table_->kept_row(ahead_.run.recnos[i + 1]))
                    for (std::size_t at = 0; at < reclen; at += 64) __builtin_prefetch(next + at);
        } else {
            take_row(copy, recno);
        }
        if (!visible()) continue;
        if (!ahead_.on || order_ != n) return false;  // the filter moved the area
        const Landing l = check_landing(n, ahead_.run.key(i), recno);
        if (l == Landing::Fail) return false;
        if (l == Landing::Next) continue;
        pos_.key.assign(ahead_.run.key(i));
        pos_.recno = recno;
        pos_ok_ = true;
        return true;
    }
}

bool Area::seek_in_ahead(std::string_view want) {
    if (!ahead_.on || ahead_.order != order_ || order_ == 0 || !ahead_fresh()) return false;
    const Order& o = orders_[static_cast<std::size_t>(order_ - 1)];
    if (ahead_.ntx != o.ntx.get() || table_->local_writes() != ahead_.table_writes ||
        o.ntx->local_writes() != ahead_.index_writes)
        return false;
    const Ntx::Run& r = ahead_.run;
    // The first entry whose key, over the length of `want`, is not less than it.
    std::size_t lo = 0, hi = r.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (r.key(mid).substr(0, want.size()) < want) lo = mid + 1;
        else hi = mid;
    }
    if (lo == r.size()) return false;  // beyond the stretch
    // Before the first entry of the stretch there may be more that begin with `want`, unless the stretch
    // began where a seek of `want` (or of a key it begins with) would begin.
    if (lo == 0 && !(ahead_.from_seek && want.size() >= ahead_.from_key.size() &&
                     want.substr(0, ahead_.from_key.size()) >= std::string_view(ahead_.from_key)))
        return false;
    if (ahead_.walked != 0) ahead_.before = ahead_.walked;
    ahead_.walked = 0;
    ahead_.next = lo;
    return true;
}

bool Area::row_gives(int n, std::string_view key) {
    if (n < 1 || n > order_count()) return true;
    const auto k = static_cast<std::size_t>(n - 1);
    const Order& o = orders_[k];
    if (makers_.size() <= k) makers_.resize(k + 1);
    std::unique_ptr<KeyMaker>& m = makers_[k];
    if (!m || m->ntx != o.ntx.get()) {
        m = std::make_unique<KeyMaker>();
        m->ntx = o.ntx.get();
        m->pieces = key_pieces(o.ntx->header().key_expr);
        m->usable = !m->pieces.empty() &&
                    std::none_of(m->pieces.begin(), m->pieces.end(), [](const KeyPiece& p) { return p.kind == KeyPiece::Run; });
        if (m->usable) {
            Feed::compile(*table_, m->pieces, m->steps);
            m->room.resize(feed_room(m->pieces));
        }
    }
    if (!m->usable) return true;
    std::string_view made;
    if (const char* end = Feed::make(*table_, m->steps, row(), m->room.data())) {
        made = std::string_view(m->room.data(), static_cast<std::size_t>(end - m->room.data()));
    } else {
        m->text.clear();
        if (!append_pieces(m->pieces, m->text)) return true;
        made = m->text;
    }
    // The key as the order stores it: cut or padded with blanks to its length.
    if (made.size() >= key.size()) return made.substr(0, key.size()) == key;
    return key.substr(0, made.size()) == made &&
           key.find_first_not_of(' ', made.size()) == std::string_view::npos;
}

bool Area::row_change_logged(std::uint32_t recno) {
    namespace fs = std::filesystem;
    const fs::path tp(table_->path());
    const std::string prefix = tp.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tp.parent_path().empty() ? fs::path(".") : tp.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".wip") != 0)
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        RowChange c;
        if (decode_row_change(bytes, c) && c.recno == recno) return true;
    }
    return false;
}

Area::Landing Area::check_landing(int n, std::string_view key, std::uint32_t recno) {
    if (row_gives(n, key)) return Landing::Stay;
    // Under the index's lock, so that no writer changes the order meanwhile: is the entry still there, the
    // row as the file holds it now, and is a writer changing that row (it holds the row locked from before
    // it writes the row until its keys are in the orders, and a killed one leaves its log)?
    const Ntx::Pos entry{std::string(key), recno};
    std::vector<char>& now = recheck_;
    now.resize(buf_.size());
    bool in = false, read = false, busy = false;
    if (!index_op(n, [&](Ntx& x) {
            read = busy = false;
            in = x.holds(entry, [&] {
                read = table_->read(recno, now.data(), Table::Access::Fresh);
                busy = read && (table_->locked_elsewhere(recno) || row_change_logged(recno));
            });
        }))
        return Landing::Fail;
    if (!read) return Landing::Fail;
    const bool changed = std::memcmp(now.data(), row(), now.size()) != 0;
    if (changed) take_row(now.data(), recno);  // as a walk row by row would read it now
    if (in && !busy && !row_gives(n, key)) {
        sys::RtError e = engine_error(sys::EG_CORRUPTION,
                                      std::string("Индексный файл поврежден: ключ записи "_cp) + std::to_string(recno) +
                                          std::string(" не совпадает с ключом в индексе"_cp),
                                      orders_[static_cast<std::size_t>(n - 1)].name, "SKIP");
        e.can_retry = true;
        drop_ahead();
        damage_told_ = true;
        if (sys::raise(e) == sys::Action::Retry) damaged_retry_ = true;
        return Landing::Fail;
    }
    if (changed && !visible()) return Landing::Next;
    return Landing::Stay;
}

long Area::count(const std::function<bool()>& cond) {
    settle();
    bool was_eof = eof_;
    std::uint32_t was = recno_;
    long n = 0;
    for (bool ok = top(); ok; ok = skip(1))
        if (!cond || cond()) ++n;
    if (was_eof) {
        to_end();
        after_move();
    } else {
        go(was);
    }
    return n;
}

// ---- changes ------------------------------------------------------------------------------------------

std::string Area::key_of(int n) {
    if (n < 1 || n > order_count()) return {};
    return key_at(static_cast<std::size_t>(n - 1));
}

std::string Area::key_at(std::size_t i) {
    if (i >= maintained()) return {};
    // The key is evaluated on a copy: the handler of an error in it may change the orders.
    const Order::Key& k = maintained(i).key;
    const expr::Expr e = k.expr;
    const int len = k.len, dec = k.dec;
    return make_key(e.eval(source_.get()), len, dec);
}

namespace {

// The record that an append counts at once: blank and flagged deleted until its commit writes the row.
std::string placeholder(std::size_t reclen) {
    std::string p(reclen, ' ');
    p[0] = '*';
    return p;
}

}  // namespace

std::uint32_t Area::append_batch_ = Area::kAppendBatch;

std::uint32_t Area::set_append_batch(std::uint32_t rows) {
    const std::uint32_t was = append_batch_;
    append_batch_ = rows == 0 ? kAppendBatch : rows;
    return was;
}

bool Area::commit() {
    const bool ok = commit_row();
    return flush_keys() && ok;
}

RowLog& Area::row_log() {
    if (!log_) log_ = std::make_unique<RowLog>(table_->path());
    return *log_;
}

bool Area::put_back_gone_groups() {
    if (groups_mark_.empty()) return true;
    // A change of this area left to be completed is looked for whatever the mark and the sign say.
    if (!dbf::put_back_gone_groups(*table_, groups_mark_, log_.get(), abandoned_)) return false;
    abandoned_ = false;
    return true;
}

bool Area::flush_keys() {
    if (batch_rows_ == 0) return true;
    batch_rows_ = 0;
    // The rows first: an order never names a row that the file does not count. Rows that cannot be written
    // keep their keys out of the orders (the failure has been told).
    const bool rows_written = table_->write_pending();
    bool all = rows_written;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        auto& entries = batch_[i];
        if (rows_written && !entries.empty() && i < maintained() &&
            !maintained_op(i, [&](Ntx& x) { x.insert_many(entries); }))  // a retry finds the ones in already
            all = false;
        entries.clear();
    }
    return all;
}

bool Area::commit_row() {
    // A row changed after rows appended: their keys go in first, so that the change finds them there.
    if (!fresh_ && batch_rows_ != 0) flush_keys();
    if (!dirty_ && !fresh_) {
        // Keys kept for a change that did not come (a value the field refused) are not the next row's.
        old_keys_.clear();
        key_saved_.clear();
        before_saved_ = false;
        return true;
    }
    // A change of this area left half made is completed before another begins: a change made on top of it
    // would take the old keys it still has for keys that are gone.
    if (abandoned_ && !put_back_gone_groups()) {
        if (RowGroup* g = RowGroup::of(this)) g->spoil();
        drop_change();
        return false;
    }
    // The keys evaluated again: every key of a new row, else those that the changed fields may have moved.
    std::vector<std::string> old;
    std::vector<char> keyed;
    old.swap(old_keys_);
    keyed.swap(key_saved_);
    auto is_keyed = [&](std::size_t i) { return fresh_ || (i < keyed.size() && keyed[i]); };
    auto new_keys = [&] {
        std::vector<std::string> now;
        if (fresh_ || !keyed.empty()) {
            now.resize(maintained());
            for (std::size_t i = 0; i < now.size(); ++i)
                if (is_keyed(i)) now[i] = key_at(i);
        }
        return now;
    };
    auto moves = [&](const std::vector<std::string>& now, std::size_t i) {
        return fresh_ || (is_keyed(i) && i < old.size() && now[i] != old[i]);
    };
    // The keys go into the files that the orders' names hold now (see follow_order), every order looked at:
    // a file built anew with another key expression may read fields that the old one did not. Such a file
    // names the row under that expression's key of the row as read, and the change moves it from there.
    if (!table_->exclusive() && !table_->readonly()) {
        // A kept order made since the open names the row as it was read (its build held the file's lock), as
        // a file built anew does.
        const std::size_t known = maintained();
        if (!awaited_.empty()) {
            // One stat of each where its file will lie, not a search of the folder: commits are many.
            std::vector<std::string> appeared;
            std::erase_if(awaited_, [&](const Awaited& w) {
                struct stat st {};
                if (::stat(w.host.c_str(), &st) != 0) return false;
                appeared.push_back(w.name);
                return true;
            });
            if (!appeared.empty()) keep_orders(appeared);
        }
        for (std::size_t i = 0; i < maintained(); ++i) {
            std::string was_key;
            const bool appeared = i >= known;
            if (!appeared && (!follow_order(i, &was_key) || maintained(i).ntx->header().key_expr == was_key)) continue;
            if (fresh_) continue;
            if (keyed.size() < maintained()) keyed.resize(maintained(), 0);
            if (old.size() < maintained()) old.resize(maintained());
            keyed[i] = 1;
            std::vector<char> as_read = before_saved_ ? before_ : std::vector<char>(buf_.size(), ' ');
            if (!before_saved_) table_->read(recno_, as_read.data(), Table::Access::Fresh);
            own_row();
            buf_.swap(as_read);
            row_changed();
            old[i] = key_at(i);
            buf_.swap(as_read);
            row_changed();
        }
    }
    std::vector<std::string> now = new_keys();

    // A change that touches index files is written down first (shared writers; see the header).
    bool logged = false;
    RowGroup* group = nullptr;
    if (!table_->exclusive() && !table_->readonly()) {
        group = RowGroup::of(this);
        RowChange c;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (!moves(now, i)) continue;
            RowChange::Key k;
            k.index = log_name(table_->path(), maintained(i).ntx->path());
            k.had_old = !fresh_;
            if (k.had_old) k.old_key = old[i];
            k.has_new = true;
            k.new_key = now[i];
            c.keys.push_back(std::move(k));
        }
        if (!c.keys.empty() || group) {
            c.recno = recno_;
            if (fresh_) {
                c.before = placeholder(buf_.size());
            } else if (before_saved_) {
                c.before.assign(before_.begin(), before_.end());
            } else {
                c.before.assign(buf_.size(), ' ');
                table_->read(recno_, c.before.data(), Table::Access::Fresh);
            }
            c.after.assign(buf_.begin(), buf_.end());
        }
        // A change whose log could not be written is dropped however the error is answered: an error that ends
        // the program must not leave it to be written at the area's close, outside any log.
        auto or_dropped = [&](auto&& op) {
            try {
                return sys::with_retry(op);
            } catch (...) {
                if (group) group->spoil();
                drop_change();
                throw;
            }
        };
        // A row of a group: the change goes to the group's log before anything of it is made.
        if (group && !or_dropped([&](sys::RtError& err) {
                if (group->note(c)) return true;
                err = engine_error(sys::EG_WRITE, std::string("Ошибка записи журнала строки"_cp), table_->path(),
                                   "COMMIT");
                err.os = sys::os_code(errno);
                err.can_retry = true;
                return false;
            })) {
            group->spoil();
            drop_change();
            return false;
        }
        if (!c.keys.empty()) {
            if (!log_) log_ = std::make_unique<RowLog>(table_->path());
            logged = or_dropped([&](sys::RtError& err) {
                if (log_->begin(c)) return true;
                err = engine_error(sys::EG_WRITE, std::string("Ошибка записи журнала строки"_cp),
                                   log_->path().empty() ? table_->path() : log_->path(), "COMMIT");
                err.os = sys::os_code(errno);
                err.can_retry = true;
                return false;
            });
            if (!logged) {
                if (group) group->spoil();
                drop_change();
                return false;
            }
        }
    }

    // Once the change is written down, what cuts it short leaves the log to be completed (the row written, an
    // order not) or struck off (the row not written: the change never reached the file). A change of a group
    // is struck off either way: the group puts its row back at its end.
    bool row_reached = false;
    auto cut_short = [&] {
        if (logged && row_reached && !group) {
            log_->abandon();
            abandoned_ = true;
        } else if (logged) {
            log_->end();
        }
        if (group) group->spoil();
        fresh_ = before_saved_ = false;
        pos_ok_ = false;
    };
    try {
        bool written = true;
        if (dirty_) {
            dirty_ = false;
            const std::uint64_t mark = table_->read_mark(recno_);
            // An exclusive open's row is what the file holds but for the bytes changed; a shared row is
            // written whole, as read and changed under its lock.
            written = table_->exclusive() && !fresh_
                          ? table_->write(recno_, buf_.data(), dirty_from_, dirty_to_ - dirty_from_)
                          : table_->write(recno_, buf_.data());
            // Written: buf_ is the row as the file holds it now, and the kept row before it is still as read
            // when the write was the only change since (a write changes its own row only).
            if (written) {
                row_mark_ = table_->read_mark(recno_);
                if (mark != 0 && prev_.mark == mark && prev_.recno != recno_)
                    prev_.mark = table_->read_mark(prev_.recno);
            }
            // Not written: the change is not made, and the orders follow what the file holds.
            if (!written) {
                if (logged) log_->end();
                logged = false;
                if (group) group->spoil();
                row_changed();
                table_->read(recno_, buf_.data(), Table::Access::Fresh);
                now = new_keys();
            }
        }
        row_reached = true;
        // An exclusive table holds appended rows back, and their keys wait in a batch that goes into the
        // orders after the rows are written and counted (flush_keys): an order must never name a row that the
        // file does not count.
        if (fresh_ && table_->exclusive() && !now.empty()) {
            if (batch_.size() < now.size()) batch_.resize(now.size());
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (static_cast<int>(i) + 1 == order_) {
                    pos_ = Ntx::Pos{now[i], recno_};
                    pos_ok_ = true;
                }
                batch_[i].emplace_back(std::move(now[i]), recno_);
            }
            ++batch_rows_;
            fresh_ = false;
            before_saved_ = false;
            return written;
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            const std::string& nk = now[i];
            bool put = true;
            if (fresh_) {
                put = maintained_op(i, [&](Ntx& x) { x.insert(nk, recno_); });
            } else if (moves(now, i)) {
                const std::string& ok = old[i];
                put = maintained_op(i, [&](Ntx& x) {
                    x.remove(ok, recno_);  // a retry finds it gone already
                    x.insert(nk, recno_);
                });
            }
            // An order not written: the commit fails, and its change is completed by the next look (told by
            // the channel already). The orders after it are left to that look too.
            if (!put) {
                if (!written) {
                    fresh_ = before_saved_ = false;
                    pos_ok_ = false;
                    return false;
                }
                cut_short();
                return false;
            }
            if (static_cast<int>(i) + 1 == order_ && is_keyed(i)) {
                pos_ = Ntx::Pos{nk, recno_};
                pos_ok_ = true;
            }
        }
        if (logged) log_->end();
        fresh_ = false;
        before_saved_ = false;
        return written;
    } catch (...) {
        // An error that ends the program: the area keeps nothing to write again at its close.
        cut_short();
        throw;
    }
}

void Area::drop_change() {
    // Nothing has changed: the row goes back to what the file holds.
    row_changed();
    table_->read(recno_, buf_.data(), Table::Access::Fresh);
    dirty_ = fresh_ = before_saved_ = false;
    pos_ok_ = false;
}

void Area::settle() {
    // A failed write of the row has been told through the error channel; the area goes on from what the file
    // holds, as every move does.
    (void)commit();
}

bool Area::flush() {
    bool ok = commit();
    return table_->flush() && ok;
}

bool Area::append() {
    // The previous row's keys join the batch, which goes into the orders once it is full.
    (void)commit_row();
    if (batch_rows_ >= append_batch_) flush_keys();
    sys::set_neterr(false);
    drop_ahead();
    // Nothing is added beside a save that a gone writer left half made: it goes back first.
    if (!put_back_gone_groups()) {
        sys::set_neterr(true);
        return false;
    }
    const std::string counted = placeholder(table_->record_len());
    std::uint32_t r = table_->append(counted.data());
    if (r == 0) return false;
    row_changed();
    std::fill(buf_.begin(), buf_.end(), ' ');
    recno_ = r;
    eof_ = bof_ = found_ = false;
    fresh_ = true;
    mark_dirty(0, buf_.size());  // the live blank row replaces the placeholder at the commit
    before_saved_ = false;
    pos_ok_ = false;
    after_move();
    return true;
}

bool Area::del() {
    if (!can_change("DELETE")) return false;
    save_keys(-1);
    own_row()[0] = '*';
    mark_dirty(0, 1);
    return true;
}

bool Area::recall() {
    if (!can_change("RECALL")) return false;
    save_keys(-1);
    own_row()[0] = ' ';
    mark_dirty(0, 1);
    return true;
}

// ---- locks --------------------------------------------------------------------------------------------

void Area::reread() {
    if (eof_ || table_->exclusive()) return;
    row_changed();
    table_->read(recno_, buf_.data(), Table::Access::Fresh);
}

bool Area::lock() {
    if (eof_) return false;
    settle();
    drop_ahead();
    const bool had = table_->record_locked(recno_);
    if (!table_->lock_record(recno_)) return false;
    // Under the lock a save that a gone writer left half made goes back before the row is read: a writer
    // killed after the look and before the lock left nothing to build on. When it cannot go back, the lock
    // is refused as a held row is.
    if (!put_back_gone_groups()) {
        if (!had) table_->unlock(recno_);
        return false;
    }
    locked_now();
    reread();
    return true;
}

bool Area::lock_file() {
    settle();
    drop_ahead();
    const bool had = table_->file_locked();
    if (!table_->lock_file()) return false;
    if (!put_back_gone_groups()) {
        if (!had) table_->unlock();
        return false;
    }
    locked_now();
    reread();
    return true;
}

void Area::locked_now() {
    // The orders' names are looked at by the next read: no build comes between a lock and the reads under it.
    followed_order_ = 0;
}

void Area::unlock() {
    settle();
    table_->unlock();
}

bool Area::hold_appends() {
    settle();
    sys::set_neterr(false);
    hold_reads(false);  // drops the stretch too
    if (!table_->hold_appends()) return false;
    // What the look under the hold finds was not left half made by a gone writer.
    if (!put_back_gone_groups()) {
        table_->release_appends();
        sys::set_neterr(true);
        return false;
    }
    locked_now();  // the look under the hold reads the index file the order's name holds now
    return true;
}

void Area::release_appends() {
    settle();
    table_->release_appends();
}

// ---- orders -------------------------------------------------------------------------------------------

namespace {

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

bool Area::open_order(Order& o) {
    // The file is looked for at every attempt: the handler may have made it meanwhile.
    if (!guarded(o.name, [&] { o.ntx = Ntx::open(sys::find_on_disk(o.name), table_->readonly(), !table_->exclusive()); }))
        return false;
    const auto& h = o.ntx->header();
    expr::Expr e;
    try {
        e = expr::Expr::compile(h.key_expr);
    } catch (const expr::ExprError& x) {
        raise_expr(sys::EG_SYNTAX, x.what(), h.key_expr, o.name);
        return false;
    }
    set_key(o.key, std::move(e), h.key_len, h.key_dec);
    return true;
}

void Area::keep_orders(const std::vector<std::string>& files) {
    for (const auto& f : files) {
        Order o;
        o.name = with_extension(f, ".ntx");
        const std::string path = sys::find_on_disk(o.name);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            // Made from the table's rows when it is made, maybe by another process while this open lives:
            // each commit looks for it.
            awaited_.push_back({o.name, path});
            continue;
        }
        bool have = false;
        for (std::size_t i = 0; i < maintained() && !have; ++i) have = same_file(maintained(i).ntx->path(), path);
        if (have || !open_order(o)) continue;
        o.kept = true;
        kept_.push_back(std::move(o));
        key_fields_ok_ = false;
    }
}

bool Area::order_add(std::string_view file) {
    settle();
    Order o;
    o.name = with_extension(file, ".ntx");
    const std::string path = sys::find_on_disk(o.name);
    // A kept order becomes an attached one.
    auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Order& k) { return same_file(k.ntx->path(), path); });
    if (kept != kept_.end()) {
        o.ntx = std::move(kept->ntx);
        o.key = std::move(kept->key);
        o.kept = true;
        kept_.erase(kept);
    } else if (!open_order(o)) {
        return false;
    }
    orders_.push_back(std::move(o));
    key_fields_ok_ = false;
    makers_.clear();
    drop_ahead();
    if (orders_.size() == 1) order_ = 1;
    pos_ok_ = false;
    return true;
}

bool Area::order_create(std::string_view file, std::string_view key, const IndexOptions& opt) {
    return orders_create({{std::string(file), std::string(key)}}, opt);
}

bool Area::orders_create(const std::vector<std::pair<std::string, std::string>>& orders, const IndexOptions& opt) {
    settle();
    if (orders.empty()) return false;
    const std::size_t count = orders.size();
    std::vector<std::string> names(count);
    std::vector<expr::Expr> kes(count);
    for (std::size_t i = 0; i < count; ++i) {
        names[i] = with_extension(orders[i].first, ".ntx");
        try {
            kes[i] = expr::Expr::compile(orders[i].second);
        } catch (const expr::ExprError& x) {
            raise_expr(sys::EG_SYNTAX, x.what(), orders[i].second, names[i]);
            return false;
        }
    }
    if (!table_->write_pending()) return false;

    // In shared mode nobody may change the table while its rows are read.
    bool took_lock = false;
    if (!table_->exclusive() && !table_->file_locked()) {
        if (!table_->lock_file()) {
            sys::RtError e = engine_error(sys::EG_LOCK, std::string("Файл заблокирован другим пользователем"_cp),
                                          this->file(), orders.front().second);
            e.os = sys::OS_SHARING;
            sys::raise(e);
            return false;
        }
        took_lock = true;
    }
    struct Unlock {
        Area* a;
        bool on;
        ~Unlock() {
            if (on) a->table_->unlock();
        }
    } unlock_guard{this, took_lock};
    // What gone writers left half done is completed first, with the keys of the files that the names hold
    // now: after the build their logs would name keys of files that are gone.
    if (!groups_mark_.empty() && !dbf::put_back_gone_groups(*table_, groups_mark_, log_.get(), true)) {
        sys::RtError e = engine_error(sys::EG_LOCK, std::string("Файл заблокирован другим пользователем"_cp),
                                      this->file(), orders.front().second);
        e.os = sys::OS_SHARING;
        sys::raise(e);
        return false;
    }

    const std::uint32_t total = table_->count();
    const std::size_t reclen = table_->record_len();
    // Each key's length and decimals from its key of the first row (the blank row of an empty table).
    std::vector<char> saved(row(), row() + buf_.size());
    std::uint32_t saved_recno = recno_;
    bool saved_eof = eof_;
    struct Restore {
        Area* a;
        std::vector<char>& buf;
        std::uint32_t recno;
        bool eof;
        bool on = true;
        ~Restore() {
            if (!on) return;
            a->row_changed();
            a->buf_ = buf;
            a->recno_ = recno;
            a->eof_ = eof;
            a->pos_ok_ = false;
        }
    } restore{this, saved, saved_recno, saved_eof};

    if (total > 0) {
        if (!load(1)) return false;
    } else {
        to_end();
    }
    std::vector<int> lens(count), decs(count);
    std::vector<Ntx::Target> targets(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& key = orders[i].second;
        int len = 0, dec = 0;
        if (!key_shape(kes[i].eval(source_.get()), len, dec)) {
            raise_expr(sys::EG_DATATYPE, std::string("Выражение ключа не дает значения"_cp), key, names[i]);
            return false;
        }
        if (len < 1 || len > kMaxKeyLen) {
            raise_expr(sys::EG_LIMIT, std::string("Недопустимая длина ключа "_cp) + std::to_string(len), key,
                       names[i]);
            return false;
        }
        lens[i] = len;
        decs[i] = dec;
        Ntx::Header& h = targets[i].header;
        h.key_expr = key;
        h.key_len = len;
        h.key_dec = dec;
        h.unique = opt.unique;
        targets[i].path = sys::find_on_disk(names[i]);
    }

    // The rows given as they were written (see orders_feed_begin): their keys are made already when the
    // build was fed every row of the table for these orders, nothing changed the table since and the keys
    // have the lengths found here.
    std::unique_ptr<Feed> fed = std::move(feed_);
    if (fed && !(fed->orders == orders && !opt.unique && opt.direct_keys && total > 0 && fed->fed == total &&
                 table_->exclusive() && table_->read_mark(1) == fed->mark && fed->lens == lens && fed->decs == decs))
        fed.reset();
    for (std::size_t i = 0; fed && i < count; ++i)
        if (fed->targets[i].path != targets[i].path) fed.reset();

    // Keys made term by term where the expression is a concatenation. A term run through the expression
    // answers its errors to a handler of its own: a row where one fails, or gives no text, makes its key by
    // the whole expression, which meets the error as it always has.
    std::vector<std::vector<KeyPiece>> pieces(count);
    bool any_run = false;
    if (opt.direct_keys)
        for (std::size_t i = 0; i < count; ++i) {
            pieces[i] = key_pieces(orders[i].second);
            for (const KeyPiece& p : pieces[i]) any_run = any_run || p.kind == KeyPiece::Run;
        }
    std::vector<char> direct(count, 0);
    std::string made;
    auto row_keys = [&](std::vector<std::string>& keys) {
        std::fill(direct.begin(), direct.end(), 0);
        {
            bool raised = false;
            sys::Handler own;
            if (any_run) own = sys::set_handler([&raised](const sys::RtError&) {
                raised = true;
                return sys::Action::Default;
            });
            struct Back {
                bool on;
                sys::Handler& h;
                ~Back() {
                    if (on) sys::set_handler(std::move(h));
                }
            } back{any_run, own};
            for (std::size_t i = 0; i < count; ++i) {
                if (pieces[i].empty()) continue;
                made.clear();
                try {
                    if (!append_pieces(pieces[i], made) || raised) {
                        raised = false;
                        continue;
                    }
                } catch (const sys::Quit&) {
                    raised = false;
                    continue;
                }
                made.resize(static_cast<std::size_t>(lens[i]), ' ');
                keys[i].assign(made);
                direct[i] = 1;
            }
        }
        for (std::size_t i = 0; i < count; ++i)
            if (!direct[i]) keys[i] = make_key(kes[i].eval(source_.get()), lens[i], decs[i]);
    };

    // A failure names the index file it concerns.
    std::string failing = names.front();
    bool ok = false;
    try {
      ok = guarded(failing, [&] {
        std::vector<char> chunk;
        std::uint32_t next = 1, have = 0, at = 0, chunk_first = 0;
        Ntx::ManyFeeder feed = [&](std::vector<std::string>& keys, std::uint32_t& r) {
            if (next > total) return false;
            if (at == have) {
                // No more room than the rows left take: a small table's build touches little memory.
                const auto rows = std::min(static_cast<std::uint32_t>(std::clamp<std::size_t>(
                                               kBuildChunkBytes / std::max<std::size_t>(reclen, 1), 1, kBuildChunk)),
                                           total - next + 1);
                chunk.resize(static_cast<std::size_t>(rows) * reclen);
                have = table_->read_many(next, rows, chunk.data());
                if (have == 0) throw BuildAborted{};  // already reported through the channel
                chunk_first = next;
                at = 0;
            }
            row_changed();
            std::memcpy(buf_.data(), chunk.data() + static_cast<std::size_t>(at) * reclen, reclen);
            recno_ = chunk_first + at;
            eof_ = false;
            ++at;
            row_keys(keys);
            r = next++;
            if (opt.progress) opt.progress(r, total);
            return true;
        };
        try {
            if (fed) {
                // A retry after a failure here reads the table.
                const std::unique_ptr<Feed> f = std::move(fed);
                f->build->finish();
                if (opt.progress) opt.progress(total, total);
            } else {
                Ntx::create_many(targets, feed);
            }
        } catch (const NtxError& x) {
            for (std::size_t i = 0; i < count; ++i)
                if (x.error.filename == targets[i].path) failing = names[i];
            throw;
        }
      });
    } catch (const BuildAborted&) {
        ok = false;
    }
    if (!ok) return false;

    order_clear();
    std::vector<Order> built(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = targets[i].path;
        // A kept order of this file names the file it replaced.
        bool was_kept = false;
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->ntx->path() == path) {
                was_kept = true;
                it = kept_.erase(it);
                key_fields_ok_ = false;
            } else {
                ++it;
            }
        }
        Order& o = built[i];
        o.name = names[i];
        o.kept = was_kept;
        if (!guarded(names[i], [&] { o.ntx = Ntx::open(path, table_->readonly(), !table_->exclusive()); })) return false;
        set_key(o.key, std::move(kes[i]), lens[i], decs[i]);
    }
    for (auto& o : built) orders_.push_back(std::move(o));
    key_fields_ok_ = false;
    makers_.clear();
    drop_ahead();
    order_ = 1;
    restore.on = false;  // the area goes to the first row below
    unlock_guard.on = false;
    if (took_lock) table_->unlock();
    top();
    return true;
}

void Area::order_clear() {
    settle();
    // Kept orders stay up to date, detached.
    for (auto& o : orders_)
        if (o.kept) kept_.push_back(std::move(o));
    orders_.clear();
    key_fields_ok_ = false;
    makers_.clear();
    drop_ahead();
    order_ = 0;
    pos_ok_ = false;
}

bool Area::check_orders(std::string* why) {
    settle();
    std::uint32_t count = table_->count();
    for (std::size_t i = 0; i < maintained(); ++i) {
        const Order& o = maintained(i);
        try {
            std::uint32_t beyond = 0;
            o.ntx->scan([&](std::string_view, std::uint32_t recno) {
                // Another workstation may have appended since the count was read.
                if (recno > count) count = table_->count();
                if (recno > count) beyond = recno;
                return beyond == 0;
            });
            if (beyond != 0) {
                if (why)
                    *why = std::string("Индексный файл поврежден: ссылка на запись "_cp) + std::to_string(beyond) +
                           std::string(" за концом таблицы ("_cp) + o.name + ")";
                return false;
            }
        } catch (const NtxError& x) {
            if (why) *why = x.error.description + " (" + o.name + ")";
            return false;
        }
    }
    return true;
}

bool Area::set_order(int n) {
    settle();
    if (n < 0 || n > order_count()) {
        sys::raise(engine_error(sys::EG_NOORDER, std::string("Нет индекса с номером "_cp) + std::to_string(n), file(),
                                "ORDER"));
        return false;
    }
    order_ = n;
    pos_ok_ = false;
    drop_ahead();
    return true;
}

std::string Area::order_key(int n) const {
    if (n == 0) n = order_;
    if (n < 1 || n > order_count()) return {};
    return orders_[static_cast<std::size_t>(n - 1)].ntx->header().key_expr;
}

// ---- filter and relations -----------------------------------------------------------------------------

bool Area::set_filter(std::string_view expression) {
    drop_ahead();
    if (text::alltrim(expression).empty()) {
        filter_ = expr::Expr();
        filter_text_.clear();
        return true;
    }
    try {
        filter_ = expr::Expr::compile(expression);
    } catch (const expr::ExprError& x) {
        raise_expr(sys::EG_SYNTAX, x.what(), expression);
        return false;
    }
    filter_text_ = std::string(expression);
    return true;
}

bool Area::set_relation(std::string_view child_alias, std::string_view key) {
    Area* child = ws_->area(child_alias);
    if (!child) {
        sys::raise(engine_error(sys::EG_NOALIAS, std::string("Псевдоним не найден"_cp), {}, std::string(child_alias)));
        return false;
    }
    // No relation may lead back to this area.
    std::vector<Area*> todo{child};
    while (!todo.empty()) {
        Area* a = todo.back();
        todo.pop_back();
        if (a == this) {
            sys::raise(engine_error(sys::EG_ARG, std::string("Циклическая связь"_cp), {}, std::string(child_alias)));
            return false;
        }
        for (auto& r : a->relations_)
            if (Area* c = ws_->area(r.child)) todo.push_back(c);
    }
    Relation r;
    r.child = child->number();
    r.text = std::string(key);
    try {
        r.key = expr::Expr::compile(key);
    } catch (const expr::ExprError& x) {
        raise_expr(sys::EG_SYNTAX, x.what(), key);
        return false;
    }
    relations_.push_back(std::move(r));
    after_move();
    return true;
}

void Area::clear_relations() { relations_.clear(); }

}  // namespace tarvel::dbf
