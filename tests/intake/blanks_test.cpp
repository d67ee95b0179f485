// The blanks around a field's bytes, found on the bytes themselves, against the text made by alltrim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/controls/blanks.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {
namespace {

TEST(Blanks, TrimmedBytesAreWhatAlltrimMakes) {
    std::vector<std::string> cases = {"", "\t", std::string(1, '\0'), "a", " a", "a ", " a b ", "\t a \t", "ab  cd"};
    // Blanks of every width around one byte, across the eight-byte steps from the end.
    for (std::size_t width = 0; width <= 40; ++width) {
        cases.push_back(std::string(width, ' '));
        for (std::size_t at = 0; at < width; ++at) {
            std::string v(width, ' ');
            v[at] = '7';
            cases.push_back(v);
            v[width - 1 - at] = '\xA0';  // an upper-half byte (а) is no blank
            cases.push_back(v);
        }
    }
    for (const auto& v : cases) {
        const std::string_view got = controls::trim_blanks(v);
        EXPECT_EQ(std::string(got), text::alltrim(v)) << "'" << v << "'";
        // A view of the same bytes.
        if (!got.empty()) EXPECT_TRUE(got.data() >= v.data() && got.data() + got.size() <= v.data() + v.size());
    }
}

}  // namespace
}  // namespace tarvel::intake
