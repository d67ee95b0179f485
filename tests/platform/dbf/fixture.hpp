// Helpers of the table engine tests: a scratch folder and an error handler that records what it is given.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sys/error.hpp"

namespace tarvel::dbf::test {

struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "tarvel-dbf-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Installs a handler that records every error and answers `answer` (Default unless told).
struct Errors {
    std::vector<sys::RtError> seen;
    sys::Action answer = sys::Action::Default;
    sys::Handler old;
    Errors() {
        old = sys::set_handler([this](const sys::RtError& e) {
            seen.push_back(e);
            return answer;
        });
    }
    ~Errors() { sys::set_handler(old); }
    int last_gen() const { return seen.empty() ? 0 : seen.back().gen; }
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace tarvel::dbf::test
