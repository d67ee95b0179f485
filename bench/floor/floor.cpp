// The floor of a reception's time: what any reception of a statement file must at least do. It reads the
// statement file once, row by row, and for every record does as many index seeks as the reception does:
// LOCKED seeks in a reference book opened shared (each takes the index's shared lock, as the reception's
// look-ups in the installation's books do) and UNLOCKED seeks in a private copy of that book opened
// exclusively (as the reception's look-ups in its own working tables). Fractions are spread evenly over the
// records (2.5 seeks per record: 2 and 3 in turn). The book is the installation's PLAC table with its first
// index, sought by the record's PLACE.
//   tarvel-floor STATEMENT.DBF BOOK.DBF BOOK.NTX LOCKED UNLOCKED
// Prints the records read and the seeks made; exit status 1 on a failure.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dbf/dbf.hpp"
#include "platform/value/value.hpp"

using namespace tarvel;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tarvel-floor STATEMENT.DBF BOOK.DBF BOOK.NTX LOCKED UNLOCKED\n");
        return 2;
    }
    const std::string statement = argv[1], book = argv[2], index = argv[3];
    const double locked = std::atof(argv[4]), unlocked = std::atof(argv[5]);
    namespace fs = std::filesystem;
    // The private copy of the book, for the unlocked seeks.
    const fs::path own = fs::temp_directory_path() / ("floor" + std::to_string(::getpid()));
    fs::create_directories(own);
    fs::copy_file(book, own / "OWN.DBF", fs::copy_options::overwrite_existing);
    fs::copy_file(index, own / "OWN.NTX", fs::copy_options::overwrite_existing);

    long records = 0, seeks = 0;
    bool ok = true;
    {
        dbf::Workspace ws;
        dbf::Area* shared = ws.use(book, "BOOK", dbf::kShared);
        ok = shared && shared->order_add(index);
        dbf::Area* excl = ok ? ws.use((own / "OWN.DBF").string(), "OWN", dbf::kExclusive) : nullptr;
        ok = ok && excl && excl->order_add((own / "OWN.NTX").string());
        dbf::Area* src = ok ? ws.use(statement, "SRC", dbf::kReadOnly) : nullptr;
        ok = ok && src;
        const int place = ok ? src->field_pos("PLACE") : 0;
        double due_locked = 0, due_unlocked = 0;
        for (bool more = ok && src->top(); more; more = src->skip()) {
            ++records;
            const Value key(str(src->field(place).num(), 2));
            due_locked += locked;
            due_unlocked += unlocked;
            for (; due_locked >= 1; due_locked -= 1, ++seeks) (void)shared->seek(key);
            for (; due_unlocked >= 1; due_unlocked -= 1, ++seeks) (void)excl->seek(key);
        }
    }
    fs::remove_all(own);
    std::printf("%ld records, %ld seeks\n", records, seeks);
    return ok && records > 0 ? 0 : 1;
}
