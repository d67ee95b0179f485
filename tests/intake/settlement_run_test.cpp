// The settlement statement of a reception through the real tarvel in automatic mode: for one small file of
// each kind of care the statement text written into the temporary folder against its golden copy, and the
// money and volumes of its totals against the rows accepted into the year's table.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

const std::string kHead =
    "COD_LPU;PLACE;PURPOSE;USL_OK;GUID1;GUID2;NUMBER;VPOLIC;NOVOR;FAMILY;NAME;FATHER;SEX;DATE;COD_SMO;COD_SPEC;"
    "DATE_BEG;DATE_END;DATE_VIPIS;COD_MKB;ISHOD;RSLT;TARIF;DELETED;PR_NOV;SP_SPEC";

// One record of a kind in May 2024: its insurer, speciality and crew profile; n numbers the record.
struct Rec {
    int smo, spec, crew = 0;
    std::string purpose;  // empty: the kind's own
    std::string tarif;    // empty: the kind's own
};

struct Kind {
    std::string name;  // file name without ".DBF"
    int mo, place;
    std::string purpose;
    int usl_ok;
    std::string tarif;
    const char* table;  // year table: "ved" or "par"
    char letter;        // letter of the statement text
    std::vector<Rec> recs;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"N0012405", 1, 1, "Л ", 3, "548.90", "ved", 'n', {{5, 1001}, {3, 1001}, {5, 1001}, {5, 1001, 0, "П ", "432.60"}}},
        {"S0012405", 1, 5, "К ", 1, "30010.00", "ved", 's', {{5, 2001}, {3, 2001}, {5, 2001}}},
        {"C0122405", 12, 10, "01", 3, "195.80", "par", 'c', {{5, 5001}, {3, 5001}, {5, 5001}}},
        {"F0072405", 7, 20, "С ", 4, "", "ved", 'f', {{5, 6001, 1}, {3, 6001, 2}, {5, 6001, 1}, {12, 6001, 2}}},
    };
    return k;
}

std::string record(const Kind& k, const Rec& r, int n) {
    const std::string rslt = k.usl_ok == 1 ? "101" : k.usl_ok == 2 ? "201" : "301";
    const std::string g = "b2e0c2d4e5b60718293a4b5c6d7e8f" + std::to_string(10 + n);
    const std::string day = "0" + std::to_string(n), next = "0" + std::to_string(n + 1);
    return std::to_string(k.mo) + ";" + std::to_string(k.place) + ";" + (r.purpose.empty() ? k.purpose : r.purpose) +
           ";" + std::to_string(k.usl_ok) + ";" + g + ";" + g + ";745678901234567" + std::to_string(n) +
           ";3;0;Петров;Сергей;Иванович;1;12.03.1968;" + std::to_string(r.smo) + ";" + std::to_string(r.spec) + ";" + day +
           ".05.2024;" + next + ".05.2024;" + next + ".05.2024;J06.9;304;" + rslt + ";" + (r.tarif.empty() ? k.tarif : r.tarif) + ";0;0;" +
           std::to_string(r.crew);
}

class SettlementRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(true);
        // The laboratory МО 12.
        dbf::Workspace ws;
        dbf::Area* lpu = book(ws, "LPU", 2);
        ASSERT_NE(lpu, nullptr);
        ASSERT_TRUE(lpu->append());
        EXPECT_TRUE(lpu->put("NPP", Value(12)));
        EXPECT_TRUE(lpu->put("NPPPREV", Value(901)));
        EXPECT_TRUE(lpu->put("NAME", Value(text::to_cp866("ООО \"Лаборатория Анализ\""))));
        EXPECT_TRUE(lpu->put("FOMC", Value(true)));
        EXPECT_TRUE(lpu->commit());
        ws.close_all();
    }

    fs::path report() const { return prg / "REPORT"; }

    // Receives and accepts the file of a kind; the statement text of the whole file (code page 866).
    std::string accept(const Kind& k) {
        std::vector<std::string> lines = {kHead};
        for (std::size_t i = 0; i < k.recs.size(); ++i) lines.push_back(record(k, k.recs[i], static_cast<int>(i + 1)));
        testing::write_statement((prg / "IMPORT" / (k.name + ".DBF")).string(), "NATIV14", lines);
        const int status = run({"A", k.name, "1", "0"});
        const std::string log = text::to_utf8(slurp(report() / (Date::today().dtos() + ".LOG")));
        std::string rejected;  // the protocol of rejected records, to show why
        for (auto& e : fs::directory_iterator(report()))
            if (e.path().filename().string().size() == 9 && e.path().filename().string()[4] == '1')
                rejected += text::to_utf8(slurp(e.path()));
        EXPECT_EQ(status, 0) << log << rejected;
        EXPECT_NE(log.find("  Файл принят"), std::string::npos) << log;
        char mo[4];
        std::snprintf(mo, sizeof mo, "%03d", k.mo);
        const std::string want = text::upper(std::string(1, k.letter) + mo + ".txt");
        for (auto& e : fs::directory_iterator(report()))
            if (text::upper(e.path().filename().string()) == want) return slurp(e.path());
        ADD_FAILURE() << "no statement text " << want;
        return {};
    }

    // Σ of fields over the live rows of the МО and the kind's place (and reanimation) in the year's table.
    Num year_sum(const Kind& k, const std::vector<const char*>& fields) {
        Num sum;
        dbf::Workspace ws;
        dbf::Area* a = ws.use((prg / "DAT" / (std::string(k.table) + "2024")).string(), "Y", dbf::kReadOnly);
        EXPECT_NE(a, nullptr);
        if (!a) return sum;
        for (bool more = a->top(); more; more = a->skip())
            if (a->field("NPPLPU").num() == Num(k.mo) &&
                (!a->field_pos("PLACE") || a->field("PLACE").num() == Num(k.place) || a->field("PLACE").num() == Num(14)))
                for (const char* f : fields)
                    if (a->field_pos(f)) sum += a->field(f).num();
        return sum;
    }
};

// The statement text with the run's date-dependent parts kept as they are: the head names the month of the
// file, so the text is the same on every day.
std::string utf8_lines(const std::string& cp866) {
    std::string s = text::to_utf8(cp866), out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// A table of the statement text (code page 866): its header lines and its totals line, split into columns.
struct Printed {
    std::vector<std::string> captions;  // each column's header text, its lines joined by " "
    std::vector<Num> totals;            // the totals line's cells (0 where empty)
};
// The table whose title line contains `title`.
std::optional<Printed> find_table(const std::string& text866, const std::string& title_utf8) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text866) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    const std::string title = text::to_cp866(title_utf8);
    const char bar = '\xB3', cross = '\xC5';  // "│", "┼"
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(title) == std::string::npos) continue;
        std::size_t top = i;
        while (top < lines.size() && lines[top].find('\xDA') == std::string::npos) ++top;  // "┌"
        std::size_t sep = top;
        while (sep < lines.size() && lines[sep].find(cross) == std::string::npos) ++sep;
        if (sep + 1 >= lines.size()) return std::nullopt;
        // Column bounds from the column-number line.
        const std::string& numbers = lines[sep + 1];
        std::vector<std::size_t> bars;
        for (std::size_t p = 0; p < numbers.size(); ++p)
            if (numbers[p] == bar) bars.push_back(p);
        std::size_t end = sep + 2;
        while (end < lines.size() && lines[end].find("ИТОГО :"_cp) == std::string::npos) ++end;
        if (end >= lines.size()) return std::nullopt;
        Printed t;
        for (std::size_t c = 0; c + 1 < bars.size(); ++c) {
            std::string cap;
            for (std::size_t h = top + 1; h < sep; ++h) {
                std::string cell = lines[h].size() > bars[c] ? lines[h].substr(bars[c] + 1, bars[c + 1] - bars[c] - 1) : "";
                cell = text::alltrim(cell);
                if (!cell.empty() && cell.find('\xC4') == std::string::npos) cap += (cap.empty() ? "" : " ") + cell;
            }
            t.captions.push_back(text::to_utf8(cap));
            const std::string& tl = lines[end];
            std::string cell = tl.size() > bars[c] ? tl.substr(bars[c] + 1, bars[c + 1] - bars[c] - 1) : "";
            t.totals.push_back(Num::val(text::alltrim(cell)));
        }
        return t;
    }
    return std::nullopt;
}

// Golden statements: one small file of each kind, its whole statement text.
TEST_F(SettlementRun, EachKindWritesItsStatement) {
    for (const Kind& k : kinds()) {
        const std::string got = utf8_lines(accept(k));
        const fs::path golden = fs::path(TARVEL_TEST_DIR) / "intake/golden" / ("settlement_" + k.name + ".txt");
        if (std::getenv("TARVEL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
        const std::string want = slurp(golden);
        if (got == want) continue;
        // The first line that differs.
        std::size_t at = 0, line = 1;
        while (at < got.size() && at < want.size() && got[at] == want[at]) line += got[at++] == '\n';
        const std::size_t from = got.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t start = from == std::string::npos ? 0 : from + 1;
        ADD_FAILURE() << k.name << ": differs from " << golden << " at line " << line << ":\n"
                      << got.substr(start, got.find('\n', at) - start) << "\n"
                      << want.substr(start, want.find('\n', at) - start);
    }
}

// The statement's totals agree with what the year's table accepted: the register's "Всего" (ambulance: the
// calls) against the accepted money and calls of the МО.
TEST_F(SettlementRun, TotalsAgreeWithTheAcceptedLines) {
    struct Check {
        std::size_t kind;
        const char* table;   // title of the table
        const char* column;  // its caption (the last column that has it)
        std::vector<const char*> fields;
    } checks[] = {
        {0, "Реестр счетов по оплате мед.услуг в поликлинике", "Всего", {"SUM_K", "SUMD1_V", "SUMD2_V"}},
        {0, "Расчетная ведомость по поликлинике", "с/инд", {"SUM_K", "SUMD1_V"}},
        {1, "Реестр счетов по оплате мед.услуг в стационаре", "Всего", {"SUM_K", "SUMD1_V", "SUMD2_V"}},
        {1, "Расчетная ведомость по круглосуточному стационару", "К/дни", {"BED_STAT"}},
        {2, "Реестр счетов по оплате мед.услуг в параклинике", "Всего", {"SUM_K"}},
        {2, "Расчетная ведомость по паракл.услугам", "Кол-во", {"VISIT"}},
        {3, "В том числе по объемам оказанной скорой", "Всего", {"VISIT"}},
    };
    std::map<std::size_t, std::string> texts;
    for (const auto& c : checks) {
        const Kind& k = kinds()[c.kind];
        if (!texts.count(c.kind)) texts[c.kind] = accept(k);
        auto t = find_table(texts[c.kind], c.table);
        ASSERT_TRUE(t) << k.name << ": " << c.table << "\n" << text::to_utf8(texts[c.kind]);
        std::size_t n = t->captions.size();  // the last column of the caption
        for (std::size_t i = 0; i < t->captions.size(); ++i)
            if (t->captions[i].find(c.column) != std::string::npos) n = i;
        ASSERT_LT(n, t->captions.size()) << k.name << ": " << c.column << "\n" << text::to_utf8(texts[c.kind]);
        const Num want = year_sum(k, c.fields);
        EXPECT_FALSE(want.is_zero()) << k.name << " " << c.column;
        EXPECT_EQ(t->totals[n], want) << k.name << ": " << c.table << " / " << c.column;
    }
}

}  // namespace
}  // namespace tarvel::intake
