// The appointment list of a dispensary examination: each item's number, kind, required parts and the codes
// of its parts, with the comments the МО reads.
#include <gtest/gtest.h>

#include "intake/controls/naz.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

NazBooks books() {
    NazBooks b;
    b.v021 = [](long c, Date) { return c == 27 || c == 76; };
    b.v002 = [](long c, Date) { return c == 97; };
    b.v029 = [](const std::string& c) { return c == "1" || c == "4"; };
    b.v001 = [](const std::string& c) { return c == "A06.09.007"; };
    b.v020 = [](const std::string& c) -> std::optional<std::pair<long, std::string>> {
        if (c == "31") return std::pair<long, std::string>{31, "Реабилитационные"_cp};
        if (c == "12") return std::pair<long, std::string>{12, "Кардиологические   "_cp};
        return std::nullopt;
    };
    b.mo = [](const std::string& c) { return c == "740002" || c == "740005" || c == "740009"; };
    b.mo_at = [](const std::string& c, Date d) { return c != "740009" || d < Date::ymd(2024, 3, 1); };
    return b;
}

std::string u8(const std::string& s) { return text::to_utf8(s); }

TEST(Naz, ItemsAreCheckedPartByPart) {
    const std::string l1 = "назначение № 1 '";
    struct Case {
        const char* naz;
        const char* month;
        long ds_onk;
        std::vector<std::pair<int, std::string>> want;  // code and comment (UTF-8)
    } cases[] = {
        // Kind 3 on a suspected tumour: the missing service is a required part, the date of month 13 its form.
        {"N=1~R=3~IDDOKT=27~V=1~NAPRMO=740005~NAPRD=2024-13-01", "202405", 1,
         {{1210, "при указании в поле NAZ_R в файле формата XML кода вида назначения 3 и при подозрении на ЗНО "
                 "(DS_ONK=1) в поле NAZ_USL необходимо указать код медицинской услуги; " + l1 +
                 "N=1~R=3~IDDOKT=27~V=1~NAPRMO=740005~NAPRD=2024-13-01' (Naz='N=1~R=3~IDDOKT=27~V=1~NAPRMO=740005~"
                 "NAPRD=2024-13-01')"},
          {1210, "поле NAPR_DATE (Дата направлении) в файле формата XML д.б. заполнено в формате ГГГГ-ММ-ДД" + l1 +
                 "N=1~R=3~IDDOKT=27~V=1~NAPRMO=740005~NAPRD=2024-13-01' (Naz='N=1~R=3~IDDOKT=27~V=1~NAPRMO=740005~"
                 "NAPRD=2024-13-01')"}}},
        // Without the doctor's speciality only that one of the required parts is told.
        {"N=1~R=3~V=1~NAPRMO=740005~NAPRD=2024-02-01", "202405", 1,
         {{1210, "в поле NAZ_IDDOKT необходимо указать код специальности мед.работника, выдавшего направление, в "
                 "соответствии с V021; " + l1 + "N=1~R=3~V=1~NAPRMO=740005~NAPRD=2024-02-01' (Naz='N=1~R=3~V=1~"
                 "NAPRMO=740005~NAPRD=2024-02-01')"}}},
        // Numbered 2 as the first item.
        {"N=2~R=1~IDDOKT=27", "202405", 0,
         {{1210, "в поле NAZ_N в файле формата XML неверно указан номер по порядку '2'; " + l1 +
                 "N=2~R=1~IDDOKT=27' (Naz='N=2~R=1~IDDOKT=27')"}}},
        // Out of the template: nothing else of the item is read.
        {"R=1~N=1", "202405", 0,
         {{1210, "не соответствует шаблону \"N=*~R=*\" (" + l1 + "R=1~N=1' (Naz='R=1~N=1'))"}}},
        // Kind 7, and a second item fine.
        {"N=1~R=7~IDDOKT=27_N=2~R=1~IDDOKT=76", "202405", 0,
         {{1210, "в поле NAZ_R в файле формата XML неверно указан вид назначения '7' (д.б. значение от 1 до 6); " +
                 l1 + "N=1~R=7~IDDOKT=27' (Naz='N=1~R=7~IDDOKT=27_N=2~R=1~IDDOKT=76')"}}},
        // A bed profile outside 30..33, an unknown doctor's speciality.
        {"N=1~R=6~IDDOKT=99~PK=12", "202405", 0,
         {{1210, "код специальности врача '99', указанный в поле NAZ_IDDOKT в файле формата XML, не найден или "
                 "является недействующим на дату оказания МП в справочнике V021; " + l1 +
                 "N=1~R=6~IDDOKT=99~PK=12' (Naz='N=1~R=6~IDDOKT=99~PK=12')"},
          {1510, "(NAZ_PK=12 'Кардиологические'); " + l1 + "N=1~R=6~IDDOKT=99~PK=12' (Naz='N=1~R=6~IDDOKT=99~PK=12')"}}},
        // A referral of kind 2 to the МО itself; a referral dated after the rule date; an unknown key.
        {"N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1", "202405", 1,
         {{1511, "(NAPR_DATE=20.05.2024), " + l1 + "N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1' "
                 "(Naz='N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1')"},
          {1512, "(NAZ_R=2, NAPR_MO=740002), " + l1 + "N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1' "
                 "(Naz='N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1')"},
          {1210, l1 + "N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1' "
                 "(Naz='N=1~R=2~IDDOKT=27~NAPRD=2024-05-20~NAPRMO=740002~X=1')"}}},
        // The МО referred to was closed at the referral's date (from 202211 the book is F032).
        {"N=1~R=3~IDDOKT=27~V=4~USL=A06.09.007~NAPRD=2024-04-01~NAPRMO=740009", "202405", 1,
         {{1210, "в поле NAPR_MO (Код МО, куда оформлено направление) в файле формата XML указан код недействующей "
                 "на дату направления МО в соответствии со справочником F032; " + l1 +
                 "N=1~R=3~IDDOKT=27~V=4~USL=A06.09.007~NAPRD=2024-04-01~NAPRMO=740009' "
                 "(Naz='N=1~R=3~IDDOKT=27~V=4~USL=A06.09.007~NAPRD=2024-04-01~NAPRMO=740009')"}}},
        // A service without a suspected tumour; parts of other kinds.
        {"N=1~R=4~IDDOKT=27~PMP=97~V=1~USL=X", "202405", 0,
         {{1210, "поле NAZ_V (Метод диагностического исследования) в файле формата XML заполнятся, если в поле "
                 "NAZ_R проставлен код 3; " + l1 + "N=1~R=4~IDDOKT=27~PMP=97~V=1~USL=X' (Naz='N=1~R=4~IDDOKT=27~"
                 "PMP=97~V=1~USL=X')"},
          {1210, "поле NAZ_USL (Медицинская услуга (код), указанная в направлении) в файле формата XML заполнятся, "
                 "если в поле NAZ_R проставлен код 3; " + l1 + "N=1~R=4~IDDOKT=27~PMP=97~V=1~USL=X' "
                 "(Naz='N=1~R=4~IDDOKT=27~PMP=97~V=1~USL=X')"}}},
        // Before 202204 the doctor's speciality belongs to kinds 1 and 2 only, and an unknown key passes.
        {"N=1~R=5~PMP=97~IDDOKT=27~X=1", "202203", 0,
         {{1210, "поле NAZ_IDDOKT (Специальность мед.работника, выдавш.напр.) в файле формата XML заполнятся, если в "
                 "поле NAZ_R проставлены коды 1 или 2; " + l1 + "N=1~R=5~PMP=97~IDDOKT=27~X=1' "
                 "(Naz='N=1~R=5~PMP=97~IDDOKT=27~X=1')"}}},
        // Before 202203 the further parts are not read; F003 is the book then.
        {"N=1~R=2~IDDOKT=99~NAPRMO=7", "202201", 1,
         {{1210, "при указании в поле NAZ_R в файле формата XML кодов вида назначения 2 или 3 и в случае подозрения "
                 "на ЗНО (DS_ONK=1) в поле NAPR_DATE необходимо указать дату направления; " + l1 +
                 "N=1~R=2~IDDOKT=99~NAPRMO=7' (Naz='N=1~R=2~IDDOKT=99~NAPRMO=7')"}}},
    };
    for (const auto& c : cases) {
        NazRecord rec{text::to_cp866(c.naz), YearMonth::parse(c.month), c.ds_onk, 2, Date::ymd(2024, 5, 15)};
        std::vector<std::string> items;
        std::string s = rec.naz;
        for (std::size_t b = 0;;) {
            std::size_t e = s.find('_', b);
            items.push_back(s.substr(b, e == std::string::npos ? e : e - b));
            if (e == std::string::npos) break;
            b = e + 1;
        }
        const NazResult got = check_naz_items(items, rec, books());
        std::vector<std::pair<int, std::string>> seen;
        for (const auto& e : got.errors) seen.emplace_back(e.code, u8(e.comment));
        EXPECT_EQ(seen, c.want) << c.naz << " " << c.month;
    }
}

TEST(Naz, NumbersAndKindsAreKeptAndDatesRead) {
    NazRecord rec{"N=1~R=3~IDDOKT=27~V=1_N=2~R=1~IDDOKT=27", "202405"_ym, 0, 2, Date::ymd(2024, 5, 15)};
    const NazResult got = check_naz_items({"N=1~R=3~IDDOKT=27~V=1", "N=2~R=1~IDDOKT=27"}, rec, books());
    EXPECT_TRUE(got.errors.empty());
    EXPECT_EQ(got.n_r, (std::vector<std::pair<std::string, std::string>>{{"1", "3"}, {"2", "1"}}));
    EXPECT_EQ(DEFDATEXML("2024-02-29"), Date::ymd(2024, 2, 29));
    for (const char* bad : {"2024-13-01", "2024-02-30", "2024/02/01", "2024-2-01", "24-02-01xx", ""})
        EXPECT_TRUE(DEFDATEXML(bad).empty()) << bad;
}

}  // namespace
}  // namespace tarvel::intake
