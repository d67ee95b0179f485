// The settlement statement of a reception through the real tarvel in automatic mode: for one small file of
// each kind of care the run's result file (the statement text, written by the viewer in the statement's print
// format: the demo's automatic operator prints with "|" and "-") against its golden copy, and the money and
// volumes of its totals against the rows accepted into the year's table.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "printed_table.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

const std::string kHead =
    "COD_LPU;PLACE;PURPOSE;USL_OK;GUID1;GUID2;NUMBER;VPOLIC;NOVOR;FAMILY;NAME;FATHER;SEX;DATE;COD_SMO;COD_SPEC;"
    "DATE_BEG;DATE_END;DATE_VIPIS;COD_MKB;ISHOD;RSLT;TARIF;DELETED;PR_NOV;SP_SPEC;" + testing::kClassFields + ";" +
    testing::kGroupFields + ";" + testing::kReferralFields + ";SANK;S_TIP;DATE_ACT;NUM_ACT;DATE_POST;" + testing::kIdentHead + ";" +
    testing::kCallFields;

// One record of a kind in May 2024: its insurer, speciality and crew profile; n numbers the record.
struct Rec {
    int smo, spec, crew = 0;
    std::string purpose;  // empty: the kind's own
    std::string tarif;    // empty: the kind's own
    int place = 0;        // 0: the kind's own
    int usl_ok = 0;       // 0: the kind's own
    int deleted = 0;      // DELETED as the МО states it (3: care over the volume plan)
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
    const std::string g = "B2E0C2D4E5B60718293A4B5C6D7E8F" + std::to_string(10 + n);
    const int usl_ok = r.usl_ok ? r.usl_ok : k.usl_ok;
    // A bed lasts from day n to day n + 1; a visit, a call or a test is one day, n + 1.
    const bool bed = usl_ok == 1 || usl_ok == 2;
    const std::string day = "0" + std::to_string(bed ? n : n + 1), next = "0" + std::to_string(n + 1);
    const bool preventive = r.purpose == "П ";
    const std::string rslt = (r.place ? r.place : k.place) == 10 ? "4" : preventive ? "14" : "1";
    return std::to_string(k.mo) + ";" + std::to_string(r.place ? r.place : k.place) + ";" +
           (r.purpose.empty() ? k.purpose : r.purpose) + ";" + std::to_string(usl_ok) + ";" + g + ";" + (bed ? g : "") + ";" + testing::petrov_policy(n) +
           ";3;0;Петров;Сергей;Иванович;1;12.03.1968;" + std::to_string(r.smo) + ";" + std::to_string(r.spec) + ";" + day +
           ".05.2024;" + next + ".05.2024;" + next + ".05.2024;" + (preventive ? "Z00.0" : testing::bed_diagnosis(usl_ok)) + ";" +
           testing::outcome(r.place ? r.place : k.place, usl_ok).substr(0, 3) + ";" + rslt + ";" +
           (r.tarif.empty() ? k.tarif : r.tarif) + ";" + std::to_string(r.deleted) + ";0;" + std::to_string(r.crew) + ";" +
           testing::classified(r.place ? r.place : k.place, usl_ok, 2024, k.letter == 's', preventive) + ";" +
           testing::stated_group(usl_ok) + ";" +
           testing::referral(r.place ? r.place : k.place, usl_ok) +
           // care over the volume plan comes with its sanction and act
           (r.deleted == 3 ? ";273;1;10.06.2024;1" : ";;;;") + ";" + day + ".05.2024;" + testing::kIdent + ";" +
           testing::call_fields((r.place ? r.place : k.place) == 20, day + ".05.2024");
}

class SettlementRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(true);
        add_laboratory();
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
        return statement_text(k);
    }
    // The statement text of a part ("" the whole file, "_1", "_0", "_4") of the kind's last reception.
    std::string statement_text(const Kind& k, const std::string& part = "") {
        char mo[4];
        std::snprintf(mo, sizeof mo, "%03d", k.mo);
        const std::string want = text::upper(std::string(1, k.letter) + mo + part + ".txt");
        for (auto& e : fs::directory_iterator(report()))
            if (text::upper(e.path().filename().string()) == want) return slurp(e.path());
        ADD_FAILURE() << "no statement text " << want;
        return {};
    }

    // Σ of fields over the live rows of the МО at the places of the kind's records (and reanimation), or at
    // the one place given, in the year's table.
    Num year_sum(const Kind& k, const std::vector<const char*>& fields, int place = 0) {
        std::set<Num> places = {Num(k.place), Num(14)};
        for (const auto& r : k.recs)
            if (r.place) places.insert(Num(r.place));
        if (place) places = {Num(place)};
        Num sum;
        dbf::Workspace ws;
        dbf::Area* a = ws.use((prg / "DAT" / (std::string(k.table) + "2024")).string(), "Y", dbf::kReadOnly);
        EXPECT_NE(a, nullptr);
        if (!a) return sum;
        for (bool more = a->top(); more; more = a->skip())
            if (a->field("NPPLPU").num() == Num(k.mo) && (!a->field_pos("PLACE") || places.count(a->field("PLACE").num())))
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
        int place = 0;  // only the rows of this place
    } checks[] = {
        // МО 1 holds its patients' funds: its own visits are settled in the per-capita section
        {0, "Раздел II. МО-Исполнитель", "Сумма", {"SUM_K", "SUMD1_V"}},
        {1, "Реестр счетов по оплате мед.услуг в стационаре", "Всего", {"SUM_K", "SUMD1_V", "SUMD2_V"}},
        {1, "Расчетная ведомость по круглосуточному стационару", "К/дни", {"BED_STAT"}, 5},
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
        const Num want = year_sum(k, c.fields, c.place);
        EXPECT_FALSE(want.is_zero()) << k.name << " " << c.column;
        EXPECT_EQ(t->totals[n], want) << k.name << ": " << c.table << " / " << c.column;
    }
}

// A file with care over the volume plan has the statements of parts 1 (over the plan) and 0 (within it)
// beside the whole file's; their registers split its money.
TEST_F(SettlementRun, PartsSplitTheWholeFile) {
    Kind k = kinds()[0];
    k.recs[1].deleted = 3;
    const std::string whole = accept(k);
    const std::string over = statement_text(k, "_1"), within = statement_text(k, "_0");
    EXPECT_NE(text::to_utf8(over).find("(по мед.помощи, оказанной сверх объемов МЗ)"), std::string::npos);
    EXPECT_NE(text::to_utf8(within).find("(по мед.помощи, оказанной в рамках объемов МЗ и не снятой по МЭК)"),
              std::string::npos);
    auto total = [](const std::string& text) {
        auto t = find_table(text, "Раздел II. МО-Исполнитель");  // МО 1 holds its patients' funds
        EXPECT_TRUE(t) << text::to_utf8(text);
        return t ? t->totals.back() : Num(0);
    };
    EXPECT_EQ(total(over), Num::val("548.90")) << "the one record over the plan";
    EXPECT_EQ(total(over) + total(within), total(whole));
    EXPECT_EQ(total(whole), year_sum(k, {"SUM_K"}));
}

// The grouped rows: a financing key with one row of its own insurer prints one line " - " + key text with
// the figures; with one row of another insurer the key line stays empty and the insurer's line follows;
// with several insurers the key line carries their sums.
TEST_F(SettlementRun, KeyRowsByTheirInsurers) {
    struct Case {
        std::vector<int> insurers;
        std::vector<std::string> rows;  // the register's body lines that carry a key, an insurer or a figure
    } cases[] = {
        {{12, 12}, {"| - АО \"Страховая компания Ураль- |        391.60|"}},
        {{5}, {"| - АО \"Страховая компания Ураль- |              |", "|   ООО \"СМК Светлоград-Полис\"    |        195.80|"}},
        {{5, 3}, {"| - АО \"Страховая компания Ураль- |        391.60|", "|   АО \"СК Надежда-Мед\"           |        195.80|",
                  "|   ООО \"СМК Светлоград-Полис\"    |        195.80|"}},
    };
    Kind k = kinds()[2];
    for (const auto& c : cases) {
        k.recs.clear();
        for (int smo : c.insurers) k.recs.push_back({smo, 5001});
        std::istringstream text(utf8_lines(accept(k)));
        std::vector<std::string> body;
        bool reg = false, in_body = false;
        for (std::string line; std::getline(text, line);) {
            if (line.find("Реестр счетов") != std::string::npos) reg = true;
            if (!reg) continue;
            if (line.rfind("|                1 ", 0) == 0) {
                in_body = true;
                std::getline(text, line);  // the rule under the numbers
                continue;
            }
            if (!in_body) continue;
            if (line.rfind("-", 0) == 0) break;
            if (line.find_first_of("0123456789") != std::string::npos || line.find(" - ") != std::string::npos ||
                line.rfind("|   ООО", 0) == 0 || line.rfind("|   АО", 0) == 0)
                body.push_back(line);
        }
        EXPECT_EQ(body, c.rows);
    }
}

// A fund's population table gives the per-capita sections: the ambulance section I, and for a fund-holder
// polyclinic section I, its executors' section II (none here) and section III; the money is the population
// times the tariff in kopecks.
TEST_F(SettlementRun, PerCapitaSectionsFromThePopulation) {
    {
        const std::string file = (prg / "DAT" / "PCNT.DBF").string();
        ASSERT_TRUE(dbf::Table::create(file, {{"TYP", 'N', 2, 0}, {"DAT", 'C', 6, 0}, {"COD_LPU", 'N', 4, 0},
                                              {"COD_SMO", 'N', 2, 0}, {"CNT", 'N', 10, 0}, {"CNT_PF", 'N', 12, 1}}));
        dbf::Workspace ws;
        dbf::Area* p = ws.use(file, "P", dbf::kExclusive);
        ASSERT_NE(p, nullptr);
        const struct {
            int typ, mo, smo;
            const char* cnt;
        } rows[] = {{1, 7, 5, "2000.0"}, {1, 7, 3, "1000.5"}, {2, 2, 3, "1500.0"}, {2, 2, 5, "120.5"},
                    {2, 2, 3, "7.0"}, {1, 7, 3, "9.0"}};
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const auto& r = rows[i];
            ASSERT_TRUE(p->append());
            EXPECT_TRUE(p->put("TYP", Value(r.typ)));
            EXPECT_TRUE(p->put("DAT", Value(i + 2 < std::size(rows) ? "202405" : "202404")));  // the last two: April
            EXPECT_TRUE(p->put("COD_LPU", Value(r.mo)));
            EXPECT_TRUE(p->put("COD_SMO", Value(r.smo)));
            EXPECT_TRUE(p->put("CNT_PF", Value(Num::val(r.cnt), 1)));
            EXPECT_TRUE(p->commit());
        }
        // МО 2 is a fund-holder from 2024.
        dbf::Area* h = book(ws, "LPUHIST", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(h->append());
        EXPECT_TRUE(h->put("NPP", Value(2)));
        EXPECT_TRUE(h->put("NAME_FLD", Value("NOR_PAY")));
        EXPECT_TRUE(h->put("DATE_BEG", Value(Date::ymd(2024, 1, 1))));
        EXPECT_TRUE(h->put("TYPE_FLD", Value("N")));
        EXPECT_TRUE(h->put("VAL_N", Value(Num(2))));
        EXPECT_TRUE(h->commit());
        ws.close_all();
    }
    struct Case {
        Kind kind;
        const char* table;
        const char* column;
        std::string total;
        std::vector<std::string> rows;  // the insurers' lines begin so, in this order
    } cases[] = {
        // 96.10 a head: 1000.5 x 96.10 = 96148.05, 2000 x 96.10 = 192200.00
        {kinds()[3], "По подушевому финансированию", "подушевого", "288348.05",
         {"|АО \"СК Надежда-Мед\"", "|ООО \"СМК Светлоград-Полис\""}},
        // 182.45 a head: 1500 x 182.45 = 273675.00, 120.5 x 182.45 = 21985.225 -> 21985.23
        {{"N0022405", 2, 1, "Л ", 3, "548.90", "ved", 'n', {{5, 1001}}}, "МО-Фондодержатель", "Объем", "295660.23",
         {"|АО \"СК Надежда-Мед\"", "|ООО \"СМК Светлоград-Полис\""}},
        // with the МО's own visit of 548.90, settled within its funds in section II
        {{"N0022405", 2, 1, "Л ", 3, "548.90", "ved", 'n', {{5, 1001}}}, "Раздел III", "Объем", "296209.13", {}},
    };
    for (const auto& c : cases) {
        const std::string text = accept(c.kind);
        auto t = find_table(text, c.table);
        ASSERT_TRUE(t) << c.table << "\n" << text::to_utf8(text);
        std::size_t n = t->captions.size();
        for (std::size_t i = 0; i < t->captions.size(); ++i)
            if (t->captions[i].find(c.column) != std::string::npos) n = i;
        ASSERT_LT(n, t->captions.size()) << text::to_utf8(text);
        EXPECT_EQ(t->totals[n], Num::val(c.total)) << c.table << " " << str(t->totals[n], 15, 2);
        const std::string u = text::to_utf8(text);
        std::size_t at = u.find(text::to_utf8(text::to_cp866(c.table)));
        for (const auto& row : c.rows) {
            at = u.find("\n" + row, at);
            EXPECT_NE(at, std::string::npos) << row << "\n" << u;
        }
    }
}

}  // namespace
}  // namespace tarvel::intake
