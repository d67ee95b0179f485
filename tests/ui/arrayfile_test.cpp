#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/text/cp866.hpp"
#include "ui/arrayfile.hpp"

namespace tarvel::ui {
namespace {

namespace fs = std::filesystem;

class ArrayFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarvel_arrayfile_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void spit(const std::string& p, std::string_view s) {
        std::ofstream out(p, std::ios::binary);
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    fs::path dir_;
};

TEST_F(ArrayFile, NestedArraysRoundTripExceptCallbacks) {
    Value a = Value::array({Value("Текст"_cp), Value(Date::ymd(2024, 2, 29)), Value(true), Value(false),
                            Value(Num::parse("-12.50").value(), 2), Value(),
                            Value::array({Value(1), Value::array({Value("x")}), Value::array()}),
                            Value::block([](std::span<Value>) { return Value(); }), Value("")});
    ASSERT_TRUE(PSAVEARRAY(a, path("a.arr")));
    // The layout on disk: the count, then typed lines; the nested count follows its "A" line at once.
    std::string raw = slurp(path("a.arr"));
    EXPECT_EQ(raw.substr(0, 2), std::string("\x09\x00", 2));
    EXPECT_NE(raw.find("D29.02.2024\r\nLT\r\nLF\r\nN-12.50\r\nNIL\r\nA\r\n\x03\x00N1\r\nA\r\n\x01\x00Cx\r\nA\r\n\x00\x00"
                       "B\r\nC\r\n"),
              std::string::npos);

    Value b = PLOADARRAY(path("a.arr"));
    ASSERT_EQ(b.len(), 9u);
    for (std::size_t i = 1; i <= 6; ++i) EXPECT_TRUE(b.at(i).exact_equals(a.at(i))) << i;
    EXPECT_EQ(b.at(5).display(), a.at(5).display());
    Value nested = b.at(7);
    ASSERT_EQ(nested.len(), 3u);
    EXPECT_EQ(nested.at(1).num(), Num(1));
    EXPECT_EQ(nested.at(2).at(1).text(), "x");
    EXPECT_TRUE(nested.at(3).is_array());
    EXPECT_EQ(nested.at(3).len(), 0u);
    EXPECT_TRUE(b.at(8).is_nil());  // the callback comes back as nothing
    EXPECT_TRUE(b.at(9).is_text());
}

TEST_F(ArrayFile, ReadingToleratesShortFilesAndUnknownLines) {
    // Count 3, an unknown line (takes a place, adds nothing), then a line without its end.
    spit(path("b.arr"), std::string("\x03\x00", 2) + "Q1\r\nLx\r\nCabc");
    Value b = PLOADARRAY(path("b.arr"));
    ASSERT_EQ(b.len(), 1u);
    EXPECT_TRUE(b.at(1).is_logical());
    EXPECT_FALSE(b.at(1).logical());
    // A missing file gives an empty array; so does a file of one byte.
    EXPECT_EQ(PLOADARRAY(path("none.arr")).len(), 0u);
    spit(path("c.arr"), "\x05");
    EXPECT_TRUE(PLOADARRAY(path("c.arr")).is_array());
    EXPECT_FALSE(PSAVEARRAY(Value::array(), path("no/such/dir/x.arr")));
}

TEST_F(ArrayFile, LineEndsWhereverTheyFallInTheBlocks) {
    // The CR of the first line is the 255th byte (last of the first block); the second line straddles too.
    std::string first(254, 'a');
    std::string second(300, 'b');
    spit(path("l.txt"), first + "\r\n" + second + "\r\n" + "tail");
    int fd = ::open(path("l.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string line;
    EXPECT_TRUE(PFREADLINE(line, fd));
    EXPECT_EQ(line, first);
    EXPECT_TRUE(PFREADLINE(line, fd));
    EXPECT_EQ(line, second);
    EXPECT_FALSE(PFREADLINE(line, fd));
    EXPECT_EQ(line, "tail");
    ::close(fd);
}

TEST_F(ArrayFile, MarkerSearchAndWriteBehindIt) {
    // The marker straddles the first block the search reads (64 KB); only its first occurrence is written
    // behind.
    std::string body(65530, '.');
    body += "@MARK@......tail @MARK@------";
    spit(path("prog"), body);
    int fd = ::open(path("prog").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(PFSEEKMARK(fd, "@MARK@"));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 65530);
    EXPECT_FALSE(PFSEEKMARK(fd, "@NONE@"));
    ::close(fd);

    EXPECT_EQ(FWRITEBYMA(path("prog"), "@MARK@", "03EP79"), "");
    std::string after = slurp(path("prog"));
    EXPECT_EQ(after.substr(65530), "@MARK@03EP79tail @MARK@------");

    EXPECT_EQ(text::to_utf8(FWRITEBYMA(path("prog"), "@NONE@", "x")), "Ошибка записи в файл " + path("prog"));
    EXPECT_EQ(text::to_utf8(FWRITEBYMA(path("gone"), "@MARK@", "x")), "Файл " + path("gone") + " не найден");
}

}  // namespace
}  // namespace tarvel::ui
