// The table file: the bytes we write, the files of other writers we read, value rules and bad input.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using namespace std::string_literals;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::slurp;
using tarvel::dbf::test::spit;
using tarvel::dbf::test::TempDir;

namespace {

unsigned byte_at(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s.at(i)); }
unsigned le16_at(const std::string& s, std::size_t i) { return byte_at(s, i) | byte_at(s, i + 1) << 8; }
unsigned le32_at(const std::string& s, std::size_t i) { return le16_at(s, i) | le16_at(s, i + 2) << 16; }

// A DBF image built by hand, as another writer would lay it out.
std::string foreign_image(const std::vector<FieldInfo>& fields, const std::vector<std::string>& records,
                          std::uint32_t count, unsigned char language, std::size_t extra_header_bytes) {
    std::size_t reclen = 1;
    for (auto& f : fields) reclen += static_cast<std::size_t>(f.len);
    std::size_t hdrlen = 32 + 32 * fields.size() + 1 + extra_header_bytes;
    std::string h(hdrlen, '\0');
    h[0] = 0x03;
    h[1] = 99, h[2] = 12, h[3] = 31;
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(count >> (8 * i));
    h[8] = static_cast<char>(hdrlen & 0xFF), h[9] = static_cast<char>(hdrlen >> 8);
    h[10] = static_cast<char>(reclen & 0xFF), h[11] = static_cast<char>(reclen >> 8);
    h[29] = static_cast<char>(language);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char* d = h.data() + 32 + 32 * i;
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[11] = fields[i].type;
        d[16] = static_cast<char>(fields[i].len & 0xFF);
        d[17] = static_cast<char>(fields[i].type == 'C' ? fields[i].len >> 8 : fields[i].dec);
    }
    h[32 + 32 * fields.size()] = 0x0D;
    for (auto& r : records) h += r;
    return h;
}

// Record n of a numbered table: a text of `width` characters (`fill`, or a letter by n) and the number n.
std::string numbered_row(int n, int width, char fill = 0) {
    return " " + std::string(static_cast<std::size_t>(width), fill ? fill : static_cast<char>('a' + n % 26)) +
           text::padl(std::to_string(n), 6);
}

// A table `name` (fields T C(width), N N(6)) of `rows` numbered records.
void make_numbered(const std::string& name, int width, int rows) {
    ASSERT_TRUE(create_table(name, {{"T", 'C', width, 0}, {"N", 'N', 6, 0}}));
    auto t = Table::open(name, kExclusive);
    ASSERT_NE(t, nullptr);
    for (int n = 1; n <= rows; ++n)
        ASSERT_EQ(t->append(numbered_row(n, width).data()), static_cast<std::uint32_t>(n));
}

}  // namespace

// Rows appended in one go land after the rows appended before them (an exclusive open holds those back)
// and before the next, in either mode; the file ends in its end mark and the count covers them all.
TEST(Table, RowsAppendedInOneGoFollowTheRowsBeforeThem) {
    for (const OpenMode mode : {kExclusive, kShared}) {
        SCOPED_TRACE(mode.exclusive ? "exclusive" : "shared");
        TempDir dir;
        const std::string name = dir / "many";
        make_numbered(name, 30, 2);
        std::size_t hdr = 0, len = 0;
        {
            auto t = Table::open(name, mode);
            ASSERT_NE(t, nullptr);
            hdr = t->header_len(), len = t->record_len();
            ASSERT_EQ(t->append(numbered_row(3, 30).data()), 3u);
            std::string many;
            for (int n = 4; n <= 8; ++n) many += numbered_row(n, 30);
            EXPECT_EQ(t->append_many(many.data(), 5), 4u);
            EXPECT_EQ(t->append(numbered_row(9, 30).data()), 9u);
        }
        const std::string img = slurp(name + ".dbf");
        ASSERT_EQ(img.size(), hdr + 9 * len + 1);
        EXPECT_EQ(img.back(), '\x1A');
        auto t = Table::open(name, kShared);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->count(), 9u);
        std::string row(len, ' ');
        for (std::uint32_t n = 1; n <= 9; ++n) {
            ASSERT_TRUE(t->read(n, row.data()));
            EXPECT_EQ(row, numbered_row(static_cast<int>(n), 30)) << n;
        }
    }
}

// A table made like another has its header byte for byte (what a new table would not have included) and
// no records.
TEST(Table, CreateLikeKeepsTheHeaderOfTheOtherTable) {
    TempDir dir;
    const std::string from = dir / "from", like = dir / "like";
    make_numbered(from, 12, 3);
    std::string img = slurp(from + ".dbf");
    img[30] = '\x42';  // reserved bytes, kept as they are
    img[32 + 20] = '\x07';
    spit(from + ".dbf", img);
    auto t = Table::open(from, kReadOnly);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(Table::create_like(like, *t));
    const std::string made = slurp(like + ".dbf");
    ASSERT_EQ(made.size(), t->header_len() + 1);
    EXPECT_EQ(made.substr(0, 4), img.substr(0, 4));
    EXPECT_EQ(made.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(made.substr(8, t->header_len() - 8), img.substr(8, t->header_len() - 8));
    EXPECT_EQ(made.back(), '\x1A');
    auto l = Table::open(like, kShared);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count(), 0u);
    EXPECT_EQ(l->fields(), t->fields());
}

TEST(Table, CreateWritesTheDocumentedLayoutAndRowsReadBack) {
    TempDir dir;
    Errors errors;
    const std::vector<FieldInfo> fields = {
        {"NAME", 'C', 12, 0}, {"SUM", 'N', 10, 2}, {"born", 'D', 0, 0}, {"OK", 'L', 0, 0}, {"NOTE", 'C', 500, 0}};
    ASSERT_TRUE(create_table(dir / "people", fields));
    std::string img = slurp(dir / "people.dbf");
    ASSERT_EQ(img.size(), 32u + 5 * 32 + 1 + 1);
    EXPECT_EQ(byte_at(img, 0), 0x03u);
    Date today = Date::today();
    EXPECT_EQ(byte_at(img, 1), static_cast<unsigned>(today.year() - 1900));
    EXPECT_EQ(byte_at(img, 2), static_cast<unsigned>(today.month()));
    EXPECT_EQ(byte_at(img, 3), static_cast<unsigned>(today.day()));
    EXPECT_EQ(le32_at(img, 4), 0u);
    EXPECT_EQ(le16_at(img, 8), 193u);
    EXPECT_EQ(le16_at(img, 10), 1u + 12 + 10 + 8 + 1 + 500);
    EXPECT_EQ(byte_at(img, 29), 0x65u);
    EXPECT_EQ(img.substr(32 + 2 * 32, 4), std::string("BORN", 4));  // names in upper case
    EXPECT_EQ(byte_at(img, 32 + 4 * 32 + 16), 500u & 0xFF);  // C500: high byte in the decimals byte
    EXPECT_EQ(byte_at(img, 32 + 4 * 32 + 17), 500u >> 8);
    EXPECT_EQ(byte_at(img, 192), 0x0Du);
    EXPECT_EQ(byte_at(img, 193), 0x1Au);

    const std::string note = std::string(200, 'x') + std::string("Примечание"_cp) + std::string(290, 'y');
    {
        Workspace ws;
        Area* a = ws.use(dir / "PEOPLE");  // any case of the name finds the file
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->alias(), "PEOPLE");
        ASSERT_TRUE(a->append());
        EXPECT_TRUE(a->put("name", Value("Иванов"_cp)));
        EXPECT_TRUE(a->put("SUM", Value(Num::from_double(-123.456))));
        EXPECT_TRUE(a->put("BORN", Value(Date::ymd(1961, 4, 12))));
        EXPECT_TRUE(a->put("OK", Value(true)));
        EXPECT_TRUE(a->put("NOTE", Value(note)));
        ASSERT_TRUE(a->append());  // a blank row
        a->unlock();
    }
    img = slurp(dir / "people.dbf");
    const std::size_t reclen = 532;
    ASSERT_EQ(img.size(), 193u + 2 * reclen + 1);
    EXPECT_EQ(le32_at(img, 4), 2u);
    EXPECT_EQ(img.substr(193, 1 + 12 + 10 + 8 + 1), " "s + std::string("Иванов      "_cp) + "   -123.46" + "19610412" + "T");
    EXPECT_EQ(img.substr(193 + 32, 500), note);
    EXPECT_EQ(img.substr(193 + reclen, reclen), std::string(reclen, ' '));
    EXPECT_EQ(byte_at(img, img.size() - 1), 0x1Au);

    Workspace ws;
    Area* a = ws.use(dir / "people", "P", kReadOnly);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->structure(), (std::vector<FieldInfo>{{"NAME", 'C', 12, 0},
                                                      {"SUM", 'N', 10, 2},
                                                      {"BORN", 'D', 8, 0},
                                                      {"OK", 'L', 1, 0},
                                                      {"NOTE", 'C', 500, 0}}));
    EXPECT_EQ(a->reccount(), 2u);
    EXPECT_EQ(a->field(1).text(), "Иванов      "_cp);
    EXPECT_EQ(a->field("SUM").num(), Num::from_double(-123.46));
    EXPECT_EQ(a->field("SUM").number().width, 10);
    EXPECT_EQ(a->field("SUM").number().dec, 2);
    EXPECT_EQ(a->field("BORN").date(), Date::ymd(1961, 4, 12));
    EXPECT_TRUE(a->field("OK").logical());
    EXPECT_EQ(a->field("NOTE").text(), note);
    ASSERT_TRUE(a->skip());
    EXPECT_EQ(a->field("NAME").text(), std::string(12, ' '));
    EXPECT_TRUE(a->field("SUM").num().is_zero());
    EXPECT_TRUE(a->field("BORN").date().empty());
    EXPECT_FALSE(a->field("OK").logical());
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Table, ReadsFilesOfOtherWriters) {
    TempDir dir;
    Errors errors;
    // One extra header byte, language byte 0x26, a text field of 300 through the decimals byte, logicals in
    // every spelling, and a record left beyond the count by a crash (with no end-of-file byte).
    const std::vector<FieldInfo> fields = {{"CODE", 'C', 300, 0}, {"SUM", 'N', 8, 2}, {"D", 'D', 8, 0}, {"F", 'L', 1, 0}};
    auto rec = [](std::string code, std::string sum, std::string d, char f) {
        code.resize(300, ' ');
        return " " + code + sum + d + std::string(1, f);
    };
    std::vector<std::string> records = {rec(std::string("Код"_cp), "   12.50", "20240229", 'Y'), rec("b", "        ", "        ", 'y'),
                                        rec("c", "  -0.05 ", "20240101", 't'), rec("d", "    1.00", "20240101", 'N'),
                                        rec("e", "    2.00", "20240101", '?'), rec("f", "    3.00", "20240101", ' '),
                                        rec("ghost", "   99.99", "20240101", 'T')};
    spit(dir / "other.dbf", foreign_image(fields, records, 6, 0x26, 1));

    Workspace ws;
    Area* a = ws.use(dir / "other");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->reccount(), 6u);
    EXPECT_EQ(a->structure()[0], (FieldInfo{"CODE", 'C', 300, 0}));
    EXPECT_EQ(a->field("CODE").text().size(), 300u);
    EXPECT_EQ(text::rtrim(a->field("CODE").text()), "Код"_cp);
    EXPECT_EQ(a->field("SUM").num(), Num::from_double(12.5));
    EXPECT_EQ(a->field("D").date(), Date::ymd(2024, 2, 29));
    const bool logicals[] = {true, true, true, false, false, false};
    int n = 0;
    for (bool ok = a->top(); ok; ok = a->skip()) EXPECT_EQ(a->field("F").logical(), logicals[n++]) << n;
    EXPECT_EQ(n, 6);  // the record beyond the count is not a row
    a->go(2);
    EXPECT_TRUE(a->field("SUM").num().is_zero());
    EXPECT_TRUE(a->field("D").date().empty());
    a->go(3);
    EXPECT_EQ(a->field("SUM").num(), Num::from_double(-0.05));
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Table, ValuesAreStoredByTheFieldRules) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "v", {{"T", 'C', 5, 0}, {"N", 'N', 6, 2}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}}));
    Workspace ws;
    Area* a = ws.use(dir / "v", "", kExclusive);
    ASSERT_TRUE(a && a->append());
    struct Case {
        const char* field;
        Value v;
        bool stored;
        int gen;          // error raised, 0 for none
        std::string raw;  // the field's text afterwards
    };
    const Case cases[] = {
        {"T", Value("abcdefg"), true, 0, "abcde"},          // cut to the width
        {"T", Value("ab"), true, 0, "ab   "},               // padded
        {"N", Value(Num::from_double(123.456)), true, 0, "123.46"},  // rounded to the decimals
        {"N", Value(Num::from_double(-12.5)), true, 0, "-12.50"},
        {"N", Value(1000), false, sys::EG_DATAWIDTH, "-12.50"},  // 1000.00 does not fit: refused, field kept
        {"N", Value("12"), false, sys::EG_DATATYPE, "-12.50"},
        {"D", Value(Date()), true, 0, "        "},
        {"D", Value(5), false, sys::EG_DATATYPE, "        "},
        {"L", Value(true), true, 0, "T"},
        {"L", Value(false), true, 0, "F"},
        {"T", Value(Date::ymd(2024, 1, 1)), false, sys::EG_DATATYPE, "ab   "},
    };
    for (const auto& c : cases) {
        errors.seen.clear();
        EXPECT_EQ(a->put(c.field, c.v), c.stored) << c.field << " " << c.v.display();
        EXPECT_EQ(errors.last_gen(), c.gen) << c.field << " " << c.v.display();
        Value got = a->field(c.field);
        std::string raw = got.is_text() ? got.text()
                          : got.is_number() ? str(got.number())
                          : got.is_date()   ? got.date().dtos()
                                            : std::string(got.logical() ? "T" : "F");
        EXPECT_EQ(raw, c.raw) << c.field << " " << c.v.display();
    }
    errors.seen.clear();
    EXPECT_FALSE(a->put("NOPE", Value(1)));
    EXPECT_EQ(errors.last_gen(), sys::EG_NOVAR);
    EXPECT_EQ(errors.seen.back().operation, "NOPE");
}

TEST(Table, BadFieldRowsAreRefused) {
    TempDir dir;
    Errors errors;
    const std::vector<std::vector<FieldInfo>> bad = {
        {},
        {{"", 'C', 5, 0}},
        {{"TOOLONGNAME", 'C', 5, 0}},
        {{"A", 'C', 5, 0}, {"a", 'N', 5, 0}},
        {{"A", 'X', 5, 0}},
        {{"A", 'C', 0, 0}},
        {{"A", 'N', 21, 0}},
        {{"A", 'N', 5, 4}},
    };
    for (const auto& fields : bad) {
        errors.seen.clear();
        EXPECT_FALSE(create_table(dir / "bad", fields));
        EXPECT_EQ(errors.last_gen(), sys::EG_CREATE);
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.dbf"));
    }
}

// Broken files: each is refused with an error naming the file and what is wrong with it, and the file is left
// as it was.
TEST(Table, DamagedFilesAreRefusedAndLeftAlone) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "good", {{"NAME", 'C', 10, 0}, {"N", 'N', 5, 0}}));
    {
        Workspace ws;
        Area* a = ws.use(dir / "good", "", kExclusive);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(a->append() && a->put("N", Value(i)));
    }
    const std::string good = slurp(dir / "good.dbf");
    ASSERT_EQ(good.size(), 97u + 3 * 16 + 1);
    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
        const char* says;  // the description after "Файл поврежден: "
    };
    const Case cases[] = {
        {"truncated", [](std::string s) { return s.substr(0, s.size() - 20); },
         "файл короче, чем указано в заголовке"},
        {"record length lies", [](std::string s) { s.replace(10, 1, "\x11"); return s; },
         "длина записи в заголовке не совпадает с полями"},
        {"header length beyond the file", [](std::string s) { s.replace(9, 1, "\x40"); return s; },
         "неверная длина заголовка"},
        {"shorter than a header", [](std::string s) { return s.substr(0, 20); }, "заголовок короче 32 байт"},
        {"unknown field type", [](std::string s) { s.replace(32 + 11, 1, "Q"); return s; },
         "неизвестный тип поля NAME"},
        {"no field descriptors", [](std::string s) { s.replace(32, 1, "\r"); return s; }, "нет описаний полей"},
        {"duplicate field name", [](std::string s) { s.replace(64, 5, std::string("NAME\0", 5)); return s; },
         "поле повторяется: NAME"},
        {"garbage", [](std::string s) {
             for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7919 + 13) % 251);
             return s;
         }, nullptr},
    };
    for (const auto& c : cases) {
        std::string bytes = c.damage(good);
        spit(dir / "bad.dbf", bytes);
        errors.seen.clear();
        Workspace ws;
        EXPECT_EQ(ws.use(dir / "bad", "", kShared), nullptr) << c.what;
        ASSERT_EQ(errors.seen.size(), 1u) << c.what;
        EXPECT_EQ(errors.seen[0].gen, sys::EG_CORRUPTION) << c.what;
        if (c.says) {
            EXPECT_EQ(text::to_utf8(errors.seen[0].description), std::string("Файл поврежден: ") + c.says) << c.what;
        }
        EXPECT_TRUE(errors.seen[0].can_retry && errors.seen[0].can_default) << c.what;
        EXPECT_EQ(errors.seen[0].filename, dir / "bad.dbf") << c.what;
        EXPECT_EQ(slurp(dir / "bad.dbf"), bytes) << c.what;
        EXPECT_FALSE(sys::neterr());
    }
}

TEST(Table, MissingTableIsAnOpenErrorThatRetryCanSettle) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    EXPECT_EQ(ws.use(dir / "absent"), nullptr);
    ASSERT_EQ(errors.seen.size(), 1u);
    const auto& e = errors.seen[0];
    EXPECT_EQ(e.gen, sys::EG_OPEN);
    EXPECT_EQ(e.os, sys::OS_NOT_FOUND);
    EXPECT_TRUE(e.can_retry && e.can_default);
    EXPECT_EQ(e.filename, dir / "absent.dbf");
    EXPECT_EQ(ws.current(), nullptr);

    // The operator creates the file and answers retry: the same open goes on and succeeds.
    sys::Handler creating = [&](const sys::RtError&) {
        create_table(dir / "absent", {{"A", 'C', 1, 0}});
        return sys::Action::Retry;
    };
    auto old = sys::set_handler(creating);
    Area* a = ws.use(dir / "absent");
    sys::set_handler(old);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fcount(), 1);
}

// A vanished file or a full disk is reported through the channel, never passed over in silence.
TEST(Table, WriteFailuresAreReported) {
    TempDir dir;
    struct Case {
        const char* what;
        OpenMode mode;
        bool vanish;  // otherwise the disk fills up after the first few records
    };
    const Case cases[] = {
        {"vanished, shared", kShared, true},
        {"vanished, exclusive", kExclusive, true},
        {"disk full, shared", kShared, false},
        {"disk full, exclusive", kExclusive, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(create_table(dir / "w", {{"T", 'C', 100, 0}}));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports the general code of the first error it met (0: none) and whether the table
            // still claims only rows that it holds.
            int first = 0;
            sys::set_handler([&](const sys::RtError& e) {
                if (!first) first = e.gen;
                return sys::Action::Default;
            });
            if (!c.vanish) {
                ::signal(SIGXFSZ, SIG_IGN);
                struct rlimit lim {2000, 2000};
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            {
                Workspace ws;
                Area* a = ws.use(dir / "w", "", c.mode);
                if (!a) ::_exit(90);
                if (c.vanish) ::unlink((dir / "w.dbf").c_str());
                for (int i = 0; i < 40 && !first; ++i) {
                    EXPECT_TRUE(a->append());
                    EXPECT_TRUE(a->put("T", Value(std::string(100, 'x'))));
                }
                EXPECT_TRUE(a->flush());
            }
            ::_exit(first);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), sys::EG_WRITE) << c.what;
        if (!c.vanish) {
            // Whatever was written, the header counts only records that are there.
            Errors errors;
            Workspace ws;
            Area* a = ws.use(dir / "w");
            ASSERT_NE(a, nullptr) << c.what;
            EXPECT_LE(33u + 101 * a->reccount(), 2000u) << c.what;
            EXPECT_TRUE(errors.seen.empty()) << c.what;
        }
    }
}

TEST(Table, ReadFailuresAreReported) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "r", {{"T", 'C', 10, 0}}));
    Workspace ws;
    Area* a = ws.use(dir / "r");
    for (const char* t : {"one", "two", "three"}) EXPECT_TRUE(a->append() && a->put("T", Value(t)));
    a->unlock();
    // Another program cuts the file after the first record.
    std::filesystem::resize_file(dir / "r.dbf", 65 + 11);
    a->go(1);
    EXPECT_EQ(text::rtrim(a->field("T").text()), "one");
    EXPECT_TRUE(errors.seen.empty());
    EXPECT_FALSE(a->go(2));
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].gen, sys::EG_READ);
    EXPECT_EQ(errors.seen[0].filename, dir / "r.dbf");
    EXPECT_TRUE(a->eof());
    EXPECT_EQ(a->field("T").text(), std::string(10, ' '));
}

// Field names are found as asked in any case, with trailing blanks, from any place, among many fields;
// a name that is no field's (a prefix, a longer name, an empty one) is -1.
TEST(Table, FieldNamesAreFoundHoweverAsked) {
    TempDir dir;
    std::vector<FieldInfo> fields;
    for (int i = 0; i < 60; ++i) fields.push_back({"F" + std::to_string(i * 7), 'C', 1, 0});
    fields.push_back({"A", 'C', 1, 0});
    fields.push_back({"DATE_END", 'D', 8, 0});
    fields.push_back({"ABCDEFGHIJ", 'N', 5, 0});
    ASSERT_TRUE(create_table(dir / "t", fields));
    auto t = Table::open(dir / "t", kExclusive);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 60; ++i) {
        const std::string n = "F" + std::to_string(i * 7);
        EXPECT_EQ(t->field_index(n), i) << n;
        EXPECT_EQ(t->field_index("f" + std::to_string(i * 7) + "  "), i) << n;
    }
    struct Case {
        std::string asked;
        int index;
    };
    const Case cases[] = {
        {"A", 60},           {"a", 60},        {"A ", 60},           {"DATE_END", 61}, {"Date_End", 61},
        {"date_end   ", 61}, {"DATE_EN", -1},  {"DATE_END_", -1},    {"ABCDEFGHIJ", 62}, {"abcdefghij ", 62},
        {"ABCDEFGHIJK", -1}, {"ABCDEFGHIJKLMNOP", -1}, {"", -1},     {" ", -1},        {"F", -1},
        {"F0\0"s, -1},       {"F1", -1},       {std::string("ДАТА"_cp), -1},
    };
    for (const Case& c : cases) {
        // Twice: the second answer may come from where the first was kept.
        EXPECT_EQ(t->field_index(c.asked), c.index) << c.asked;
        EXPECT_EQ(t->field_index(c.asked), c.index) << c.asked;
    }
}

// Rows read one after another, into a buffer or handed over (read_into), are what the file holds: short
// and long rows, exclusive and shared opens, forward and back, again after a row was handed over, after a
// write; a file cut short is a read error.
TEST(Table, WalksReadTheRowsTheFileHolds) {
    TempDir dir;
    struct Case {
        const char* what;
        int width;  // of the text field
        OpenMode mode;
        int rows = 40;
    } cases[] = {
        {"short, exclusive", 30, kExclusive},
        {"long, exclusive", 3000, kExclusive},
        {"long, shared", 3000, kShared},
        // A walk long enough for its read-ahead to grow window after window.
        {"long, exclusive, many rows", 3000, kExclusive, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Errors errors;
        const std::string name = dir / "walk";
        ASSERT_TRUE(create_table(name, {{"T", 'C', c.width, 0}, {"N", 'N', 5, 0}}));
        auto row_of = [&](int n, char fill) {
            std::string r(1, ' ');
            r += std::string(static_cast<std::size_t>(c.width), static_cast<char>(fill + n % 20));
            r += text::padl(std::to_string(n), 5);
            return r;
        };
        const int rows = c.rows;
        {
            auto t = Table::open(name, kExclusive);
            ASSERT_NE(t, nullptr);
            for (int n = 1; n <= rows; ++n) ASSERT_EQ(t->append(row_of(n, 'a').data()), static_cast<std::uint32_t>(n));
        }
        auto t = Table::open(name, c.mode);
        ASSERT_NE(t, nullptr);
        const auto as_text = [](const std::vector<char>& v) { return std::string(v.data(), v.size()); };
        std::vector<char> into(t->record_len(), 'X'), plain(t->record_len());
        for (int n = 1; n <= rows; ++n) {
            ASSERT_TRUE(t->read_into(static_cast<std::uint32_t>(n), into, Table::Access::Step));
            EXPECT_EQ(as_text(into), row_of(n, 'a')) << n;
            // The row handed over reads again from the file.
            ASSERT_TRUE(t->read(static_cast<std::uint32_t>(n), plain.data(), Table::Access::Step));
            EXPECT_EQ(as_text(plain), row_of(n, 'a')) << n;
        }
        for (int n = rows; n >= 1; --n) {
            ASSERT_TRUE(t->read_into(static_cast<std::uint32_t>(n), into, Table::Access::Step));
            EXPECT_EQ(as_text(into), row_of(n, 'a')) << n;
        }
        // A walk forward that turns back and goes on forward from a row elsewhere.
        for (int n : {rows / 2, rows / 2 + 1, rows / 2, rows / 2 + 1, rows / 2 + 2, 3, 4, 5, rows - 1, rows}) {
            ASSERT_TRUE(t->read_into(static_cast<std::uint32_t>(n), into, Table::Access::Step));
            EXPECT_EQ(as_text(into), row_of(n, 'a')) << n;
        }
        for (int n = 2; n <= rows; ++n) {
            ASSERT_TRUE(t->read(static_cast<std::uint32_t>(n), plain.data(), Table::Access::Step));
            EXPECT_EQ(as_text(plain), row_of(n, 'a')) << n;
        }
        // A row written after it was handed over, and its neighbours.
        if (c.mode.exclusive) {
            ASSERT_TRUE(t->read_into(5, into, Table::Access::Step));
            const std::string changed = row_of(5, 'A');
            ASSERT_TRUE(t->write(5, changed.data()));
            for (int n = 4; n <= 6; ++n) {
                ASSERT_TRUE(t->read_into(static_cast<std::uint32_t>(n), into, Table::Access::Step));
                EXPECT_EQ(as_text(into), n == 5 ? changed : row_of(n, 'a')) << n;
                ASSERT_TRUE(t->read(static_cast<std::uint32_t>(n), plain.data(), Table::Access::Step));
                EXPECT_EQ(as_text(plain), n == 5 ? changed : row_of(n, 'a')) << n;
            }
        }
        EXPECT_TRUE(errors.seen.empty());
        // Another program cuts the file in the middle of row 30: a walk that reaches it fails (the short rows
        // of an exclusive open are in its window already).
        if (c.width > 100) {
            std::filesystem::resize_file(name + ".dbf", 32 * 3 + 1 + 29 * t->record_len() + 10);
            bool failed = false;
            for (int n = 1; n <= rows && !failed; ++n)
                failed = !t->read_into(static_cast<std::uint32_t>(n), into, Table::Access::Step);
            EXPECT_TRUE(failed);
            ASSERT_FALSE(errors.seen.empty());
            EXPECT_EQ(errors.seen.back().gen, sys::EG_READ);
        }
        t.reset();
        std::filesystem::remove(name + ".dbf");
    }
}

// Rows asked for as a set, as an order gives them (out of record order, near and far apart, one asked twice,
// number 0 and numbers past the end): each lands in its place with the row the file holds, nothing else.
TEST(Table, ASetOfRowsReadsEachIntoItsPlace) {
    TempDir dir;
    Errors errors;
    const std::string name = dir / "set";
    auto row_of = [](int n) { return numbered_row(n, 400); };
    const int rows = 300;  // over 40 rows (16 KB) apart counts as far
    make_numbered(name, 400, rows);
    auto t = Table::open(name, kShared);
    ASSERT_NE(t, nullptr);
    const std::vector<std::uint32_t> asked = {17, 3, 250, 4, 0, 299, 17, 120, 5, 301, 300, 1, 160, 250, 42};
    const std::size_t len = t->record_len();
    std::string out(asked.size() * len, 'X');
    std::vector<char> got(asked.size(), 7);
    ASSERT_TRUE(t->read_set(asked.data(), asked.size(), out.data(), got.data()));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]);
        const bool there = asked[i] >= 1 && asked[i] <= static_cast<std::uint32_t>(rows);
        EXPECT_EQ(got[i], there ? 1 : 0);
        EXPECT_EQ(out.substr(i * len, len), there ? row_of(static_cast<int>(asked[i])) : std::string(len, 'X'));
    }
    EXPECT_TRUE(errors.seen.empty());
}

// Blocks kept for a report's walk: a set read reads every row the file holds, cold or from the blocks; a
// row another program changes in place meanwhile reads as it was, until this process locks or writes the
// file, another appends to it, or the keeping ends.
TEST(Table, KeptBlocksStandForTheFileTillItChanges) {
    TempDir dir;
    Errors errors;
    const std::string name = dir / "kept";
    auto row_of = [](int n, char fill = 0) { return numbered_row(n, 400, fill); };
    const int rows = 300;
    make_numbered(name, 400, rows);
    const std::string file = sys::find_on_disk(name + ".dbf");
    // Another program's writes, past this process's opens: row `n` in place, or a row appended.
    auto other_writes = [&](std::uint32_t n, const std::string& bytes) {
        auto h = Table::open(name, kReadOnly);
        const std::size_t at = h->header_len() + (n - 1) * h->record_len();
        h.reset();
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, static_cast<long>(at), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        if (n > static_cast<std::uint32_t>(rows)) {
            const unsigned char count[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8), 0, 0};
            ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
            ASSERT_EQ(std::fwrite(count, 1, 4, f), 4u);
        }
        std::fclose(f);
    };
    const std::vector<std::uint32_t> asked = {17, 3, 250, 4, 0, 299, 17, 120, 5, 400, 300, 1, 160, 250, 42};
    struct Case {
        const char* what;
        std::function<void(Table&)> event;
    } cases[] = {
        {"a lock of this process", [](Table& t) { ASSERT_TRUE(t.lock_record(9)); t.unlock(); }},
        {"a write of this process", [&](Table& t) { ASSERT_TRUE(t.write(200, row_of(200).data())); }},
        {"another's append", [&](Table&) { other_writes(rows + 1, row_of(rows + 1)); }},
        {"the keeping ended and begun again", [](Table& t) { t.reuse_blocks(false), t.reuse_blocks(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other_writes(120, row_of(120));
        auto t = Table::open(name, kShared);
        ASSERT_NE(t, nullptr);
        t->reuse_blocks(true);
        const std::size_t len = t->record_len();
        auto read = [&](std::uint32_t n) {
            std::string out(len, 'X');
            char got = 0;
            EXPECT_TRUE(t->read_set(&n, 1, out.data(), &got));
            return out;
        };
        for (int pass = 0; pass < 2; ++pass) {  // the rows read, then the same from the blocks
            std::string out(asked.size() * len, 'X');
            std::vector<char> got(asked.size(), 7);
            ASSERT_TRUE(t->read_set(asked.data(), asked.size(), out.data(), got.data()));
            for (std::size_t i = 0; i < asked.size(); ++i) {
                SCOPED_TRACE(asked[i]);
                const bool there = asked[i] >= 1 && asked[i] <= t->known_count();
                EXPECT_EQ(got[i], there ? 1 : 0);
                EXPECT_EQ(out.substr(i * len, len), there ? row_of(static_cast<int>(asked[i])) : std::string(len, 'X'));
            }
        }
        other_writes(120, row_of(120, 'z'));
        EXPECT_EQ(read(120), row_of(120));
        // A keeping begun and ended inside this one keeps the blocks.
        t->reuse_blocks(true);
        t->reuse_blocks(false);
        EXPECT_EQ(read(120), row_of(120));
        c.event(*t);
        EXPECT_EQ(read(120), row_of(120, 'z'));
    }
    EXPECT_TRUE(errors.seen.empty());
}

// Sets of records wider than the room for kept blocks (a month's lines far apart in a large file, every
// record of the file at once): each record is read whole, the blocks read later pushing out the earlier
// ones only once their records are out.
TEST(Table, ASetWiderThanTheKeptBlocksReadsWhole) {
    TempDir dir;
    Errors errors;
    const std::string name = dir / "wide";
    auto row_of = [](int n) { return numbered_row(n, 4000); };
    const int rows = 1500;  // 6 MB
    make_numbered(name, 4000, rows);
    auto t = Table::open(name, kShared);
    ASSERT_NE(t, nullptr);
    t->reuse_blocks(true);
    std::vector<std::uint32_t> every(rows);
    for (int n = 1; n <= rows; ++n) every[static_cast<std::size_t>(n - 1)] = static_cast<std::uint32_t>(n);
    const std::size_t len = t->record_len();
    for (const std::vector<std::uint32_t>& asked : {std::vector<std::uint32_t>{1400, 1, 700, 2, 1399, 1, 1500}, every}) {
        std::string out(asked.size() * len, 'X');
        std::vector<char> got(asked.size(), 0);
        ASSERT_TRUE(t->read_set(asked.data(), asked.size(), out.data(), got.data()));
        for (std::size_t i = 0; i < asked.size(); ++i) {
            SCOPED_TRACE(asked[i]);
            EXPECT_EQ(got[i], 1);
            EXPECT_EQ(out.substr(i * len, len), row_of(static_cast<int>(asked[i])));
        }
    }
    EXPECT_TRUE(errors.seen.empty());
}

// An exclusive open's changes given as stretches of a row (two apart in one row, in rows side by side and
// apart) reach the file whole at the flush, the bytes between and around them as they were.
TEST(Table, ChangedStretchesOfHeldRowsReachTheFileWhole) {
    TempDir dir;
    Errors errors;
    const std::string name = dir / "parts";
    ASSERT_TRUE(create_table(name, {{"A", 'C', 10, 0}, {"B", 'C', 3000, 0}, {"C", 'C', 10, 0}}));
    const int rows = 12;
    auto row_of = [](int n) {
        std::string r(1, ' ');
        r += std::string(10, static_cast<char>('a' + n % 20)) + std::string(3000, static_cast<char>('k' + n % 10)) +
             std::string(10, static_cast<char>('A' + n % 20));
        return r;
    };
    {
        auto t = Table::open(name, kExclusive);
        ASSERT_NE(t, nullptr);
        for (int n = 1; n <= rows; ++n) ASSERT_EQ(t->append(row_of(n).data()), static_cast<std::uint32_t>(n));
    }
    struct Stretch {
        int row;
        std::size_t from, len;
    };
    struct Case {
        const char* what;
        std::vector<Stretch> stretches;
    } cases[] = {
        {"one row, two places", {{3, 1, 10}, {3, 3011, 10}}},
        {"one row, the later place first", {{4, 3011, 10}, {4, 1, 4}}},
        {"rows side by side", {{5, 3011, 10}, {6, 1, 10}, {6, 3011, 10}, {7, 5, 2}}},
        {"rows apart", {{2, 1, 10}, {9, 3011, 10}, {9, 1, 3}}},
        {"a row of the run again", {{10, 1, 10}, {11, 3011, 10}, {10, 3011, 10}}},
    };
    std::vector<std::string> want;
    for (int n = 0; n <= rows; ++n) want.push_back(n == 0 ? std::string() : row_of(n));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = Table::open(name, kExclusive);
        ASSERT_NE(t, nullptr);
        for (const Stretch& s : c.stretches) {
            std::string& r = want[static_cast<std::size_t>(s.row)];
            for (std::size_t i = s.from; i < s.from + s.len; ++i) r[i] = static_cast<char>(r[i] == '#' ? '*' : '#');
            ASSERT_TRUE(t->write(static_cast<std::uint32_t>(s.row), r.data(), s.from, s.len));
        }
        ASSERT_TRUE(t->flush());
        const std::string file = slurp(name + ".dbf");
        const std::size_t header = 32 * 4 + 1, rec = t->record_len();
        for (int n = 1; n <= rows; ++n)
            EXPECT_EQ(file.substr(header + static_cast<std::size_t>(n - 1) * rec, rec), want[static_cast<std::size_t>(n)]) << n;
    }
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Table, StartingTheWriteBackLeavesTheRowsAsWritten) {
    // Asked between appends, with rows still held back, and once more with nothing new: the file keeps
    // every row, in order, and the count.
    TempDir dir;
    Errors errors;
    const std::string name = dir / "back";
    ASSERT_TRUE(create_table(name, {{"A", 'C', 3000, 0}}));
    const int rows = 200;
    auto row_of = [](int n) { return " " + std::string(3000, static_cast<char>('a' + n % 26)); };
    {
        auto t = Table::open(name, kExclusive);
        ASSERT_NE(t, nullptr);
        for (int n = 1; n <= rows; ++n) {
            ASSERT_EQ(t->append(row_of(n).data()), static_cast<std::uint32_t>(n));
            if (n % 7 == 0) t->start_writeback();
        }
        t->start_writeback();
        t->start_writeback();
        ASSERT_TRUE(t->flush());
    }
    const std::string file = slurp(name + ".dbf");
    const std::size_t header = 32 * 2 + 1, rec = 3001;
    ASSERT_EQ(file.size(), header + rows * rec + 1);
    EXPECT_EQ(le32_at(file, 4), static_cast<unsigned>(rows));
    for (int n = 1; n <= rows; ++n)
        EXPECT_EQ(file.substr(header + static_cast<std::size_t>(n - 1) * rec, rec), row_of(n)) << n;
    EXPECT_TRUE(errors.seen.empty());
}
