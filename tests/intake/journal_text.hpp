// A journal's text changed by a test as another hand would change it: its checksum made again.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::test {

// The checksum of a journal's text before its "SUM" line, as the program makes it.
inline std::uint64_t journal_text_sum(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}
// The journal's text with its "SUM" line made again over what stands before it.
inline std::string resum(const std::string& text) {
    const auto at = text.find("\nSUM ");
    if (at == std::string::npos) return text;
    const auto eol = text.find('\n', at + 1);
    return text.substr(0, at + 1) + "SUM " + std::to_string(journal_text_sum(text.substr(0, at + 1))) + text.substr(eol);
}

// The journal's text without its moves (their lines, identities and destinations).
inline std::string without_moves(const std::string& text) {
    std::string out;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = text.substr(at, nl + 1 - at);
        if (line.rfind("MOVE ", 0) != 0 && line.rfind("IDN ", 0) != 0 && line.rfind("ID ", 0) != 0 &&
            line.rfind("TO ", 0) != 0)
            out += line;
    }
    return out;
}

}  // namespace tarvel::test
