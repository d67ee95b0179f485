// Period totals: row labels, age labels and the profile-group label rewriting.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/labels.hpp"

namespace tarvel::reports::totals {
namespace {

// The code under test takes CP866 text, where a character is one byte, so the widths below count
// characters. Literals here must pass through this helper first.
std::string c(const char* utf8) { return text::to_cp866(utf8); }

// Base line that the cases alter. doc_typed 1 reads as "дет", and no prof_name is set, so asking
// for the profile name falls back to the doctor's name behind an asterisk.
LabelLine surgeon() {
    LabelLine l;
    l.place = 5;
    l.purpose = c("К ");
    l.doc_name = c("Хирургия");
    l.doc_typed = 1;
    l.pr = 100;
    l.long_r_label = c("до 3 суток");
    l.kpg_sluch = 12;
    l.ksg_sluch = 345;
    return l;
}

// The profile-group lookup as the book gives it in form 1: numbers in front, then the name.
std::string book(const std::string&, long kpg, long ksg) {
    // A zero group still fills its six columns with blanks, so the name starts in the same place:
    // 12 and 345 give " 12.   345 Группа", while 12 and 0 give " 12.", seven blanks and the name.
    return str_num(kpg, 3) + "." + (ksg ? str_num(ksg, 6) : std::string(6, ' ')) + " " + c("Группа");
}

TEST(TotalsLabels, DoctorAndProfileLabels) {
    struct Case {
        const char* what;
        void (*set)(LabelLine&);
        LabelOptions o;
        const char* label;
    };
    // The first option picks the source of the label and the flags after it allow suffixes. Group
    // numbers come from kpg_sluch and ksg_sluch, 12 and 345, but a dialysis service (detail 3)
    // uses kpg and ksg: 99 and 1 print as " 99.     1", while kpg 5 without a ksg prints 0.
    const Case cases[] = {
        {"doctor", [](LabelLine&) {}, {}, "Хирургия"},
        {"children's reanimation with the stay", [](LabelLine& l) { l.type_r = 1, l.long_r = 2; }, {0, false, true},
         "Хирургия (дет.реан,до 3 суток)"},
        {"stay only", [](LabelLine& l) { l.long_r = 2; }, {0, false, true}, "Хирургия (до 3 суток)"},
        {"mixed reanimation without the stay", [](LabelLine& l) { l.type_r = 2, l.long_r = 2; }, {},
         "Хирургия (взр+дет.реан)"},
        {"short stay", [](LabelLine& l) { l.pr = 50, l.prizn_zs = 1; }, {0, true}, "Хирургия  (ЗС)"},
        {"first stage of in-depth dispensarisation",
         [](LabelLine& l) { l.disp_typ = 9, l.disp_level = 1, l.detail = 1; }, {}, "Хирургия (с доп.исслед.)"},
        {"profile missing", [](LabelLine&) {}, {1}, "*Хирургия(дет)"},
        {"profile found", [](LabelLine& l) { l.prof_name = c("хирургии"); }, {1}, "хирургии"},
        {"V002 missing", [](LabelLine& l) { l.doc_typed = 0; }, {2}, "*Хирургия(взр)"},
        {"tariff without percent", [](LabelLine& l) { l.type_r = 1; }, {3}, "Хирургия (дет.реан)"},
        {"profile group", [](LabelLine&) {}, {4}, " 12.       Группа"},
        {"profile group and group", [](LabelLine&) {}, {5}, " 12.   345 Группа"},
        {"single-kind doctor labelled by name", [](LabelLine& l) { l.doc_funicum = 1; }, {5}, "Хирургия"},
        {"doctor keeps its name", [](LabelLine& l) { l.doc_param_ex = "{KPG=0}"; }, {5}, " 12.   345 Хирургия"},
        {"high-tech line", [](LabelLine& l) { l.hmp_id = 7; }, {5}, " 12.   345 ВМП"},
        {"over-base line", [](LabelLine& l) { l.over_base = 9; }, {4}, " 12.       МП сверх БП ОМС"},
        {"dialysis service under a group", [](LabelLine& l) { l.detail = 3, l.kpg = 5; }, {5},
         "  0.       Диализ при оказании МП по КСГ"},
        {"dialysis service with its own group", [](LabelLine& l) { l.detail = 3, l.kpg = 99, l.ksg = 1; }, {5},
         " 99.     1 Группа (при оказании МП по КСГ)"},
        {"dialysis in the bed payment",
         [](LabelLine& l) { l.spec1_t = 1, l.detail = 3, l.spec1_name = c("Нефрология"); }, {0, false, false, true},
         "Нефрология (с диализом)"},
        {"dialysis in a high-tech stay", [](LabelLine& l) { l.spec1_t = 1, l.hmp_id = 3; }, {0, false, false, true},
         "Хирургия (с диализом при оказании ВМП)"},
        {"no dialysis suffix in the polyclinic", [](LabelLine& l) { l.spec1_t = 1, l.place = 1; },
         {0, false, false, true}, "Хирургия"},
    };
    for (const auto& k : cases) {
        // A setter changes just the fields its case needs, so the line is rebuilt for each case;
        // otherwise an earlier hmp_id would leak into later labels.
        LabelLine l = surgeon();
        k.set(l);
        EXPECT_EQ(text::to_utf8(FDOCNAME(l, k.o, book)), k.label) << k.what;
    }
}

TEST(TotalsLabels, AgeLabels) {
    LabelLine l = surgeon();
    EXPECT_EQ(FTYPED(l, 0, false), c("дет"));
    EXPECT_EQ(FTYPED(l, 2, false), std::nullopt);
    // Doctor and profile now have different ages, so the next two results show which was read:
    // choice 1 the profile, choice 3 the doctor.
    l.prof_typed = 0;
    EXPECT_EQ(FTYPED(l, 1, false), c("взр"));
    EXPECT_EQ(FTYPED(l, 3, false), c("дет"));
    EXPECT_EQ(FTYPED(l, 5, false), c("взр"));  // a profile-group row has no age of its own
    l.doc_funicum = 3;
    EXPECT_EQ(FTYPED(l, 5, false), c("дет"));  // labelled by the doctor, typed by the doctor
}

TEST(TotalsLabels, ProfileGroupLabelsKeepEveryDigit) {
    // The last row has a one-digit group and the one before it a doctor's label: no label is cut.
    std::vector<LabelRow> rows{{c("112.       Кардиология")}, {c(" 12.       Хирургия")}, {c("Терапия")},
                               {c("  3.       Неврология")}};
    // Labels are rewritten in place. Choice 4 drops the seven blanks left by the unused group
    // number but keeps the padding before the profile group, so " 12." and "  3." stay aligned; a
    // label without a number is left alone.
    PNAMEKPG(rows, 4, 30);
    EXPECT_EQ(text::to_utf8(rows[0].label), "112.Кардиология");
    EXPECT_EQ(text::to_utf8(rows[1].label), " 12.Хирургия");
    EXPECT_EQ(text::to_utf8(rows[2].label), "Терапия");
    EXPECT_EQ(text::to_utf8(rows[3].label), "  3.Неврология");
    for (const auto& r : rows) EXPECT_FALSE(r.as_text);

    std::vector<LabelRow> groups{{c(" 12.       Хирургия")}, {c(" 12.   345 Аппендэктомия")}};
    // Under choice 5 a row without a group is centred in dashes: "12.Хирургия" has 11 characters,
    // and the 5 spare ones of 16 go 2 left and 3 right. A group row loses its profile-group number
    // and keeps its 17 characters although the width is 16.
    PNAMEKPG(groups, 5, 16);
    EXPECT_EQ(text::to_utf8(groups[0].label), "--12.Хирургия---");
    EXPECT_FALSE(groups[0].as_text);
    EXPECT_EQ(text::to_utf8(groups[1].label), "345.Аппендэктомия");
    EXPECT_TRUE(groups[1].as_text);  // a group row stands below its profile group and is not totalled
}

}  // namespace
}  // namespace tarvel::reports::totals
