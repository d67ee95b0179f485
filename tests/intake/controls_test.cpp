// The controls of the record loop as a whole: every row and call has its control, and every error code a
// control can raise has its text in the demo error book.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "intake/loop/calls.hpp"
#include "intake/loop/loop.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

TEST(Controls, EveryRowAndCallHasItsControl) {
    std::multiset<std::string> waiting;
    for (const auto* table : {&common_steps(), &own_steps()})
        for (const auto& s : *table)
            if (s.run == not_built) waiting.insert(s.name);
    for (const Call* c : calls::all())
        if (c->run == not_built) waiting.insert(std::string(c->name));
    EXPECT_TRUE(waiting.empty()) << *waiting.begin();
}

// The code argument of an error call: the text up to its comma at the call's own depth.
std::string code_argument(const std::string& s, std::size_t at) {
    int depth = 0;
    std::size_t p = at;
    for (; p < s.size(); ++p) {
        char c = s[p];
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth-- == 0) break;
        else if (c == ',' && depth == 0) break;
    }
    return s.substr(at, p - at);
}

// The codes an expression can give: its number literals, except those compared or added to.
void codes_of(std::string e, std::set<int>& out) {
    e = std::regex_replace(e, std::regex("\"[^\"]*\""), "");
    e = std::regex_replace(e, std::regex("(==|!=|<=|>=|<|>|\\+|-)\\s*[0-9]+"), "");
    static const std::regex number("\\b[0-9]+\\b");
    for (std::sregex_iterator it(e.begin(), e.end(), number), end; it != end; ++it) out.insert(std::stoi(it->str()));
}

TEST(Controls, EveryCodeRaisedHasItsText) {
    // Every error entry of the intake is added through `err(r, code, ...)` or `error(r, code, ...)`; a code given
    // as a name is followed to the integer of that name and its value.
    std::set<int> raised;
    const fs::path src = fs::path(TARVEL_SOURCE_DIR) / "src" / "intake";
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (e.path().extension() != ".cpp") continue;
        const std::string s = read(e.path());
        static const std::regex call("\\b(err|error)\\(\\s*r\\s*,");
        for (std::sregex_iterator it(s.begin(), s.end(), call), end; it != end; ++it) {
            std::string arg = code_argument(s, static_cast<std::size_t>(it->position() + it->length()));
            arg = std::regex_replace(arg, std::regex("^\\s+|\\s+$"), "");
            if (std::regex_match(arg, std::regex("[A-Za-z_]\\w*"))) {
                const std::regex given("\\bint\\s+" + arg + "\\s*=\\s*([^;]+);");
                for (std::sregex_iterator g(s.begin(), s.end(), given); g != end; ++g) codes_of((*g)[1], raised);
            } else {
                codes_of(arg, raised);
            }
        }
    }
    ASSERT_GT(raised.size(), 40u);  // the scan found the controls
    std::set<int> book;
    std::istringstream in(read(fs::path(TARVEL_SOURCE_DIR) / "data" / "demo" / "ERR_NAT.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        if (!line.empty()) book.insert(std::stoi(line.substr(0, line.find(';'))));
    std::vector<int> missing;
    for (int c : raised)
        if (!book.count(c)) missing.push_back(c);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace tarvel::intake
