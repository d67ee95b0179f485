/*
 * Reads a text of form layouts, one list item per line, and builds from it the columns, column
 * groups, title and suffix of a report for given variables. `LayoutBook::parse` cuts the text into
 * lines, a `Reader` turns a line into an `Item` with its bracketed conditions, and
 * `link_alternatives` then records which earlier lines an "else" depends on. The conditions stay
 * as trees and are tested later, when `choose`, `columns` and `title` are called with a
 * `LayoutVars`. A syntax error therefore stops the parse with a `LayoutError` that names the line,
 * whatever the report. The book of the certificates is parsed once and shared; the two `FSVOD10_`
 * functions set their variables and run choose, columns, title and suffix over it.
 */
#include "reports/certificates/layouts.hpp"

#include <cctype>
#include <optional>

#include "platform/text/cp866.hpp"

namespace tarvel::reports::certificates {

namespace {

// ---- Conditions

enum class Var { Year, LastMonth, Period, PaidBy, Kind, Part, PerMo, Paraclinic, Supplement, Attach };
enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };

struct Cond;
using CondP = std::shared_ptr<const Cond>;
// A node of a condition tree. A `Test` uses `var`, `cmp` and `value`; `And` and `Or` use `a` and
// `b`, which must both be set because `holds` dereferences them unchecked. Nodes are const and
// shared, so copying an `Item` for a repetition does not copy its trees.
struct Cond {
    enum class Op { Test, And, Or } op = Op::Test;
    Var var = Var::Year;
    Cmp cmp = Cmp::Eq;
    long value = 0;
    CondP a, b;
};

// Brings a variable to a whole number so that one comparison serves them all: March 2012 is 201203
// as a period, and a flag is 1 or 0, which is why the text tests it as "perMO = 1".
long value_of(Var v, const LayoutVars& x) {
    switch (v) {
        case Var::Year: return x.period.year();
        case Var::LastMonth: return x.period.month();
        case Var::Period: return x.period.year() * 100L + x.period.month();
        case Var::PaidBy: return x.paid_by;
        case Var::Kind: return x.kind;
        case Var::Part: return x.part;
        case Var::PerMo: return x.per_mo ? 1 : 0;
        case Var::Paraclinic: return x.paraclinic ? 1 : 0;
        case Var::Supplement: return x.supplement ? 1 : 0;
        case Var::Attach: return x.attach;
    }
    return 0;
}

// Walks the tree and stops early as `&&` and `||` do; a `Test` leaves the first switch and is
// compared below.
bool holds(const Cond& c, const LayoutVars& x) {
    switch (c.op) {
        case Cond::Op::And: return holds(*c.a, x) && holds(*c.b, x);
        case Cond::Op::Or: return holds(*c.a, x) || holds(*c.b, x);
        case Cond::Op::Test: break;
    }
    const long l = value_of(c.var, x), r = c.value;
    switch (c.cmp) {
        case Cmp::Eq: return l == r;
        case Cmp::Ne: return l != r;
        case Cmp::Lt: return l < r;
        case Cmp::Le: return l <= r;
        case Cmp::Gt: return l > r;
        case Cmp::Ge: return l >= r;
    }
    return false;
}

// ---- Texts: quoted parts joined by "+", alternatives by condition, the common title

struct Part {
    // `literal` is filled for a Literal and `alts` for a Choice; a Title has no data of its own
    // and takes the common title given to `eval`.
    enum class Kind { Literal, Title, Choice } kind = Kind::Literal;
    std::string literal;                              // code page 866
    std::vector<std::pair<std::string, CondP>> alts;  // the first whose condition holds (none: always)
};
using Text = std::vector<Part>;

// Joins the parts in order without separators, so spaces must be written inside the quotes. A
// choice with no alternative that holds adds nothing. `common` is appended byte for byte, without
// the conversion to code page 866 that the literals went through.
std::string eval(const Text& t, const LayoutVars& x, std::string_view common = {}) {
    std::string s;
    for (const Part& p : t) {
        if (p.kind == Part::Kind::Literal) s += p.literal;
        if (p.kind == Part::Kind::Title) s += common;
        if (p.kind == Part::Kind::Choice)
            for (const auto& [text, cond] : p.alts)
                if (!cond || holds(*cond, x)) {
                    s += text;
                    break;
                }
    }
    return s;
}

// ---- Lines of a layout

// One element of a bracket: a condition, "else", or "else" with a condition (the next alternative).
struct Step {
    // `ElseIf` carries a condition as well as the "else"; a bare `Else` has a null `cond`, so test
    // the kind before using it.
    enum class Kind { Cond, Else, ElseIf } kind = Kind::Cond;
    CondP cond;
    std::string source;  // as written, to tell the same place and the same alternative
};

// The bracketed end of a column line. `decimals` counts only with `Dec::Fixed`, since the other
// two kinds get theirs from the year in `columns`; `hide_cond` is set only for `Unless` and
// `When`.
struct Spec {
    bool name = false;  // a width alone: the name column
    int width = 0;
    enum class Dec { Fixed, Money, Population } dec = Dec::Fixed;
    int decimals = 0;
    enum class Hide { Never, Always, Unless, When } hide = Hide::Never;
    CondP hide_cond;
};

// One list line of a form. `steps` run from the outer condition to the inner one, and the line
// stands only if they all hold. A `That` column has no `text`: its caption comes from a `Caption`
// line before it.
struct Item {
    enum class Kind { Group, Upper, Caption, That, Column } kind = Kind::Column;
    int line = 0;
    std::vector<Step> steps;
    Text text;
    Spec spec;
    std::vector<int> columns;              // groups
    // These are indexes into `Form::items`, not line numbers of the text. `prior[j]` belongs to
    // `steps[j]` and stays empty for a plain condition.
    std::vector<std::vector<int>> prior;   // per bracket level: the lines of the earlier alternatives
};

// `choice` decides whether the form fits a report; `line` is kept for errors that are found only
// once the whole form has been read.
struct Form {
    int number = 0;
    int line = 0;
    CondP choice;
    Text title, suffix;
    std::vector<Item> items;
};

[[noreturn]] void fail(int line, const std::string& what, std::string_view text) {
    throw LayoutError("layout line " + std::to_string(line) + ": " + what + ": " + std::string(text));
}

// The cast is needed because `isalnum` is undefined for negative values, which bytes above 127
// have where `char` is signed.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A reader of one line.
class Reader {
public:
    // Keeps a view, not a copy: the text must outlive the reader.
    Reader(std::string_view s, int line) : s_(s), line_(line) {}

    [[noreturn]] void fail(const std::string& what) const {
        // The namespace has to be named, because the member `fail` hides the free function. The
        // message quotes what is still unread, then the whole line.
        certificates::fail(line_, what + " at \"" + std::string(s_.substr(p_)) + "\"", s_);
    }
    void ws() {
        while (p_ < s_.size() && s_[p_] == ' ') ++p_;
    }
    bool end() {
        ws();
        return p_ == s_.size();
    }
    // Looks at the next mark without taking it; '\0' stands for the end of the line.
    char peek() {
        ws();
        return p_ < s_.size() ? s_[p_] : '\0';
    }
    // A punctuation mark or a word (a word must not run on into letters or digits).
    bool eat(std::string_view w) {
        ws();
        if (s_.substr(p_, w.size()) != w) return false;
        const std::size_t e = p_ + w.size();
        // The check applies to words, not marks: "or" is not found in "order", while ">=" may be
        // followed directly by a digit. On a mismatch nothing but spaces has been passed, so the
        // caller can try another word.
        if (word_char(w.back()) && e < s_.size() && word_char(s_[e])) return false;
        p_ = e;
        return true;
    }
    void expect(std::string_view w) {
        if (!eat(w)) fail("\"" + std::string(w) + "\" expected");
    }
    long number() {
        ws();
        const std::size_t b = p_;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
        // Nine digits at most, so the value fits a `long` even where that has 32 bits and `stol`
        // cannot overflow. There is no sign.
        if (b == p_ || p_ - b > 9) fail("a number expected");
        return std::stol(std::string(s_.substr(b, p_ - b)));
    }
    // A text in double or single quotes, in code page 866.
    std::string quoted() {
        ws();
        const char q = p_ < s_.size() ? s_[p_] : '\0';
        if (q != '"' && q != '\'') fail("a quoted text expected");
        // There is no escape character: a text that contains one kind of quote has to be enclosed
        // in the other.
        const std::size_t e = s_.find(q, p_ + 1);
        if (e == std::string_view::npos) fail("an unclosed quote");
        const std::string_view utf8 = s_.substr(p_ + 1, e - p_ - 1);
        p_ = e + 1;
        std::string cp = text::to_cp866(utf8);
        // Converting back shows whether a character was lost: if the result differs from the
        // source, the text could not be expressed in the code page, and the parse stops instead of
        // printing a substitute.
        if (text::to_utf8(cp) != utf8) fail("a character outside code page 866");
        return cp;
    }

    // "or" binds weaker than "and", since the operands are read by `conj`: "a or b and c" is a or
    // (b and c). Brackets, handled in `atom`, lead back here.
    CondP cond() {
        CondP a = conj();
        while (eat("or")) a = join(Cond::Op::Or, a, conj());
        return a;
    }

    Text text() {
        Text t;
        do {
            Part p;
            const char c = peek();
            if (c == '"' || c == '\'') {
                p.literal = quoted();
            } else if (eat("TITLE")) {
                p.kind = Part::Kind::Title;
            } else if (eat("(")) {
                p.kind = Part::Kind::Choice;
                // Reads alternatives separated by ", else": in ("A" from 2012, else "B") the first
                // gets the condition year >= 2012 and the second gets none, so 2011 gives B.
                for (;;) {
                    std::string s = quoted();
                    CondP c2;
                    if (peek() != ',' && peek() != ')') c2 = cond();
                    // Whatever followed an alternative without a condition could not be reached,
                    // so the closing bracket is required right here.
                    if (!c2 && !eat(")")) fail("an alternative without a condition must be the last");
                    if (!c2) {
                        p.alts.emplace_back(std::move(s), nullptr);
                        break;
                    }
                    p.alts.emplace_back(std::move(s), c2);
                    if (eat(")")) break;
                    expect(",");
                    expect("else");
                }
            } else {
                fail("a text expected");
            }
            t.push_back(std::move(p));
        } while (eat("+"));
        return t;
    }

    // "(width[; decimals[; h ...]])" up to the end of the line.
    Spec spec() {
        // "(40)" is the name column, 40 wide. "(12; d; h unless from 2012)" is 12 wide with money
        // decimals, and hidden when empty before 2012.
        Spec sp;
        expect("(");
        sp.width = static_cast<int>(number());
        if (sp.width <= 0) fail("a width expected");
        if (eat(")")) {
            sp.name = true;
        } else {
            expect(";");
            if (eat("d")) {
                sp.dec = Spec::Dec::Money;
            } else if (eat("population")) {
                expect("decimals");
                sp.dec = Spec::Dec::Population;
            } else {
                sp.decimals = static_cast<int>(number());
            }
            if (eat(";")) {
                expect("h");
                // A bare "h" means hide in every case; "unless" or "when" after it replaces this.
                sp.hide = Spec::Hide::Always;
                if (eat("unless")) sp.hide = Spec::Hide::Unless, sp.hide_cond = cond();
                else if (eat("when")) sp.hide = Spec::Hide::When, sp.hide_cond = cond();
            }
            expect(")");
        }
        if (!end()) fail("the end of the line expected");
        return sp;
    }

    std::vector<int> numbers() {
        std::vector<int> v;
        expect("{");
        // The body runs before the test, so an empty "{}" is refused by `number`.
        do v.push_back(static_cast<int>(number()));
        while (eat(","));
        expect("}");
        for (int n : v)
            if (n < 1) fail("a column number from 1 expected");
        if (!end()) fail("the end of the line expected");
        return v;
    }

    std::string_view rest() {
        ws();
        return s_.substr(p_);
    }
    void skip(std::size_t n) { p_ += n; }

private:
    // Builds a new node over two finished ones, so a chain leans left: "a or b or c" is (a or b)
    // or c.
    static CondP join(Cond::Op op, CondP a, CondP b) {
        auto c = std::make_shared<Cond>();
        c->op = op;
        c->a = std::move(a);
        c->b = std::move(b);
        return c;
    }
    CondP conj() {
        CondP a = atom();
        while (eat("and")) a = join(Cond::Op::And, a, atom());
        return a;
    }
    CondP test(Var v, Cmp c, long n) {
        auto t = std::make_shared<Cond>();
        t->var = v, t->cmp = c, t->value = n;
        return t;
    }
    Cmp comparison() {
        // The two-character marks come first: with "<" tried earlier, "<=" would be taken as "<"
        // and leave a "=" where a number is expected.
        if (eat(">=")) return Cmp::Ge;
        if (eat("<=")) return Cmp::Le;
        if (eat("<>")) return Cmp::Ne;
        if (eat("=")) return Cmp::Eq;
        if (eat(">")) return Cmp::Gt;
        if (eat("<")) return Cmp::Lt;
        fail("a comparison expected");
    }
    long period_number() {
        const long n = number();
        // The last two digits must be a month from 01 to 12, so 201213 is refused, and a bare year
        // such as 2012 is too small.
        if (n < 100000 || n % 100 < 1 || n % 100 > 12) fail("a period YYYYMM expected");
        return n;
    }
    // One test or a bracketed condition. Without the word "period" the words from, before, up to,
    // in and after compare the year: "from 2012" is year >= 2012, while "period from 201204" is
    // April 2012 or later.
    CondP atom() {
        if (eat("(")) {
            CondP c = cond();
            expect(")");
            return c;
        }
        if (eat("period")) {
            if (eat("from")) return test(Var::Period, Cmp::Ge, period_number());
            if (eat("before")) return test(Var::Period, Cmp::Lt, period_number());
            const Cmp c = comparison();
            return test(Var::Period, c, period_number());
        }
        if (eat("from")) return test(Var::Year, Cmp::Ge, number());
        if (eat("before")) return test(Var::Year, Cmp::Lt, number());
        if (eat("up")) {
            expect("to");
            return test(Var::Year, Cmp::Le, number());
        }
        if (eat("in")) return test(Var::Year, Cmp::Eq, number());
        if (eat("after")) return test(Var::Year, Cmp::Gt, number());
        if (eat("last")) {
            expect("month");
            const Cmp c = comparison();
            return test(Var::LastMonth, c, number());
        }
        // The names are matched with their case. A new `Var` needs an entry here and a case in
        // `value_of`.
        static const std::pair<const char*, Var> vars[] = {
            {"year", Var::Year},     {"paidBy", Var::PaidBy}, {"kind", Var::Kind},
            {"part", Var::Part},     {"perMO", Var::PerMo},   {"paraclinic", Var::Paraclinic},
            {"supplement", Var::Supplement}, {"attach", Var::Attach}};
        for (const auto& [name, v] : vars)
            if (eat(name)) {
                const Cmp c = comparison();
                return test(v, c, number());
            }
        fail("a condition expected");
    }

    std::string_view s_;
    std::size_t p_ = 0;
    int line_;
};

// Returns a part of the same view. '\r' is cut at the end only, for texts whose lines end in
// "\r\n".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The elements of a bracket "[a, else, b]": an "else" followed by a condition is one element.
std::vector<Step> steps_of(std::string_view inside, int line) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t from = 0;
    // The loop goes one step past the last character so that the last piece is closed like the
    // others; commas inside round brackets do not split.
    for (std::size_t i = 0; i <= inside.size(); ++i) {
        if (i == inside.size() || (inside[i] == ',' && depth == 0)) {
            pieces.push_back(trim(inside.substr(from, i - from)));
            from = i + 1;
        } else if (inside[i] == '(') {
            ++depth;
        } else if (inside[i] == ')') {
            --depth;
        }
    }
    std::vector<Step> steps;
    bool pending_else = false;
    for (std::string_view p : pieces) {
        if (p.empty()) fail(line, "an empty condition", inside);
        // The word is held back until the next piece shows whether it has a condition: "from 2012,
        // else, perMO = 1" gives two steps, a `Cond` and an `ElseIf`.
        if (p == "else") {
            if (pending_else) fail(line, "\"else\" twice", inside);
            pending_else = true;
            continue;
        }
        Reader r(p, line);
        Step s;
        s.cond = r.cond();
        if (!r.end()) r.fail("the end of the condition expected");
        s.kind = pending_else ? Step::Kind::ElseIf : Step::Kind::Cond;
        // The "else, " keeps this apart from a plain condition of the same wording. Sources are
        // compared as text, so "year = 2012" and "year=2012" count as different alternatives.
        s.source = (pending_else ? "else, " : "") + std::string(p);
        steps.push_back(std::move(s));
        pending_else = false;
    }
    if (pending_else) {
        Step s;
        s.kind = Step::Kind::Else;
        s.source = "else";
        steps.push_back(std::move(s));
    }
    return steps;
}

// Knows "one" to "six"; 0 means the word is not a count.
int count_word(std::string_view w) {
    static const char* words[] = {"one", "two", "three", "four", "five", "six"};
    for (int i = 0; i < 6; ++i)
        if (w == words[i]) return i + 1;
    return 0;
}

// Finds, for every bracket element of a form's lines, the lines of the alternatives above it in the same
// place: a chain is a run of consecutive lines with the same elements before this one; its first
// alternative is the run of plain conditions, each "else" (or "else, X") after it opens the next one, and
// consecutive equal "else" elements share one.
void link_alternatives(Form& f) {
    // The chain at one bracket depth as of the line before: `branch` holds the lines of the
    // alternative now open, `earlier` those of the alternatives already closed, both as item
    // indexes.
    struct Level {
        bool active = false;
        std::string place;
        Step::Kind last = Step::Kind::Cond;
        std::string last_source;
        std::vector<int> earlier, branch;
    };
    std::vector<Level> levels;
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        Item& it = f.items[i];
        if (levels.size() < it.steps.size()) levels.resize(it.steps.size());
        it.prior.assign(it.steps.size(), {});
        std::string place;
        for (std::size_t j = 0; j < it.steps.size(); ++j) {
            const Step& s = it.steps[j];
            Level& l = levels[j];
            // `place` joins the elements outside this one, so a change in an outer condition also
            // ends the chains inside it.
            const bool same_place = l.active && l.place == place;
            if (s.kind == Step::Kind::Cond) {
                if (same_place && l.last == Step::Kind::Cond) {
                    l.branch.push_back(static_cast<int>(i));
                } else {
                    l.earlier.clear();
                    l.branch = {static_cast<int>(i)};
                }
            } else {
                if (!same_place) fail(it.line, "\"else\" with no alternative above it", s.source);
                // A repeated "else" belongs to the alternative already open. Its lines get the
                // same prior list and stand or fall together, instead of the second being shut out
                // by the first.
                if (l.last != Step::Kind::Cond && l.last_source == s.source) {
                    l.branch.push_back(static_cast<int>(i));
                } else {
                    l.earlier.insert(l.earlier.end(), l.branch.begin(), l.branch.end());
                    l.branch = {static_cast<int>(i)};
                }
                it.prior[j] = l.earlier;
            }
            l.active = true;
            l.place = place;
            l.last = s.kind;
            l.last_source = s.source;
            // The separator cannot be confused with the wording of a condition, so two different
            // nestings do not join into the same string.
            place += s.source + '\x1f';
        }
        // A line with fewer elements breaks the deeper chains, and a line without a bracket breaks
        // them all: an "else" after it is an error.
        for (std::size_t j = it.steps.size(); j < levels.size(); ++j) levels[j].active = false;
    }
}

// Which lines of a form stand for `x`.
std::vector<bool> standing(const Form& f, const LayoutVars& x) {
    std::vector<std::vector<char>> held(f.items.size());
    std::vector<bool> out(f.items.size());
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        const Item& it = f.items[i];
        held[i].resize(it.steps.size());
        bool all = true;
        // Goes through all levels even after one has failed, because later lines look up `held`
        // for this line level by level.
        for (std::size_t j = 0; j < it.steps.size(); ++j) {
            const Step& s = it.steps[j];
            bool h;
            if (s.kind == Step::Kind::Cond) {
                h = holds(*s.cond, x);
            } else {
                bool covered = false;
                // Prior indexes are smaller than `i`, so their results are ready. Looking at level
                // `j` alone is enough: lines of one chain share the elements outside it.
                for (int p : it.prior[j]) covered = covered || held[static_cast<std::size_t>(p)][j];
                h = !covered && (s.kind == Step::Kind::Else || holds(*s.cond, x));
            }
            held[i][j] = h;
            all = all && h;
        }
        out[i] = all;
    }
    return out;
}

// A repetition under way: the count of column lines it repeats, how often, where they begin, its line.
struct Repeat {
    // `count` 0 means that no repetition is under way; `from` is an index into `Form::items`.
    int count = 0, times = 0, line = 0;
    std::size_t from = 0;
};

// Adds one list line to the form. The bracket is taken off first; choice, title, suffix and
// repetition concern the form as a whole and are recognised only without one.
void parse_item(Form& f, std::string_view body, int line, Repeat& rep) {
    Item it;
    it.line = line;
    if (!body.empty() && body.front() == '[') {
        // The first "]" closes the bracket; later ones may belong to a quoted text.
        const std::size_t e = body.find(']');
        if (e == std::string_view::npos) fail(line, "an unclosed bracket", body);
        it.steps = steps_of(body.substr(1, e - 1), line);
        body = trim(body.substr(e + 1));
    }
    Reader r(body, line);
    if (it.steps.empty()) {
        if (r.eat("choice:")) {
            if (f.choice) r.fail("a second choice");
            f.choice = r.cond();
            if (!r.end()) r.fail("the end of the line expected");
            return;
        }
        if (r.eat("title:")) {
            f.title = r.text();
            if (!r.end()) r.fail("the end of the line expected");
            return;
        }
        if (r.eat("suffix:")) {
            f.suffix = r.text();
            if (!r.end()) r.fail("the end of the line expected");
            return;
        }
        if (r.eat("the")) {
            r.expect("next");
            const std::string_view rest = r.rest();
            const std::size_t sp = rest.find(' ');
            const int n = count_word(rest.substr(0, sp));
            if (n == 0) r.fail("a count of columns in words expected");
            r.skip(sp);
            r.expect("columns");
            r.expect("stand");
            const long times = r.number();
            r.expect("times");
            r.expect("in");
            r.expect("a");
            r.expect("row:");
            if (!r.end() || times < 1) r.fail("the end of the line expected");
            if (rep.count > 0) r.fail("a repetition inside a repetition");
            rep = {n, static_cast<int>(times), line, f.items.size()};
            return;
        }
    }
    if (r.eat("upper")) {
        r.expect("group");
        it.kind = Item::Kind::Upper;
    } else if (r.eat("group")) {
        it.kind = Item::Kind::Group;
    }
    if (it.kind == Item::Kind::Group || it.kind == Item::Kind::Upper) {
        it.text = r.text();
        r.expect(",");
        it.columns = r.numbers();
        f.items.push_back(std::move(it));
        return;
    }
    if (r.eat("caption")) {
        it.kind = Item::Kind::Caption;
        it.text = r.text();
        for (const char* w : {"for", "the", "next", "column"}) r.expect(w);
        if (!r.end()) r.fail("the end of the line expected");
        f.items.push_back(std::move(it));
        return;
    }
    if (r.eat("that")) {
        r.expect("column");
        it.kind = Item::Kind::That;
    } else {
        // The text ends where no "+" follows, so the "(" after it is left for `spec` and not read
        // as a choice.
        it.text = r.text();
    }
    it.spec = r.spec();
    f.items.push_back(std::move(it));
    if (rep.count > 0 && f.items.size() - rep.from == static_cast<std::size_t>(rep.count)) {
        // A copy is needed, since inserting a vector's own elements into it is undefined. With
        // count 2, times 3 and from 4, the second column makes the size 6, and two further copies
        // bring it to 10. The copies are linked later as ordinary lines.
        const std::vector<Item> once(f.items.begin() + static_cast<long>(rep.from), f.items.end());
        for (int k = 1; k < rep.times; ++k) f.items.insert(f.items.end(), once.begin(), once.end());
        rep = {};
    }
}

}  // namespace

struct LayoutBook::Data {
    std::vector<Form> forms;
    // Throws for an unknown number, so callers need no check of their own.
    const Form& form(int number) const {
        for (const Form& f : forms)
            if (f.number == number) return f;
        throw LayoutError("no layout of form " + std::to_string(number));
    }
};

// The constructor, moves and destructor are defined here because `unique_ptr` needs the complete
// `Data` to delete it.
LayoutBook::LayoutBook(std::unique_ptr<Data> d) : d_(std::move(d)) {}
LayoutBook::LayoutBook(LayoutBook&&) noexcept = default;
LayoutBook& LayoutBook::operator=(LayoutBook&&) noexcept = default;
LayoutBook::~LayoutBook() = default;

LayoutBook LayoutBook::parse(std::string_view text) {
    auto d = std::make_unique<Data>();
    // Points into `d->forms`, which may move when a form is added; it is set again straight after
    // the `push_back`.
    Form* f = nullptr;
    Repeat rep;
    // Runs when the next form begins and once more at the end of the text, because linking needs
    // the form's full list of lines. The repetition check also ensures that none carries over into
    // the next form.
    auto close = [&] {
        if (!f) return;
        if (rep.count > 0) fail(rep.line, "a repetition short of its columns", "");
        if (!f->choice || f->title.empty() || f->suffix.empty())
            fail(f->line, "a layout without its choice, title or suffix", std::to_string(f->number));
        link_alternatives(*f);
    };
    int line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t e = text.find('\n', at);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view raw = text.substr(at, e - at);
        at = e + 1;
        // Blank lines and "#" lines are counted too, so that errors give the position in the text
        // as written.
        ++line;
        const std::string_view s = trim(raw);
        if (s.empty() || s.front() == '#') continue;
        if (s.substr(0, 5) == "Form ") {
            close();
            Reader r(s.substr(5), line);
            Form nf;
            nf.number = static_cast<int>(r.number());
            nf.line = line;
            r.expect(":");
            if (!r.end()) r.fail("the end of the line expected");
            for (const Form& o : d->forms)
                if (o.number == nf.number) fail(line, "a second layout of the form", s);
            d->forms.push_back(std::move(nf));
            f = &d->forms.back();
            continue;
        }
        if (!f) fail(line, "a line before the first form", s);
        if (s.substr(0, 2) != "- ") fail(line, "a line that is not a list item", s);
        parse_item(*f, trim(s.substr(2)), line, rep);
    }
    close();
    if (d->forms.empty()) throw LayoutError("no layouts");
    return LayoutBook(std::move(d));
}

std::vector<int> LayoutBook::forms() const {
    std::vector<int> v;
    for (const Form& f : d_->forms) v.push_back(f.number);
    return v;
}

// The first form in the order of the text wins, so where choices overlap, moving a form changes
// the result.
int LayoutBook::choose(const LayoutVars& v) const {
    for (const Form& f : d_->forms)
        if (holds(*f.choice, v)) return f.number;
    // No form fits. Passed on to `columns` or `title`, the 0 throws unless the text defines a form
    // of that number.
    return 0;
}

LayoutColumns LayoutBook::columns(int form, const LayoutVars& v) const {
    const Form& f = d_->form(form);
    const std::vector<bool> on = standing(f, v);
    LayoutColumns out;
    out.form = form;
    const int year = v.period.year();
    // Holds the caption between its own line and the "that column" line. Several conditional
    // captions may precede one column; the last that stands is used.
    std::optional<std::string> caption;
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        if (!on[i]) continue;
        const Item& it = f.items[i];
        switch (it.kind) {
            // The column numbers go out as written, whichever column lines stand for `v`.
            case Item::Kind::Group:
            case Item::Kind::Upper:
                (it.kind == Item::Kind::Group ? out.groups1 : out.groups2).push_back({eval(it.text, v), it.columns});
                break;
            case Item::Kind::Caption:
                caption = eval(it.text, v);
                break;
            case Item::Kind::That:
            case Item::Kind::Column: {
                shell::MGCOLUMN c;
                if (it.kind == Item::Kind::That) {
                    // Found here and not in the parse, because whether a caption stands depends on
                    // the variables.
                    if (!caption) fail(it.line, "a column without a caption", "that column");
                    c.caption = std::move(*caption);
                    // Moving the text out leaves the optional set, so without the reset a second
                    // "that column" would pass with a moved-from caption.
                    caption.reset();
                } else {
                    c.caption = eval(it.text, v);
                }
                const Spec& sp = it.spec;
                c.width = sp.width;
                if (!sp.name) {
                    // Money has 2 decimals from 2012 and none before; population has 1 from 2023
                    // and none before. The name column skips this block and keeps the defaults of
                    // `MGCOLUMN`.
                    c.decimals = sp.dec == Spec::Dec::Money        ? (year >= 2012 ? 2 : 0)
                                 : sp.dec == Spec::Dec::Population ? (year >= 2023 ? 1 : 0)
                                                                   : sp.decimals;
                    c.show_zero = true;
                    c.total = true;
                    // With "h unless from 2012" an empty column is hidden in 2011 and kept in
                    // 2012; "when" works the other way round.
                    c.hide_empty = sp.hide == Spec::Hide::Always ||
                                   (sp.hide == Spec::Hide::Unless && !holds(*sp.hide_cond, v)) ||
                                   (sp.hide == Spec::Hide::When && holds(*sp.hide_cond, v));
                }
                out.columns.push_back(std::move(c));
                break;
            }
        }
    }
    return out;
}

std::string LayoutBook::title(int form, const LayoutVars& v, std::string_view common) const {
    return eval(d_->form(form).title, v, common);
}

std::string LayoutBook::suffix(int form) const {
    // Evaluated with default variables, so the suffix of a form does not depend on the report.
    return eval(d_->form(form).suffix, LayoutVars{});
}

const LayoutBook& certificate_layouts() {
    // Parsed at the first call. If that throws, the static stays uninitialised and the next call
    // parses again.
    static const LayoutBook book = LayoutBook::parse(certificate_layout_text());
    return book;
}

namespace {

// The caller's vectors are replaced, not added to, and only after `columns` has succeeded: when no
// form fits and it throws, they keep their contents.
LayoutChoice fill(const LayoutVars& v, std::string_view title, std::vector<shell::MGGROUP>& groups1,
                  std::vector<shell::MGGROUP>& groups2, std::vector<shell::MGCOLUMN>& columns) {
    const LayoutBook& book = certificate_layouts();
    const int form = book.choose(v);
    LayoutColumns c = book.columns(form, v);
    groups1 = std::move(c.groups1);
    groups2 = std::move(c.groups2);
    columns = std::move(c.columns);
    return {book.title(form, v, title), form, book.suffix(form)};
}

}  // namespace

// Variables that are not set here, such as `part` and `attach`, keep their defaults, and
// conditions on them are tested against those.
LayoutChoice FSVOD10_10(std::vector<shell::MGGROUP>& groups1, std::vector<shell::MGGROUP>& groups2,
                        std::vector<shell::MGCOLUMN>& columns, std::string_view title, std::string_view period,
                        bool withSupplement, int paidBy) {
    LayoutVars v;
    v.period = YearMonth::parse(period);
    v.kind = 10;
    v.paid_by = paidBy;
    v.supplement = withSupplement;
    return fill(v, title, groups1, groups2, columns);
}

// Differs from `FSVOD10_10` in the variables it sets: the payer and the supplement stay at their
// defaults here, while part, attachment and paraclinic come from the caller.
LayoutChoice FSVOD10_14(std::vector<shell::MGGROUP>& groups1, std::vector<shell::MGGROUP>& groups2,
                        std::vector<shell::MGCOLUMN>& columns, std::string_view title, int carePart,
                        std::string_view period, int attachView, bool withParaclinic) {
    LayoutVars v;
    v.period = YearMonth::parse(period);
    v.kind = 14;
    v.part = carePart;
    v.attach = attachView;
    v.paraclinic = withParaclinic;
    return fill(v, title, groups1, groups2, columns);
}

}  // namespace tarvel::reports::certificates
