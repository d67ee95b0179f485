// tarvel-mkdata: lays out an installation folder from the readable sources of data/.
//
//   tarvel-mkdata --data DIR --target DIR [--date dd.mm.yyyy] [--rows DIR]
//
// The target folder must be missing or empty. --rows names a folder of rows laid over the demo's (as the
// report tests' fixture: "<ENTRY>.csv" replaces the demo's file, "<ENTRY><YEAR>.csv" fills that year's table).
#include <cstdio>
#include <cstring>
#include <string>

#include "install/install.hpp"

int main(int argc, char** argv) {
    tarvel::install::InstallOptions opt;
    opt.today = tarvel::Date::today();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tarvel-mkdata: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--data") opt.data_dir = next();
        else if (a == "--target") opt.target = next();
        else if (a == "--rows") opt.rows_dir = next();
        else if (a == "--date") {
            opt.today = tarvel::Date::from_text(next());
            if (opt.today.empty()) {
                std::fprintf(stderr, "tarvel-mkdata: --date wants dd.mm.yyyy\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: tarvel-mkdata --data DIR --target DIR [--date dd.mm.yyyy] [--rows DIR]\n");
            return 2;
        }
    }
    if (opt.data_dir.empty() || opt.target.empty()) {
        std::fprintf(stderr, "usage: tarvel-mkdata --data DIR --target DIR [--date dd.mm.yyyy] [--rows DIR]\n");
        return 2;
    }
    try {
        tarvel::install::build_installation(opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvel-mkdata: %s\n", e.what());
        return 1;
    }
    return 0;
}
