// Parsing of expressions held as text into the node tree of expr_impl.hpp.
//
// Grammar, loosest binding first:
//   or      := and { .OR. and }
//   and     := not { .AND. not }
//   not     := ( .NOT. | ! ) not | compare
//   compare := sum { ( = | == | <> | != | # | < | <= | > | >= | $ ) sum }
//   sum     := product { ( + | - ) product }
//   product := unary { ( * | / | % ) unary }
//   unary   := ( - | + | .NOT. | ! ) unary | primary
//   primary := number | text | .T. | .F. | .Y. | .N. | ( or ) | NAME ( [or {, or}] ) | ALIAS -> NAME | NAME
// Only the functions of the table below can be called; there is no macro operator, no code block and no
// assignment, so an expression has no way to run anything else.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/expr/expr_impl.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::expr {

namespace {

// One token kind can stand for several spellings: Ne for `<>`, `!=` and `#`, Not for `!` and
// `.NOT.`, True for `.T.` and `.Y.`. The parser therefore works from the kind and never goes back
// to the source text.
enum class Tok {
    End,
    Number,
    Text,
    Ident,
    True,
    False,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    LParen,
    RParen,
    Comma,
    Eq,
    ExactEq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Dollar,
    Not,
    And,
    Or,
    Arrow,
};

// The kind decides which fields carry meaning: text for Ident and Text, num and dec for Number.
// The rest keep their defaults.
struct Token {
    Tok t = Tok::End;
    std::size_t pos = 0;  // 0-based offset in the source
    std::string text;     // Ident: upper case; Text: the contents
    Num num;
    // Digits written after the point, kept apart from the value: `1.50` must still show two
    // decimals, which num alone cannot tell.
    int dec = 0;
};

// Both argument limits are inclusive. max_args also bounds how many slots of Node::arg parse_call
// fills, so raising it above 3 needs a look at the size of that array.
struct Function {
    const char* name;
    Op op;
    int min_args;
    int max_args;
};

// Names must be upper case, as the lexer upper-cases identifiers before the lookup. Synonyms share
// an Op (IF and IIF, TRIM and RTRIM). The array size must equal the number of rows: a larger size
// would leave entries with a null name, which find_function would then compare.
constexpr std::array<Function, 37> kFunctions{{
    {"IIF", Op::Iif, 3, 3},        {"IF", Op::Iif, 3, 3},           {"STR", Op::Str, 1, 3},
    {"STRZERO", Op::StrZero, 1, 3}, {"VAL", Op::Val, 1, 1},          {"DTOS", Op::Dtos, 1, 1},
    {"DTOC", Op::Dtoc, 1, 1},      {"CTOD", Op::Ctod, 1, 1},        {"STOD", Op::Stod, 1, 1},
    {"UPPER", Op::Upper, 1, 1},    {"LOWER", Op::Lower, 1, 1},      {"LEFT", Op::Left, 2, 2},
    {"RIGHT", Op::Right, 2, 2},    {"SUBSTR", Op::Substr, 2, 3},    {"TRIM", Op::Rtrim, 1, 1},
    {"RTRIM", Op::Rtrim, 1, 1},    {"LTRIM", Op::Ltrim, 1, 1},      {"ALLTRIM", Op::Alltrim, 1, 1},
    {"PADR", Op::Padr, 2, 3},      {"PADL", Op::Padl, 2, 3},        {"PADC", Op::Padc, 2, 3},
    {"LEN", Op::Len, 1, 1},        {"EMPTY", Op::Empty, 1, 1},      {"YEAR", Op::Year, 1, 1},
    {"MONTH", Op::Month, 1, 1},    {"DAY", Op::Day, 1, 1},          {"DATE", Op::Today, 0, 0},
    {"INT", Op::Int, 1, 1},        {"ROUND", Op::Round, 2, 2},      {"ABS", Op::Abs, 1, 1},
    {"MIN", Op::Min, 2, 2},        {"MAX", Op::Max, 2, 2},          {"SPACE", Op::Space, 1, 1},
    {"REPLICATE", Op::Replicate, 2, 2}, {"AT", Op::At, 2, 2},       {"DELETED", Op::Deleted, 0, 0},
    {"RECNO", Op::Recno, 0, 0},
}};

// Exact match on the whole name, with no abbreviations; null tells parse_call to report an unknown
// function.
const Function* find_function(std::string_view upper_name) {
    for (const auto& f : kFunctions)
        if (upper_name == f.name) return &f;
    return nullptr;
}

// Deeper trees are refused: evaluation recurses once per level.
constexpr int kMaxDepth = 1000;
// Nesting of parentheses, calls and prefix operators while parsing.
constexpr int kMaxNesting = 200;

// Recursive descent over a token list made in advance, one method per grammar level. Each parse
// method returns the index of its subtree's root in impl_->nodes; indexes stay valid while that
// vector grows, where pointers would not. Operands are added before their operator, so a child's
// index is below its parent's. An object serves for one parse.
class Parser {
public:
    explicit Parser(std::string_view src) : src_(src) {}

    std::shared_ptr<Expr::Impl> parse() {
        impl_ = std::make_shared<Expr::Impl>();
        impl_->source = std::string(src_);
        lex();
        // Empty or blank source is a syntax error, not an empty expression.
        if (toks_.front().t == Tok::End) syntax(toks_.front());
        impl_->root = parse_or();
        // parse_or stops at the first token it cannot use, so leftovers must be refused here: `1
        // 2` fails at position 3 instead of giving 1.
        if (cur().t != Tok::End) syntax(cur());
        return impl_;
    }

private:
    // ---- errors
    std::string quoted() const { return std::string(" в выражении '"_cp) + std::string(src_) + "'"; }

    // Offsets are 0-based inside the parser and 1-based in the message.
    [[noreturn]] void syntax_at(std::size_t pos) const {
        std::string m(std::string("Синтаксическая ошибка в позиции "_cp) + std::to_string(pos + 1) + quoted());
        throw ExprError(m, std::string(src_));
    }
    [[noreturn]] void syntax(const Token& t) const { syntax_at(t.pos); }

    [[noreturn]] void too_complex() const {
        throw ExprError(std::string("Слишком сложное выражение '"_cp) + std::string(src_) + "'",
                        std::string(src_));
    }

    // ---- lexer
    static bool ident_start(unsigned char c) { return c == '_' || text::is_alpha(c); }
    static bool ident_char(unsigned char c) { return ident_start(c) || text::is_digit(c); }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A dotted word at i (".T.", ".AND." ...): its token and length, or End.
    Tok dotted(std::size_t i, std::size_t& len) const {
        // Each word ends with its own dot, so none is the beginning of another and the order of
        // the table does not matter. Letter case is ignored: `.and.` matches too.
        static const struct {
            const char* word;
            Tok t;
        } kWords[] = {{".T.", Tok::True},    {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False},
                      {".AND.", Tok::And},   {".OR.", Tok::Or},   {".NOT.", Tok::Not}};
        for (const auto& w : kWords) {
            std::string_view word(w.word);
            if (src_.size() - i < word.size()) continue;
            if (text::upper(src_.substr(i, word.size())) == word) {
                len = word.size();
                return w.t;
            }
        }
        return Tok::End;
    }

    // Splits the whole source before parsing starts. The list ends with an End token even for
    // empty source, which is what lets cur() and take() go without bounds checks.
    void lex() {
        std::size_t i = 0;
        const std::size_t n = src_.size();
        while (true) {
            while (i < n && (src_[i] == ' ' || src_[i] == '\t' || src_[i] == '\r' || src_[i] == '\n')) ++i;
            Token t;
            // Set after the blanks are skipped, so an error points at the token itself; for End it
            // is the source length.
            t.pos = i;
            if (i >= n) {
                toks_.push_back(t);
                return;
            }
            char c = src_[i];
            char c2 = i + 1 < n ? src_[i + 1] : '\0';
            // A point starts a number only before a digit: `.5` is a number, `.T.` goes to
            // dotted().
            if (digit(c) || (c == '.' && digit(c2))) {
                std::size_t j = i;
                while (j < n && digit(src_[j])) ++j;
                // The point is taken only when a digit follows it. Thus `A=1.AND.B=2` gives 1 and
                // then `.AND.`, while a bare `5.` fails at its point.
                if (j < n && src_[j] == '.' && j + 1 < n && digit(src_[j + 1])) {
                    ++j;
                    while (j < n && digit(src_[j])) ++j;
                }
                t.t = Tok::Number;
                t.num = Num::val(src_.substr(i, j - i), &t.dec);
                // A number runs straight into a name: "12AB".
                if (j < n && ident_start(static_cast<unsigned char>(src_[j]))) syntax_at(j);
                i = j;
            } else if (ident_start(static_cast<unsigned char>(c))) {
                std::size_t j = i;
                while (j < n && ident_char(static_cast<unsigned char>(src_[j]))) ++j;
                t.t = Tok::Ident;
                t.text = text::upper(src_.substr(i, j - i));
                i = j;
            } else if (c == '"' || c == '\'' || c == '[') {
                char close = c == '[' ? ']' : c;
                // There is no escape: the first matching close ends the text. A quote of another
                // kind may stand inside, so `[it's]` holds it's. An unclosed text is reported at
                // its opening mark.
                std::size_t j = src_.find(close, i + 1);
                if (j == std::string_view::npos) syntax_at(i);
                t.t = Tok::Text;
                t.text = std::string(src_.substr(i + 1, j - i - 1));
                i = j + 1;
            } else if (c == '.') {
                std::size_t len = 0;
                t.t = dotted(i, len);
                if (t.t == Tok::End) syntax_at(i);
                i += len;
            } else {
                std::size_t len = 1;
                // Two-character operators are tried before their one-character beginnings and must
                // be written without a blank: `< =` gives Lt and Eq, which the parser then
                // refuses.
                switch (c) {
                    case '+': t.t = Tok::Plus; break;
                    case '-':
                        // `->` is an arrow wherever it stands, so `5->3` is a syntax error and not
                        // a minus followed by a comparison.
                        if (c2 == '>') t.t = Tok::Arrow, len = 2;
                        else t.t = Tok::Minus;
                        break;
                    case '*': t.t = Tok::Star; break;
                    case '/': t.t = Tok::Slash; break;
                    case '%': t.t = Tok::Percent; break;
                    case '(': t.t = Tok::LParen; break;
                    case ')': t.t = Tok::RParen; break;
                    case ',': t.t = Tok::Comma; break;
                    case '$': t.t = Tok::Dollar; break;
                    case '#': t.t = Tok::Ne; break;
                    case '=':
                        if (c2 == '=') t.t = Tok::ExactEq, len = 2;
                        else t.t = Tok::Eq;
                        break;
                    case '!':
                        if (c2 == '=') t.t = Tok::Ne, len = 2;
                        else t.t = Tok::Not;
                        break;
                    case '<':
                        if (c2 == '>') t.t = Tok::Ne, len = 2;
                        else if (c2 == '=') t.t = Tok::Le, len = 2;
                        else t.t = Tok::Lt;
                        break;
                    case '>':
                        if (c2 == '=') t.t = Tok::Ge, len = 2;
                        else t.t = Tok::Gt;
                        break;
                    default: syntax_at(i);  // & : { } | ; and anything else
                }
                i += len;
            }
            toks_.push_back(std::move(t));
        }
    }

    // ---- tree
    const Token& cur() const { return toks_[k_]; }
    const Token& peek(std::size_t ahead = 1) const {
        return toks_[std::min(k_ + ahead, toks_.size() - 1)];
    }
    // Returns the current token and steps on, but stays on End once there. The reference remains
    // valid because toks_ does not change after lex().
    const Token& take() { return toks_[k_ < toks_.size() - 1 ? k_++ : k_]; }
    void expect(Tok t) {
        if (cur().t != t) syntax(cur());
        take();
    }

    // Appends the node and records its depth: 1 for a leaf, else one more than its deepest
    // operand. `1+2*3` has depth 3. The check is separate from the nesting limit because a flat
    // chain is parsed by a loop yet grows a level per term: 1000 terms joined by `+` pass, 1001
    // are refused.
    std::int32_t add(Node n) {
        int depth = 1;
        for (int a = 0; a < n.nargs; ++a) depth = std::max(depth, depth_[static_cast<std::size_t>(n.arg[a])] + 1);
        if (depth > kMaxDepth) too_complex();
        impl_->nodes.push_back(std::move(n));
        depth_.push_back(depth);
        return static_cast<std::int32_t>(impl_->nodes.size() - 1);
    }

    // Makes an operator node; b left at -1 means a single operand. The name is what evaluation
    // reports as the failed operation.
    std::int32_t op(Op o, std::string_view name, std::int32_t a, std::int32_t b = -1) {
        Node n;
        n.op = o;
        n.name = std::string(name);
        n.arg[0] = a;
        n.arg[1] = b;
        n.nargs = b < 0 ? 1 : 2;
        return add(std::move(n));
    }

    // Holds one level of nesting for the life of a scope, which bounds the parser's own recursion.
    // The outermost parse_or takes one level, so 199 pairs of parentheses fit and 200 do not. A
    // call with arguments takes two, one for itself and one for the argument being parsed.
    struct Nest {
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.nesting_ > kMaxNesting) p_.too_complex();
        }
        ~Nest() { --p_.nesting_; }
        Parser& p_;
    };

    std::int32_t parse_or() {
        Nest guard(*this);
        std::int32_t l = parse_and();
        // The loop makes the chain lean left: `A .OR. B .OR. C` becomes `(A .OR. B) .OR. C`, and
        // evaluation stops at the first true operand.
        while (cur().t == Tok::Or) {
            take();
            l = op(Op::Or, ".OR.", l, parse_and());
        }
        return l;
    }

    std::int32_t parse_and() {
        std::int32_t l = parse_not();
        while (cur().t == Tok::And) {
            take();
            l = op(Op::And, ".AND.", l, parse_not());
        }
        return l;
    }

    // At this level the negation covers a whole comparison: `.NOT. A = B` means `.NOT. (A = B)`.
    // Compare parse_unary, where it binds tightly.
    std::int32_t parse_not() {
        if (cur().t == Tok::Not) {
            Nest guard(*this);
            take();
            return op(Op::Not, ".NOT.", parse_not());
        }
        return parse_compare();
    }

    // Comparisons chain to the left, each result becoming the next left operand: `1 < 2 = .T.` is
    // `(1 < 2) = .T.`, which is true.
    std::int32_t parse_compare() {
        std::int32_t l = parse_sum();
        while (true) {
            Op o;
            const char* name;
            switch (cur().t) {
                case Tok::Eq: o = Op::Eq, name = "="; break;
                case Tok::ExactEq: o = Op::ExactEq, name = "=="; break;
                case Tok::Ne: o = Op::Ne, name = "<>"; break;
                case Tok::Lt: o = Op::Lt, name = "<"; break;
                case Tok::Le: o = Op::Le, name = "<="; break;
                case Tok::Gt: o = Op::Gt, name = ">"; break;
                case Tok::Ge: o = Op::Ge, name = ">="; break;
                case Tok::Dollar: o = Op::Contains, name = "$"; break;
                default: return l;
            }
            take();
            l = op(o, name, l, parse_sum());
        }
    }

    // Leans left, which matters for minus: `10-2-3` is `(10-2)-3`, that is 5 and not 11.
    std::int32_t parse_sum() {
        std::int32_t l = parse_product();
        while (cur().t == Tok::Plus || cur().t == Tok::Minus) {
            bool plus = take().t == Tok::Plus;
            l = op(plus ? Op::Add : Op::Sub, plus ? "+" : "-", l, parse_product());
        }
        return l;
    }

    // The three operators share one level and lean left: `8/4*2` is `(8/4)*2`, that is 4 and not
    // 1.
    std::int32_t parse_product() {
        std::int32_t l = parse_unary();
        while (true) {
            Op o;
            const char* name;
            switch (cur().t) {
                case Tok::Star: o = Op::Mul, name = "*"; break;
                case Tok::Slash: o = Op::Div, name = "/"; break;
                case Tok::Percent: o = Op::Mod, name = "%"; break;
                default: return l;
            }
            take();
            l = op(o, name, l, parse_unary());
        }
    }

    // Signs bind tighter than the binary operators: `-A*B` is `(-A)*B`, and `2--3` gives 5.
    std::int32_t parse_unary() {
        switch (cur().t) {
            case Tok::Minus: {
                Nest guard(*this);
                take();
                return op(Op::Neg, "-", parse_unary());
            }
            case Tok::Plus: {
                Nest guard(*this);
                take();
                return op(Op::Pos, "+", parse_unary());
            }
            // Reached when a negation follows another operator, where parse_not is not on the
            // path. It takes just the next operand: `A = .NOT. B = C` is `(A = (.NOT. B)) = C`.
            case Tok::Not: {
                Nest guard(*this);
                take();
                return op(Op::Not, ".NOT.", parse_unary());
            }
            default: return parse_primary();
        }
    }

    std::int32_t constant(Value v) {
        Node n;
        n.op = Op::Const;
        n.value = std::move(v);
        return add(std::move(n));
    }

    std::int32_t parse_primary() {
        const Token& t = cur();
        switch (t.t) {
            case Tok::Number: {
                Value v(t.num, t.dec);
                take();
                return constant(std::move(v));
            }
            case Tok::Text: {
                Value v(t.text);
                take();
                return constant(std::move(v));
            }
            case Tok::True: take(); return constant(Value(true));
            case Tok::False: take(); return constant(Value(false));
            // Parentheses leave no node of their own; the grouping lives in the shape of the tree.
            case Tok::LParen: {
                take();
                std::int32_t e = parse_or();
                expect(Tok::RParen);
                return e;
            }
            case Tok::Ident: return parse_name();
            default: syntax(t);
        }
    }

    // Decides by the token after the name: a parenthesis makes a call, even after blanks, and an
    // arrow a qualified name. Whether a name exists is not checked here but when the expression is
    // evaluated.
    std::int32_t parse_name() {
        Token name = take();
        if (cur().t == Tok::LParen) return parse_call(name);
        Node n;
        if (cur().t == Tok::Arrow) {
            take();
            // One plain name must follow the arrow, and it cannot be called; in `A->B->C` the
            // second arrow is a syntax error.
            if (cur().t != Tok::Ident) syntax(cur());
            n.name = take().text;
            // These prefixes are reserved before aliases are considered, so an area whose alias is
            // M, MEMVAR or FIELD cannot be addressed by that alias here.
            if (name.text == "M" || name.text == "MEMVAR") {
                n.op = Op::MemVar;
            } else if (name.text == "FIELD") {
                n.op = Op::FieldOnly;
            } else {
                n.op = Op::AliasField;
                n.alias = name.text;
            }
        } else {
            // A bare name stays undecided: evaluation tries a field first and then a variable.
            n.op = Op::Name;
            n.name = name.text;
        }
        return add(std::move(n));
    }

    std::int32_t parse_call(const Token& name) {
        // Looked up before the arguments are parsed, so an unknown function is reported ahead of
        // any error inside its parentheses.
        const Function* f = find_function(name.text);
        if (!f)
            throw ExprError(std::string("Неизвестная функция "_cp) + name.text + quoted(), std::string(src_));
        Nest guard(*this);
        expect(Tok::LParen);
        std::vector<std::int32_t> args;
        // Lets `DATE()` through with no arguments. Once there is a first argument, each comma must
        // be followed by another: `STR(1,,2)` is a syntax error.
        if (cur().t != Tok::RParen) {
            args.push_back(parse_or());
            while (cur().t == Tok::Comma) {
                take();
                args.push_back(parse_or());
            }
        }
        expect(Tok::RParen);
        // Must come before the copy into n.arg below, which relies on the count being within the
        // table's limits.
        if (static_cast<int>(args.size()) < f->min_args || static_cast<int>(args.size()) > f->max_args)
            throw ExprError(std::string("Неверное число аргументов функции "_cp) + name.text + quoted(),
                            std::string(src_));
        Node n;
        n.op = f->op;
        // The name as called, not the operation's, so an error in IF does not speak of IIF.
        n.name = name.text;
        n.nargs = static_cast<std::uint8_t>(args.size());
        for (std::size_t a = 0; a < args.size(); ++a) n.arg[a] = args[a];
        return add(std::move(n));
    }

    // A view of the caller's text, which must outlive the parser; the finished tree has its own
    // copy in impl_->source.
    std::string_view src_;
    std::vector<Token> toks_;
    std::size_t k_ = 0;
    std::shared_ptr<Expr::Impl> impl_;
    // Depth of each node, parallel to impl_->nodes; needed only while parsing.
    std::vector<int> depth_;
    int nesting_ = 0;
};

// Gives source() something lasting to refer to when the expression is empty.
const std::string kNoSource;

}  // namespace

Expr::Expr() = default;
Expr::~Expr() = default;
// A copy shares the node tree, and with it the field positions that evaluation keeps in the nodes.
// A moved-from expression is empty and evaluates to nil.
Expr::Expr(const Expr&) = default;
Expr& Expr::operator=(const Expr&) = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

// Throws ExprError for text that does not parse, so a returned expression has a complete tree.
Expr Expr::compile(std::string_view source) {
    Expr e;
    e.impl_ = Parser(source).parse();
    return e;
}

namespace {
// Counts whole expressions, not nodes, over the entire process. It is a plain integer without
// synchronization.
std::uint64_t g_evaluations = 0;
}  // namespace

std::uint64_t evaluations() { return g_evaluations; }

Value Expr::eval(FieldSource* fields, const Vars& vars) const {
    if (!impl_) return Value();
    // Counted before the run, so an evaluation that ends in an error is included; an empty
    // expression is not.
    ++g_evaluations;
    return run(*impl_, fields, vars);
}

const std::string& Expr::source() const { return impl_ ? impl_->source : kNoSource; }

// Repeated names are kept: `A+A` gives two entries.
std::vector<Reference> Expr::references() const {
    std::vector<Reference> out;
    if (!impl_) return out;
    // Nodes are added as the parser meets them, so their order is the order of the text.
    for (const Node& n : impl_->nodes) {
        Reference r;
        switch (n.op) {
            case Op::Name: r.kind = Reference::Kind::Name; break;
            case Op::FieldOnly: r.kind = Reference::Kind::Field; break;
            case Op::AliasField: r.kind = Reference::Kind::Alias; break;
            case Op::MemVar: r.kind = Reference::Kind::Variable; break;
            // Continues the loop over the nodes, so constants, operators and calls add nothing.
            default: continue;
        }
        // Filled just for `ALIAS->NAME`; for the other kinds it is empty and the kind tells them
        // apart.
        r.alias = n.alias;
        r.name = n.name;
        out.push_back(std::move(r));
    }
    return out;
}

// True when the result can depend on something references() does not list: today's date, the
// deleted mark or the record number. It looks at the whole tree, including an IIF branch that may
// not be taken.
bool Expr::reads_context() const {
    if (!impl_) return false;
    for (const Node& n : impl_->nodes)
        if (n.op == Op::Today || n.op == Op::Deleted || n.op == Op::Recno) return true;
    return false;
}

// Parses anew on every call and drops the tree afterwards; for repeated use, keep the result of
// compile(), which also keeps the resolved fields. Parse errors are thrown as ExprError, unlike
// run-time errors, which may end in nil.
Value evaluate(std::string_view source, FieldSource* fields, const Vars& vars) {
    return Expr::compile(source).eval(fields, vars);
}

}  // namespace tarvel::expr
