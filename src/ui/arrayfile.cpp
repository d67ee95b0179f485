/*
 * Saves a nested value array to a file and loads it back, and overwrites bytes behind a marker in
 * an existing file. An array is stored as a two-byte count followed by one CR LF line per element,
 * whose first letter gives the type; a nested array's own count and elements follow its "A" line
 * directly. Writing recurses, while loading keeps a stack of unfinished levels. Both halves work
 * through the descriptor's current position, so each read must leave it exactly where the next one
 * starts.
 */
#include "ui/arrayfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::ui {

namespace {

constexpr std::size_t kLineBlock = 255;
// The program's own file is searched for its marker at every start, past several megabytes of code: in
// blocks large enough that the search takes a hundred reads, not thousands.
constexpr std::size_t kMarkBlock = 64 << 10;

// Owns the descriptor and closes it on every return path; copying is deleted because a second
// owner would close it twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Repeats short reads until `n` bytes are in, so a smaller result means end of file or a read
// error, which callers treat alike.
std::size_t read_some(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Low byte first, as `read_count` expects: 300 (0x012C) becomes the bytes 2C 01.
std::string count_bytes(std::size_t n) {
    auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(n));
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The text of one element line, without its line end.
std::string element_line(const Value& v) {
    switch (v.type()) {
        case Type::Nil: return "NIL";
        case Type::Text: return "C" + v.text();
        case Type::Date: return "D" + v.date().dtoc();
        case Type::Logical: return v.logical() ? "LT" : "LF";
        case Type::Number: return "N" + v.num().to_text(v.number().dec);
        case Type::Array: return "A";
        case Type::Block: return "B";
    }
    return "U";
}

// The array {"AB", true} gives 02 00, then "CAB" and "LT", each with CR LF.
bool write_array(int fd, const Array& items) {
    if (!sys::write_all(fd, count_bytes(items.size()))) return false;
    for (const auto& v : items) {
        if (!sys::write_all(fd, element_line(v) + "\r\n")) return false;
        if (v.is_array() && !write_array(fd, v.arr() ? *v.arr() : Array{})) return false;
    }
    return true;
}

// Reads the two-byte count; -1 when the file ended.
int read_count(int fd) {
    unsigned char b[2];
    if (read_some(fd, reinterpret_cast<char*>(b), 2) != 2) return -1;
    auto n = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    // A negative count is taken as an empty array, leaving -1 to mean the end of the file alone.
    return n < 0 ? 0 : n;
}

}  // namespace

// Returns true only for a line ended by CR LF; at the end of the file it returns false with the
// unterminated rest in `line`.
bool PFREADLINE(std::string& line, int fd) {
    line.clear();
    off_t start = ::lseek(fd, 0, SEEK_CUR);
    std::string acc;
    char buf[kLineBlock];
    for (;;) {
        std::size_t n = read_some(fd, buf, kLineBlock);
        if (n == 0) break;
        // If the first 255 bytes end in CR, the next search starts at index 254 and finds the pair
        // across the blocks.
        std::size_t from = acc.empty() ? 0 : acc.size() - 1;  // a CR at the end of the last block counts
        acc.append(buf, n);
        auto pos = acc.find("\r\n", from);
        if (pos != std::string::npos) {
            line = acc.substr(0, pos);
            // The block usually reaches past the line, into bytes that may be a nested array's
            // count, so the position goes back to just after the LF.
            if (start >= 0) ::lseek(fd, start + static_cast<off_t>(pos + 2), SEEK_SET);
            return true;
        }
        if (n < kLineBlock) break;
    }
    line = acc;
    return false;
}

// A file that cannot be opened gives an empty array, and one that breaks off gives the elements
// read until then.
Value PLOADARRAY(std::string_view file) {
    auto root = std::make_shared<Array>();
    Fd f(::open(sys::find_on_disk(file).c_str(), O_RDONLY));
    if (!f.ok()) return Value(root);

    // Depth first without recursion: each level remembers how many elements it still expects.
    struct Level {
        ArrayPtr items;
        int left;
    };
    std::vector<Level> stack;
    int n = read_count(f.get());
    if (n < 0) return Value(root);
    stack.push_back({root, n});
    std::string line;
    while (!stack.empty()) {
        if (stack.back().left <= 0) {
            stack.pop_back();
            continue;
        }
        // Counted before reading, so a line that adds no element (empty or of an unknown letter)
        // still uses up its place.
        --stack.back().left;
        if (!PFREADLINE(line, f.get())) break;
        auto& items = *stack.back().items;
        if (line.empty()) continue;
        char kind = line[0];
        std::string_view rest = std::string_view(line).substr(1);
        // "NIL" has to be tested before the 'N' branch, which would parse it as a number. A
        // block's content is not stored, so it loads as an empty value.
        if (line == "NIL" || kind == 'B') {
            items.emplace_back();
        } else if (kind == 'C') {
            items.emplace_back(std::string(rest));
        } else if (kind == 'D') {
            items.emplace_back(Date::from_text(rest));
        } else if (kind == 'L') {
            items.emplace_back(rest == "T");
        } else if (kind == 'N') {
            int dec = 0;
            Num v = Num::val(rest, &dec);
            items.emplace_back(v, dec);
        } else if (kind == 'A') {
            auto nested = std::make_shared<Array>();
            // The nested array is attached while still empty and filled through the shared pointer
            // as its level is worked off.
            items.emplace_back(nested);
            int m = read_count(f.get());
            if (m < 0) break;
            stack.push_back({nested, m});
        }
    }
    return Value(root);
}

bool PSAVEARRAY(const Value& array, std::string_view file) {
    Fd f(sys::create_file(file, 0666));
    if (!f.ok()) return false;
    // Stands in when the value holds no array, so the file then has just a zero count.
    static const Array kNone;
    return write_array(f.get(), array.arr() ? *array.arr() : kNone);
}

// On success the position is at the marker's first byte. The marker must be well shorter than
// `kMarkBlock`, since a block no longer than `step` ends the search.
bool PFSEEKMARK(int fd, std::string_view marker) {
    if (marker.empty()) return true;
    const std::size_t step = marker.size() + 1;
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return false;
    std::vector<char> buf(kMarkBlock);
    for (;;) {
        std::size_t n = read_some(fd, buf.data(), buf.size());
        if (n <= step) return false;
        std::string_view block(buf.data(), n);
        auto hit = block.find(marker);
        if (hit != std::string_view::npos) {
            ::lseek(fd, pos + static_cast<off_t>(hit), SEEK_SET);
            return true;
        }
        // Blocks overlap by `step` bytes so that a marker cut by a block's end is whole in the
        // next: with 10 bytes, a full first block moves on to 65536 - 11 = 65525. After the last
        // block only those `step` bytes are read again, which ends the loop.
        pos += static_cast<off_t>(n - step);
        ::lseek(fd, pos, SEEK_SET);
    }
}

// Returns an empty string on success, otherwise the message to show. The data replaces the bytes
// right after the marker without shifting what follows, so its length must fit the room there.
std::string FWRITEBYMA(std::string_view file, std::string_view marker, std::string_view data) {
    std::string host = sys::find_on_disk(file);
    std::string name(file);
    if (!sys::exists_host(host)) return "Файл "_cp + name + " не найден"_cp;
    Fd f(::open(host.c_str(), O_RDWR));
    if (!f.ok()) return "Ошибка откpытия файла "_cp + name;
    if (!PFSEEKMARK(f.get(), marker)) return "Ошибка записи в файл "_cp + name;
    ::lseek(f.get(), static_cast<off_t>(marker.size()), SEEK_CUR);
    if (!sys::write_all(f.get(), data)) return "Ошибка записи в файл "_cp + name;
    return {};
}

}  // namespace tarvel::ui
