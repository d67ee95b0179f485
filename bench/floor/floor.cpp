// The floor of a reception's time: what any reception of a statement file must at least do. It reads the
// statement file once, row by row, and for every record does as many index seeks as the reception does:
// LOCKED seeks in a reference book opened shared (each takes the index's shared lock, as the reception's
// look-ups in the installation's books do) and UNLOCKED seeks in a private copy of that book opened
// exclusively (as the reception's look-ups in its own working tables). Fractions are spread evenly over the
// records (2.5 seeks per record: 2 and 3 in turn). The book is the installation's PLAC table with its first
// index, sought by the record's PLACE.
// With COPY, it also writes every row it reads into a new file of that name (the statement's header, then the
// rows, a megabyte at a time, each stretch handed to the disk as it is written and flushed behind the
// writer, as the reception's copy is) and puts that file on disk once it is whole: the working copy that a
// reception makes and puts on disk before its control, with no work of its own on the rows. The file is
// removed at the end.
//   tarvel-floor STATEMENT.DBF BOOK.DBF BOOK.NTX LOCKED UNLOCKED [COPY]
// Prints the records read and the seeks made; exit status 1 on a failure.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/value/value.hpp"

using namespace tarvel;

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: tarvel-floor STATEMENT.DBF BOOK.DBF BOOK.NTX LOCKED UNLOCKED [COPY]\n");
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
        // The copy: its header as the statement's, its rows gathered and written a megabyte at a time.
        int copy = -1;
        std::vector<char> rows;
        off_t written = 0;
        std::size_t reclen = 0;
        std::unique_ptr<sys::FlushBehind> behind;
        auto put = [&](const char* bytes, std::size_t n) {
            ok = ok && sys::write_all_at(copy, std::string_view(bytes, n), written);
            if (ok) (void)::sync_file_range(copy, written, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
            written += static_cast<off_t>(n);
            if (behind) behind->nudge();
        };
        if (ok && argc == 7) {
            copy = ::open(argv[6], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (copy >= 0) behind = std::make_unique<sys::FlushBehind>(copy);
            reclen = src->table().record_len();
            // The statement's header as it lies in its file.
            std::vector<char> header(src->table().header_len());
            const int from = ::open(statement.c_str(), O_RDONLY | O_CLOEXEC);
            ok = copy >= 0 && from >= 0 &&
                 ::pread(from, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
            if (from >= 0) ::close(from);
            if (ok) put(header.data(), header.size());
            rows.reserve((std::size_t(1) << 20) + reclen);
        }
        double due_locked = 0, due_unlocked = 0;
        for (bool more = ok && src->top(); more && ok; more = src->skip()) {
            ++records;
            if (copy >= 0) {
                rows.insert(rows.end(), src->row(), src->row() + reclen);
                if (rows.size() >= (std::size_t(1) << 20)) {
                    put(rows.data(), rows.size());
                    rows.clear();
                }
            }
            const Value key(str(src->field(place).num(), 2));
            due_locked += locked;
            due_unlocked += unlocked;
            for (; due_locked >= 1; due_locked -= 1, ++seeks) (void)shared->seek(key);
            for (; due_unlocked >= 1; due_unlocked -= 1, ++seeks) (void)excl->seek(key);
        }
        if (copy >= 0) {
            if (!rows.empty()) put(rows.data(), rows.size());
            ok = behind->finish() && ok;
            ok = ok && ::fdatasync(copy) == 0;
            ok = ::close(copy) == 0 && ok;
            ::unlink(argv[6]);
        }
    }
    fs::remove_all(own);
    std::printf("%ld records, %ld seeks\n", records, seeks);
    return ok && records > 0 ? 0 : 1;
}
