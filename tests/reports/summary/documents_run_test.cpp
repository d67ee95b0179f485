// The summary report's documents on the report installation: the menu of a run by insurer over two МО, no
// file left after Esc, every document of a run with one totals line, and the documents of a polyclinic, a
// hospital and a paraclinic run by territories against their goldens.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/keys.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/summary/svod6.hpp"
#include "shell/folders.hpp"

namespace tarvel::reports::summary {
namespace {

class SummaryDocumentsRun : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        install_summary();
    }
    static ReportValues values(int vid, int vidfin, int beg, int end) {
        ReportValues v;
        v.beg = beg, v.end = end, v.kvart = 0, v.typ = 0, v.vid = vid, v.vidoth = 3, v.vidfin = vidfin, v.vidpop = 3;
        v.vidmz = 0, v.vidmo = 0, v.vidpf = 0, v.vidstac = 0, v.vidtar = 1, v.vidatt = 1;
        return v;
    }
    // Runs mode 6 on the register row `npp` and views the documents 1 .. `docs` of its menu in turn.
    void run_on(long npp, const ReportValues& v, int docs) {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
        for (int i = 0; i < docs; ++i) {
            if (i > 0) hl_->feed(term::K_DOWN);
            hl_->feed(term::K_ENTER);
        }
        std::vector<std::string> text;
        MAKEDOC(6, v, text);
    }
    // The figures of the totals line of a document.
    static std::vector<std::string> totals(const std::string& doc) {
        std::istringstream in(doc);
        const std::string mark = "ИТОГО :";
        for (std::string line; std::getline(in, line);)
            if (auto at = line.find(mark); at != std::string::npos) {
                std::istringstream figures(line.substr(at + mark.size()));
                std::vector<std::string> out;
                for (std::string f; figures >> f;) out.push_back(f);
                return out;
            }
        return {};
    }
    // Files of the temporary folder a run leaves: the documents and the generator's row tables.
    static std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const auto& e : testing::fs::recursive_directory_iterator(shell::folders().tmp)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("SVOD", 0) == 0 || (name.rfind("T", 0) == 0 && e.path().extension() == ".DBF"))
                out.push_back(name);
        }
        return out;
    }
    void expect_one_total() {
        ASSERT_FALSE(viewed_.empty());
        const auto first = totals(viewed_[0].text);
        EXPECT_FALSE(first.empty()) << viewed_[0].text;
        for (const auto& d : viewed_) {
            EXPECT_EQ(d.doc, 6);
            if (d.file.ends_with(".ILL")) continue;
            EXPECT_EQ(totals(d.text), first) << d.title;
        }
    }
    void expect_goldens(const std::string& name) {
        for (std::size_t i = 0; i < viewed_.size(); ++i) {
            const std::string file = viewed_[i].file.substr(viewed_[i].file.find_last_of("/\\") + 1);
            expect_golden(viewed_[i].title + "\n" + viewed_[i].text, "summary6_" + name + "_" + file + ".txt");
        }
    }
    testing::KeepModes keep_{6};
};

// By insurer over the two МО of a territory: the documents by key, key and МО, МО, key and partner, МО and
// key; after Esc no file of the run is left.
TEST_F(SummaryDocumentsRun, PolyclinicByInsurerOverTwoMo) {
    answers_["Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"] = 1;
    in_year("2015", [&] { run_on(910, values(1, 1, 3, 4), 5); });
    std::vector<std::string> titles;
    for (const auto& d : viewed_) titles.push_back(d.title + " " + d.file.substr(d.file.find_last_of("/\\") + 1));
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Сводный отчет в разрезе догов.СМО SVOD1.TXT",
                          "Сводный отчет в разрезе догов.СМО, МО SVOD2.TXT",
                          "Сводный отчет в разрезе МО SVOD3.TXT",
                          "Сводный отчет в разрезе догов.СМО, СМП SVOD4.TXT",
                          "Сводный отчет в разрезе МО, догов.СМО SVOD6.TXT",
                      }));
    expect_one_total();
    expect_goldens("polyclinic");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SummaryDocumentsRun, HospitalByMo) {
    in_year("2015", [&] { run_on(910, values(2, 3, 3, 4), 5); });
    EXPECT_EQ(viewed_.size(), 5u);
    expect_one_total();
    expect_goldens("hospital");
}

// Paraclinic services by territories: the documents by territory, then by the patients' settlements.
TEST_F(SummaryDocumentsRun, ParaclinicByTerritories) {
    in_year("2013", [&] {
        auto v = values(3, 3, 5, 5);
        v.typ = 1, v.vidpar = 17, v.vidlpu = 2;
        run_on(900, v, 9);
    });
    EXPECT_FALSE(viewed_.empty());
    expect_one_total();
    expect_goldens("paraclinic");
}

// Out-of-region stays by the patients' settlements. With the region only, a patient of another region and
// one without address are dropped; afterwards `VED` is the year's table again.
TEST_F(SummaryDocumentsRun, OutOfRegionBySettlements) {
    std::map<int, std::vector<std::string>> total;
    std::string ved_file;
    in_year("2015", [&] {
        for (int vidreg : {0, 1}) {
            auto v = values(2, 3, 3, 3);
            v.vidext = 1, v.vidreg = vidreg, v.vidrazr = 2;
            run_on(910, v, 2);
            total[vidreg] = totals(viewed_.back().text);
            if (vidreg == 1) expect_goldens("ext_settlements");
            viewed_.clear();
        }
        for (int vidrazr : {1, 3}) {
            auto v = values(2, 3, 3, 3);
            v.vidext = 1, v.vidrazr = vidrazr;
            run_on(910, v, 2);
            EXPECT_EQ(viewed_.size(), 2u) << vidrazr;
            expect_one_total();
            expect_goldens("ext_" + std::to_string(vidrazr));
            viewed_.clear();
        }
        ved_file = dbf::ws().area("VED")->file();
    });
    // Visits, days, sums: all five stays, then the three of the region with an address.
    ASSERT_FALSE(total[0].empty());
    ASSERT_FALSE(total[1].empty());
    EXPECT_EQ(total[0][0], "5");
    EXPECT_EQ(total[1][0], "3");
    EXPECT_NE(std::find(total[1].begin(), total[1].end(), "9050.00"), total[1].end());
    EXPECT_NE(ved_file.find("ved2015"), std::string::npos) << ved_file;
}

}  // namespace
}  // namespace tarvel::reports::summary
