// The harness of the tests that run "Итоги за период" (report mode 4) on the report installation: the totals'
// builders installed for the test and the earlier builder put back after it, the questions every run of the
// totals may ask answered "no", and the dialog's values of a plain run.
#pragma once

#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/totals/svod4.hpp"

namespace tarvel::reports::testing {

class TotalsTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        previous_ = report_mode(4)->build;
        totals::install();
        answers_["Запрос|Показывать суммы без коэффициентов индексации в стационарах всех типов?"] = 2;
        answers_["Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 2;
        answers_["Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?"] = 2;
    }
    void TearDown() override {
        report_mode(4)->build = previous_;
        ReportTest::TearDown();
    }
    // The months `beg` to `end` of the document kind `vid`, every financing, insurer and population.
    static ReportValues values(int vid, int beg, int end) {
        ReportValues v;
        v.beg = beg, v.end = end, v.kvart = 0, v.typ = 0, v.vid = vid, v.vidoth = 3, v.vidfin = 3, v.vidpop = 3;
        v.feld = 2, v.vidmz = 2, v.vidmo = 0, v.vidpf = 2, v.vidstac = 0, v.vidtar = 1, v.vidatt = 1, v.profil = 0;
        return v;
    }
    Builder previous_;
};

}  // namespace tarvel::reports::testing
