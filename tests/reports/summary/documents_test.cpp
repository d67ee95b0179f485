// The groupings of the summary documents on small rows: group rows as text, split groups by kind of МО, the
// grand total, the partner rules of the by-partner documents, the words of a run and its menu of documents.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/summary/documents.hpp"

namespace tarvel::reports::summary {
namespace {

using text::to_cp866;

shell::MGCOLUMN column(int dec, int width = 9) {
    shell::MGCOLUMN c;
    c.width = width, c.decimals = dec, c.show_zero = c.total = c.hide_empty = true;
    return c;
}

// Rows of four numeric cells: 2 a count, 3 to 4 sums.
constexpr int kN = 4;
DocContext context(int year = 2015) {
    DocContext d;
    d.vid = 2, d.year = year, d.n = kN;
    shell::MGCOLUMN name;
    name.width = 20;
    d.cols = {name, column(0), column(2), column(2)};
    return d;
}

struct R {
    std::string name, kind, key, label;
    int partner = 0;
    std::string partner_name;
    int code = 1;
    long count = 0;
};
std::vector<Value> row(const R& r) {
    const std::string kind_label = r.kind == "1" ? "МО-Фондодержатель" : "МО-Исполнитель";
    return {Value(to_cp866(r.name)), Value(Num(r.count)), Value(Num(r.count * 10), 2), Value(Num(), 2),
            Value(std::string()), Value(to_cp866(r.partner_name)), Value(Num(r.partner)), Value(to_cp866(r.label)),
            Value(r.key), Value(Num(r.code)), Value(to_cp866(kind_label)), Value(r.kind),
            Value(Num(), 2), Value(Num(), 2), Value(Num(), 2), Value(Num(), 2)};
}

// The rows as "name|cell2|..." in UTF-8, numbers as "#n" so that counted cells show.
std::vector<std::string> shown(const TableRows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        std::string s = r[0].is_text() ? text::to_utf8(r[0].text()) : "?";
        for (std::size_t i = 1; i < r.size(); ++i)
            s += "|" + (r[i].is_number() ? "#" + text::alltrim(str(r[i].num(), 14, 2)) : text::to_utf8(r[i].text()));
        out.push_back(s);
    }
    return out;
}
// The sum of the numbers of column `c` (from 1): what the totals line prints.
Num totalled(const TableRows& rows, std::size_t c) {
    Num t;
    for (const auto& r : rows)
        if (c <= r.size() && r[c - 1].is_number()) t += r[c - 1].num();
    return t;
}

TEST(SummaryDocuments, ChangenTurnsNumbersIntoTextByTheColumnsDecimals) {
    struct Case {
        Num x;
        int dec;
        const char* want;
    } cases[] = {{Num(5), 0, "5"},           {Num::val("12.5"), 2, "12.50"}, {Num(), 2, "0.00"},
                 {Num(), 0, "0"},            {Num::val("-3.25"), 2, "-3.25"}, {Num::val("7.25"), 1, "7.3"}};
    for (const Case& c : cases) {
        TableRows rows{{Value("a"), Value(c.x, c.dec)}};
        CHANGEN_C(rows, {column(0), column(c.dec)}, 1);
        ASSERT_TRUE(rows[0][1].is_text());
        EXPECT_EQ(rows[0][1].text(), c.want) << c.dec;
    }
    // From a later column on; a text stays; a row outside the list is left alone.
    TableRows rows{{Value("a"), Value(Num(1)), Value(std::string("x")), Value(Num(2))}};
    CHANGEN_C(rows, {column(0), column(0), column(0), column(0)}, 1, 4);
    CHANGEN_C(rows, {column(0), column(0), column(0), column(0)}, 2);
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"a|#1.00|x|2"}));
}

// A key with a fund-holder's row of 10 and an executor's of 5: the label, the two parts as text and the
// total of the МО as the one counted row; a grouping by key counts each row once.
TEST(SummaryDocuments, SplitGroupByKindCountsOnlyItsTotal) {
    const DocContext d = context(2015);
    const TableRows rows{row({"МО 1", "1", "53_1", "СМО А", 53, "СМО А", 1, 10}),
                         row({"МО 1", "2", "53_1", "СМО А", 53, "СМО А", 1, 5}),
                         row({"МО 2", "2", "57_1", "СМО Б", 57, "СМО Б", 2, 7})};
    const TableRows doc611 = FILLPRNSMO(d, 611, rows);
    EXPECT_EQ(shown(doc611), (std::vector<std::string>{
                                 "СМО А|||",
                                 " -МО-Фондодержатель|10|100.00|0.00",
                                 " -МО-Исполнитель|5|50.00|0.00",
                                 " -Итого по Мед.орг.|#15.00|#150.00|#0.00",
                                 "|||",
                                 "СМО Б|#7.00|#70.00|#0.00",
                             }));
    for (int doc : {611, 612, 614}) EXPECT_EQ(totalled(FILLPRNSMO(d, doc, rows), 2), Num(22)) << doc;
    // The sub-rows of 612 are the МО of the key; those of the split parts are text.
    const auto doc612 = shown(FILLPRNSMO(d, 612, rows));
    EXPECT_EQ(doc612[3], "-МО 1|10|100.00|0.00");
    EXPECT_EQ(doc612[8], "Итого по Мед.орг.|15|150.00|0.00");
    EXPECT_EQ(doc612[9], "-МО 1|#15.00|#150.00|#0.00");
    EXPECT_EQ(doc612[12], std::string(20, '-') + "|||");
    // Before 2013 a group with a fund-holder's row alone is split too.
    const TableRows alone{row({"МО 1", "1", "53_1", "СМО А", 53, "СМО А", 1, 10})};
    EXPECT_EQ(shown(FILLPRNSMO(context(2012), 611, alone)).size(), 3u);
    EXPECT_EQ(shown(FILLPRNSMO(context(2013), 611, alone)).size(), 1u);
}

// By territories, a split group brings the grand total "Всего по области", all text; the totals line keeps
// the detail rows' sum. By МО without a split group, the document by МО has no grand total.
TEST(SummaryDocuments, GrandTotalOfTheGroupsByCodeIsText) {
    const DocContext d = context(2015);
    const TableRows rows{row({"Район 1", "1", "53_1", "СМО А", 53, "СМО А", 1, 10}),
                         row({"Район 1", "2", "53_1", "СМО А", 53, "СМО А", 1, 5}),
                         row({"Район 2", "2", "57_1", "СМО Б", 57, "СМО Б", 2, 7})};
    for (int doc : {622, 623, 632, 633}) {
        const TableRows out = FILLPRNLPU(d, doc, rows, true, false);
        EXPECT_EQ(totalled(out, 2), Num(22)) << doc;
        const auto s = shown(out);
        auto at = std::find_if(s.begin(), s.end(), [](const std::string& x) { return x.rfind("Всего по области", 0) == 0; });
        ASSERT_NE(at, s.end()) << doc;
        bool whole = false;
        for (auto i = at; i != s.end(); ++i) {
            EXPECT_EQ(i->find('#'), std::string::npos) << doc << " " << *i;
            whole = whole || i->find("|22|") != std::string::npos;
        }
        EXPECT_TRUE(whole) << doc;
    }
    const TableRows plain{row({"МО 1", "2", "53_1", "СМО А", 53, "СМО А", 1, 10}),
                          row({"МО 2", "2", "57_1", "СМО Б", 57, "СМО Б", 2, 7})};
    EXPECT_EQ(shown(FILLPRNLPU(d, 622, plain, false, false)),
              (std::vector<std::string>{"МО 1|#10.00|#100.00|#0.00", "|||", "МО 2|#7.00|#70.00|#0.00"}));
    const auto s632 = shown(FILLPRNLPU(d, 632, plain, false, false));
    EXPECT_EQ(s632.back(), "-СМО Б|7|70.00|0.00");
    EXPECT_EQ(s632[s632.size() - 3], "Всего по территории|17|170.00|0.00");
}

// The by-partner groupings: a key whose only partner is its own insurer has no partner line, one with
// another insurer is blanked over it, one with two partners is text; a single insurer of an МО stands
// alone without "-По СМП".
TEST(SummaryDocuments, PartnerRowsUnderKeysAndInsurers) {
    const DocContext d = context(2015);
    const TableRows one{row({"МО 1", "2", "53_1", "СМО А", 53, "СМО А", 1, 10}),
                        row({"МО 1", "2", "57_1", "СМО Б", 53, "СМО А", 1, 4}),
                        row({"МО 1", "2", "-1", "Незастрахованные", 0, "ТФОМС", 1, 2}),
                        row({"МО 1", "2", "-1", "Незастрахованные", 53, "СМО А", 1, 3})};
    EXPECT_EQ(shown(FILL633(d, one, 0, 1, 4)), (std::vector<std::string>{
                                                   "МО 1|19|190.00|0.00",
                                                   "-СМО А|#10.00|#100.00|#0.00",
                                                   "-СМО Б|||",
                                                   " СМО А|#4.00|#40.00|#0.00",
                                                   "-Незастрахованные|5|50.00|0.00",
                                                   " ТФОМС|#2.00|#20.00|#0.00",
                                                   " СМО А|#3.00|#30.00|#0.00",
                                               }));
    EXPECT_EQ(shown(FILL623(d, one, 0, 1, 4)), (std::vector<std::string>{
                                                   "МО 1|19|190.00|0.00",
                                                   "-СМО А|#17.00|#170.00|#0.00",
                                                   "-ТФОМС|#2.00|#20.00|#0.00",
                                               }));
    const TableRows two{row({"МО 1", "2", "53_1", "СМО А", 53, "СМО А", 1, 10}),
                        row({"МО 1", "2", "57_1", "СМО Б", 57, "СМО Б", 1, 4})};
    EXPECT_EQ(shown(FILL623(d, two, 0, 1, 2)), (std::vector<std::string>{
                                                   "МО 1|14|140.00|0.00",
                                                   "-По СМП             |14|140.00|0.00",
                                                   " СМО А|#10.00|#100.00|#0.00",
                                                   " СМО Б|#4.00|#40.00|#0.00",
                                               }));
    // One source row: the group row is blanked.
    EXPECT_EQ(shown(FILL623(d, two, 0, 2, 2))[0], "МО 1|||");
}

// Kind 4's columns 7 and 9 count calls: the per-capita rates reach only its rate columns 3 and 5.
TEST(SummaryDocuments, RatesGoOnlyIntoAKindsRateColumns) {
    for (int vid : {1, 4}) {
        DocContext d = context(2015);
        d.vid = vid, d.n = 9;
        d.cols.resize(10, column(2));
        std::vector<Value> r{Value("a")};
        for (int c = 2; c <= 9; ++c) r.emplace_back(Num(c), 2);
        for (const char* s : {"", "", "", "", "", "", "", ""}) r.emplace_back(std::string(s));  // n+1 .. n+8
        r[16] = Value("1");
        for (int j = 0; j < 4; ++j) r.emplace_back(Num(100 + j), 2);
        const TableRows out = FILL611(d, {r}, 0, 1, 1);
        EXPECT_EQ(out[0][2].num(), Num(100)) << vid;
        EXPECT_EQ(out[0][4].num(), Num(101)) << vid;
        EXPECT_EQ(out[0][6].num(), vid == 4 ? Num(7) : Num(102)) << vid;
        EXPECT_EQ(out[0][8].num(), vid == 4 ? Num(9) : Num(103)) << vid;
    }
}

// Earlier months' care by date of care: per key the months beneath (a key of one month blanked over it), and
// one row per month.
TEST(SummaryDocuments, CareByMonthOfCare) {
    const DocContext d = context(2011);
    auto dated = [](const R& r, int month) {
        std::vector<Value> x = row(r);
        x[kN + 2] = Value(Date::ymd(2011, month, 1));
        return x;
    };
    const TableRows rows{dated({"МО 1", "2", "53_1", "СМО А", 53, "", 1, 2}, 1),
                         dated({"МО 1", "2", "53_1", "СМО А", 53, "", 1, 3}, 2),
                         dated({"МО 1", "2", "57_1", "СМО Б", 57, "", 1, 4}, 2)};
    EXPECT_EQ(shown(FILLID614(d, rows)), (std::vector<std::string>{
                                             "-СМО А|5|50.00|0.00",
                                             "|||",
                                             " Январь, 2011г|#2.00|#20.00|#0.00",
                                             " Февраль, 2011г|#3.00|#30.00|#0.00",
                                             "|||",
                                             "-СМО Б|||",
                                             "|||",
                                             " Февраль, 2011г|#4.00|#40.00|#0.00",
                                             "|||",
                                         }));
    EXPECT_EQ(shown(FILLID622(d, rows)), (std::vector<std::string>{"-Январь, 2011г|#2.00|#20.00|#0.00",
                                                                  "-Февраль, 2011г|#7.00|#70.00|#0.00"}));
}

TEST(SummaryDocuments, WordsOfARun) {
    struct Case {
        RowKind kind;
        int vidfin, vidatt, year, index;
        const char* want;
    } cases[] = {
        {RowKind::Mo, 1, 1, 2015, 5, "догов.СМО, мес.лечения "},
        {RowKind::Territories, 1, 4, 2012, 6, "территорий, догов.СМО,, МО-ФД"},
        {RowKind::Territories, 1, 4, 2013, 6, "территорий, догов.СМО"},
        {RowKind::Mo, 2, 2, 2015, 2, "МО, МО-И для МО-ФД"},
        {RowKind::OneMo, 1, 4, 2011, 3, "МО, МО-ФД"},
        {RowKind::Territories, 3, 1, 2015, 4, "территорий, догов.СМО"},
        {RowKind::OneMo, 2, 1, 2015, 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::to_utf8(summary_word(c.kind, c.vidfin, c.vidatt, c.year, c.index)), c.want);
}

std::vector<SummaryRow> summary_rows(const TableRows& rows) {
    std::vector<SummaryRow> out;
    for (const auto& r : rows) {
        SummaryRow s;
        s.name = r[0].text();
        s.cells.assign(kN + 1, Num());
        for (int c = 2; c <= kN; ++c) s.cells[static_cast<std::size_t>(c)] = r[static_cast<std::size_t>(c - 1)].num();
        s.tail.assign(r.begin() + kN, r.end());
        out.push_back(std::move(s));
    }
    return out;
}

// The documents of a run by insurer over two МО, and of a run by МО with the attachment (two documents
// worded for МО even over territories); every document counts the same total.
TEST(SummaryDocuments, MenuOfDocumentsAndOneTotal) {
    const TableRows rows{row({"МО 1", "1", "53_1", "СМО А", 53, "СМО А", 1, 10}),
                         row({"МО 1", "2", "53_1", "СМО А", 53, "СМО А", 1, 5}),
                         row({"МО 1", "2", "-1", "Незастрахованные", 0, "ТФОМС", 1, 1}),
                         row({"МО 2", "2", "57_1", "СМО Б", 57, "СМО Б", 2, 7})};
    Report6 r;
    r.vid = 2, r.year = 2015, r.n = kN, r.title = "T";
    r.set.columns = context().cols;
    auto run = [&](int vidfin, int vidatt, bool lter) {
        r.vidfin = vidfin, r.vidatt = vidatt, r.lter = lter;
        std::vector<std::string> got;
        for (const Document6& d : summary_documents(summary_rows(rows), {}, {}, r)) {
            got.push_back(text::to_utf8(d.title) + " " + d.file.substr(d.file.rfind('/') + 1));
            EXPECT_EQ(totalled(d.rows, 2), Num(23)) << got.back();
            EXPECT_EQ(text::to_utf8(d.cols[0].caption), "Наименование " + text::to_utf8(d.title).substr(44));
        }
        return got;
    };
    EXPECT_EQ(run(1, 1, false), (std::vector<std::string>{
                                    "Сводный отчет в разрезе догов.СМО SVOD1.TXT",
                                    "Сводный отчет в разрезе догов.СМО, МО SVOD2.TXT",
                                    "Сводный отчет в разрезе МО SVOD3.TXT",
                                    "Сводный отчет в разрезе догов.СМО, СМП SVOD4.TXT",
                                    "Сводный отчет в разрезе МО, догов.СМО SVOD6.TXT",
                                }));
    EXPECT_EQ(run(2, 2, true), (std::vector<std::string>{"Сводный отчет в разрезе МО SVOD1.TXT",
                                                         "Сводный отчет в разрезе МО, МО-И для МО-ФД SVOD2.TXT"}));
    EXPECT_EQ(run(3, 1, true).size(), 4u);
    EXPECT_EQ(run(2, 1, false).size(), 3u);
}

}  // namespace
}  // namespace tarvel::reports::summary
