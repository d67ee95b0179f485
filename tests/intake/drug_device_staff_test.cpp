// The drug therapy, implanted device and medical staff fragments of a record, the body weight and the social
// category: one table of cases per control over small classifier books.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/drug_device_staff.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Case;
using testing::Fields;
using testing::run_cases;

// Base record and small classifier books shared by the control tables below. A case names only the
// fields in which it departs from plain, so a change to plain or to a book moves the expected
// findings of many cases at once.
struct Fragments : testing::ControlCases {
    void SetUp() override {
        // The environment comes first because the books below are created in it.
        IntakeEnv::SetUp();
        // An adult with COVID-19 on a round-the-clock bed of an "H" file, 1 to 15 March 2024.
        plain = {{"COD_LPU", "1"},         {"PLACE", "5"},           {"PURPOSE", "К "},
                 {"USL_OK", "1"},          {"COD_SPEC", "2001"},     {"SEX", "1"},
                 {"DATE", "12.03.1968"},   {"DATE_POST", "01.03.2024"}, {"DATE_BEG", "01.03.2024"},
                 {"DATE_END", "15.03.2024"}, {"VISIT_DATE", "05.03.2024"}, {"COD_MKB", "U07.1"},
                 {"CRIT_EX", "stt3"},      {"XFILE", "HM010001T01_2403"}, {"DETAIL", "0"}};
        // One pair of validity fields serves both N020 and V021. An empty end date in a row means
        // that the code is still in force.
        const dbf::FieldInfo beg{"DATEBEG", 'D', 8, 0}, end{"DATEEND", 'D', 8, 0};
        // The start date follows the code in the key, so several periods of one code would sort by
        // their beginning. For the case of March 2024, 002140 is in force, while 000001 ended in
        // 2020 and gives 1810.
        table("N020", {{"ID_LEKP", 'C', 6, 0}, beg, end}, "ID_LEKP+DTOS(DATEBEG)",
              {"ID_LEKP;DATEBEG;DATEEND", "000001;01.01.2018;31.12.2020", "002140;01.01.2021;"});
        // Group 1 requires the drug and its doses, group 3 does not. Any other group digit, such
        // as the 9 of gr9, is absent on purpose, so that only the scheme itself is reported.
        table("V031", {{"IDDRGR", 'N', 2, 0}, {"MANINDMNN", 'N', 1, 0}}, "STR(IDDRGR,2)",
              {"IDDRGR;MANINDMNN", "1;1", "3;0"});
        // Schemes gr9 and xx1 are left out to give 1809. The digit of a scheme is looked up in
        // V031 separately, which is why xx1 can fail here and still bring the demands of group 1.
        table("V032", {{"SCODE", 'C', 5, 0}}, "SCODE", {"SCODE", "gr1", "gr3"});
        table("UNITS", {{"CODE", 'C', 3, 0}}, "CODE", {"CODE", "111"});
        // Way 2 has the parent 1, and way 1 has none. Both are found in the book, so way 1 tests
        // the parent rule of 202402 rather than a missing code.
        table("PVLP", {{"CODE", 'C', 3, 0}, {"PARENT", 'N', 3, 0}}, "CODE", {"CODE;PARENT", "1;0", "2;1"});
        // Parameters 1 and 3 mark a service as an implantation, 2 does not. One service of each
        // kind lets the device cases tell a service that is merely in the book from one that needs
        // a device.
        table("V036", {{"S_CODE", 'C', 16, 0}, {"PARAMETER", 'N', 1, 0}}, "S_CODE",
              {"S_CODE;PARAMETER", "A16.10.014;1", "A16.12.028;3", "A16.03.022;2"});
        // Code 100001 is in the book but not current, which passes in 202209 and is refused in
        // 202210. The five-digit 12345 of the device cases is not in the book at all.
        table("GMDN", {{"CODE", 'N', 6, 0}, {"ACTUAL", 'N', 1, 0}}, "STR(CODE,6)",
              {"CODE;ACTUAL", "123456;1", "100001;0"});
        // The key holds the speciality right-aligned in three characters, the same form as the \"
        // 49\" in the expected age findings. Speciality 3 ended on 31.12.2022, so a record of 2024
        // gets 1718 for it, just as for the absent 999.
        table("V021", {{"IDSPEC", 'N', 4, 0}, beg, end}, "STR(IDSPEC,3)+DTOS(DATEBEG)",
              {"IDSPEC;DATEBEG;DATEEND", "2;01.01.2021;", "3;01.01.2021;31.12.2022", "11;01.01.2021;",
               "25;01.01.2021;", "49;01.01.2021;", "76;01.01.2021;"});
        // The record's specialty 2001 is an adult one, 2002 a children's one.
        table("DOC", {{"NPP", 'N', 4, 0}, {"TYPED", 'N', 1, 0}}, "STR(NPP,4)", {"NPP;TYPED", "2001;0", "2002;1"});
    }
};

// ---- drug therapy

std::string dose(const std::string& inner) { return "<LEK_DOSE>" + inner + "</LEK_DOSE>"; }
// A dose without findings in the periods tested: the unit is in UNITS, way 2 has a parent and the
// count is not zero. It is the default, so that item cases report nothing about doses.
const std::string kDose = dose("<ED_IZM>111</ED_IZM><DOSE_INJ>200</DOSE_INJ><METHOD_INJ>2</METHOD_INJ><COL_INJ>1</COL_INJ>");
// The tags added here are cut off again by label, which drops 8 characters in front and 17 in all
// (8 for the opening tag, 9 for the closing one). Other tags here would need other numbers there.
std::string drug(const std::string& inner) { return "<LEK_PR>" + inner + "</LEK_PR>"; }
std::string drug(const std::string& date, const std::string& scheme, const std::string& regnum,
                 const std::string& doses = kDose) {
    // Findings quote the item as it was received, so the order of the elements matters: the
    // expected 1815 text in DoseItems spells out this same sequence by hand.
    return drug("<DATA_INJ>" + date + "</DATA_INJ><CODE_SH>" + scheme + "</CODE_SH><REGNUM>" + regnum +
                "</REGNUM>" + doses);
}
// The same wrapping serves a whole field, as in 1813, and a single item without its tags, as in
// 1807 or 1811.
std::string quoted(const std::string& text) { return "(Lek_Pr=\"" + text + "\")"; }
// The label of an item: the item between its tags.
std::string label(const std::string& drug) { return quoted(drug.substr(8, drug.size() - 17)); }

// Each item is made to break one rule where possible, so that an expected list shows which checks
// go on after a finding and which are silenced by it.
TEST_F(Fragments, DrugTherapyItems) {
    // 5 March lies within the stay of 1 to 15 March, and both the scheme and the drug are in their
    // books.
    const std::string good = drug("2024-03-05", "gr1", "002140");
    // Both dates give 1806 but with different texts: 20 March is a real date after the end of the
    // case and gets the explanation of the range, while 30 February is no date and gets only its
    // value.
    const std::string late = drug("2024-03-20", "gr1", "002140"), feb30 = drug("2024-02-30", "gr1", "002140");
    // The digit of gr1 leads to group 1 in V031, whose flag is 1, so the missing REGNUM and the
    // missing doses are reported separately as 1811 and 1812.
    const std::string named = drug("<DATA_INJ>2024-03-05</DATA_INJ><CODE_SH>gr1</CODE_SH>");
    const std::string unnamed = drug("<DATA_INJ>2024-03-05</DATA_INJ><CODE_SH>gr3</CODE_SH>");
    const std::string unknown = drug("<DATA_INJ>2024-03-05</DATA_INJ><CODE_SH>gr9</CODE_SH>");
    // The scheme fails in V032 with 1809, but its digit 1 still finds group 1, so 1811 and 1812
    // follow as well.
    const std::string stray = drug("<DATA_INJ>2024-03-05</DATA_INJ><CODE_SH>xx1</CODE_SH>");
    // The second item overruns the book fields: grp123 has six characters against five, 0021400
    // has seven against six. The first six characters of the latter are the valid 002140, so a
    // lookup that cut the code to the field width would wrongly accept it.
    const std::string ended = drug("2024-03-05", "gr1", "000001"), longer = drug("2024-03-05", "grp123", "0021400");
    const std::string open = "<LEK_PR><DATA_INJ>2024-03-05</DATA_INJ>";
    // The date rule differs between the two kinds of case. On the bed the date must fall within 1
    // to 15 March; on the visit it is compared with the admission, so 5 March is too early for
    // DATE_POST 06.03.2024. The last cases fix the reading of continuation fields: LEK_PR7 is read
    // in 202203, while a bad item in LEK_PR3 goes unnoticed in 202202.
    run_cases(*this, PCHHLEK_PR, {
        {"a good item", 2, "202403", {{"LEK_PR", good}}, {}},
        {"unbalanced", 2, "202403", {{"LEK_PR", open}}, {"1813 " + quoted(open)}},
        {"an empty item", 2, "202403", {{"LEK_PR", good + "<LEK_PR></LEK_PR>"}},
         {"1813 " + quoted(good + "<LEK_PR></LEK_PR>")}},
        {"date after the case on a bed", 2, "202403", {{"LEK_PR", late}},
         {"1806 : дата д.б. не больше даты окончания лечения случая и не меньше даты начала лечения случая"
          "(Data_Inj=2024-03-20); " + label(late)}},
        {"no date", 2, "202403", {{"LEK_PR", feb30}}, {"1806 (Data_Inj=2024-02-30); " + label(feb30)}},
        {"date before the admission on a visit", 1, "202403",
         {{"USL_OK", "3"}, {"PLACE", "1"}, {"DATE_POST", "06.03.2024"}, {"LEK_PR", good}},
         {"1806 : дата д.б. не меньше даты начала лечения зак. случая(Data_Inj=2024-03-05); " + label(good)}},
        {"neither date nor scheme", 2, "202403", {{"LEK_PR", drug("<REGNUM>002140</REGNUM>" + kDose)}},
         {"1807 " + quoted("<REGNUM>002140</REGNUM>" + kDose), "1808 " + quoted("<REGNUM>002140</REGNUM>" + kDose)}},
        {"a group that requires the drug, without it and its doses", 2, "202403", {{"LEK_PR", named}},
         {"1811 " + label(named), "1812 " + label(named)}},
        {"a group that does not", 2, "202403", {{"LEK_PR", unnamed}}, {}},
        {"a scheme not in V032 of a group not in V031", 2, "202403", {{"LEK_PR", unknown}},
         {"1809 (Code_Sh=gr9); " + label(unknown)}},
        {"a scheme not in V032 still names its group", 2, "202403", {{"LEK_PR", stray}},
         {"1809 (Code_Sh=xx1); " + label(stray), "1811 " + label(stray), "1812 " + label(stray)}},
        {"a drug ended before the case", 2, "202403", {{"LEK_PR", ended}}, {"1810 " + label(ended)}},
        {"codes too long", 2, "202403", {{"LEK_PR", longer}},
         {"1809 (Code_Sh=grp123); " + label(longer), "1810 " + label(longer)}},
        {"items go on in the continuation field", 2, "202403", {{"LEK_PR", good}, {"LEK_PR1", late}},
         {"1806 : дата д.б. не больше даты окончания лечения случая и не меньше даты начала лечения случая"
          "(Data_Inj=2024-03-20); " + label(late)}},
        {"up to the seventh continuation field", 2, "202203", {{"LEK_PR", good}, {"LEK_PR7", late}},
         {"1806 : дата д.б. не больше даты окончания лечения случая и не меньше даты начала лечения случая"
          "(Data_Inj=2024-03-20); " + label(late)}},
        {"before 202203 only two of them", 2, "202202", {{"LEK_PR", good}, {"LEK_PR3", late}}, {}},
    });
}

// The doses sit inside an otherwise good drug item, so each finding comes from the doses alone.
// The record's dates stay the same while the period changes, which shows that the period selects
// the rules.
TEST_F(Fragments, DoseItems) {
    auto with = [](const std::string& doses) { return drug("2024-03-05", "gr1", "002140", doses); };
    // X is none of the four elements a dose needs, so each missing one gives its own code: 1817,
    // 1818, 1819 and 1821.
    const std::string empty = dose("<X>1</X>"), e = "(Lek_Dose=\"<X>1</X>\")";
    // Way 1 is in PVLP but its parent is 0: accepted in 202401, refused with 2040 from 202402.
    const std::string orphan = dose("<ED_IZM>111</ED_IZM><DOSE_INJ>2</DOSE_INJ><METHOD_INJ>1</METHOD_INJ><COL_INJ>1</COL_INJ>");
    // Dose findings quote the dose without its LEK_DOSE tags. This text must stay equal to the
    // inside of orphan.
    const std::string orphan_e = "(Lek_Dose=\"<ED_IZM>111</ED_IZM><DOSE_INJ>2</DOSE_INJ><METHOD_INJ>1</METHOD_INJ><COL_INJ>1</COL_INJ>\")";
    // Unit 999 and way 77 are in neither book and the count is zero. In 202401 that gives 1816 and
    // 1820, and the zero passes; in 202402 the way moves to 2040 and the zero count adds 2041.
    const std::string odd = dose("<ED_IZM>999</ED_IZM><DOSE_INJ>2</DOSE_INJ><METHOD_INJ>77</METHOD_INJ><COL_INJ>0</COL_INJ>");
    const std::string odd_e = "(Lek_Dose=\"<ED_IZM>999</ED_IZM><DOSE_INJ>2</DOSE_INJ><METHOD_INJ>77</METHOD_INJ><COL_INJ>0</COL_INJ>\")";
    // Only the dose lacks its closing tag, as the drug item around it is closed by the helper. The
    // result is therefore 1815 with the text of the drug item, not 1813.
    const std::string cut = "<LEK_DOSE><ED_IZM>111</ED_IZM>";
    run_cases(*this, PCHHLEK_PR, {
        {"unbalanced doses", 2, "202403", {{"LEK_PR", with(cut)}},
         {"1815 " + quoted("<DATA_INJ>2024-03-05</DATA_INJ><CODE_SH>gr1</CODE_SH><REGNUM>002140</REGNUM>" + cut)}},
        {"a dose without its elements", 2, "202403", {{"LEK_PR", with(empty)}},
         {"1817 " + e, "1818 " + e, "1819 " + e, "1821 " + e}},
        {"a way without a parent in 202401", 2, "202401", {{"LEK_PR", with(orphan)}}, {}},
        {"a way without a parent in 202402", 2, "202402", {{"LEK_PR", with(orphan)}},
         {"2040 (Method_Inj=1); " + orphan_e}},
        {"unknown unit and way, no count, in 202401", 2, "202401", {{"LEK_PR", with(odd)}},
         {"1816 (Ed_Izm=999); " + odd_e, "1820 (Method_Inj=77); " + odd_e}},
        {"the same in 202402", 2, "202402", {{"LEK_PR", with(odd)}},
         {"1816 (Ed_Izm=999); " + odd_e, "2040 (Method_Inj=77); " + odd_e, "2041 " + odd_e}},
    });
}

// Here LEK_PR is absent and the whole record decides whether drugs were due. The bed cases follow
// the code through the periods (1814, 1858, 2147), and the rest remove one condition at a time to
// show that the finding disappears. A finding without a comment is expected with the space after
// its code.
TEST_F(Fragments, CovidCaseWithoutDrugs) {
    // A visit of September 2023 that replaces the bed of plain. CRIT_EX is emptied because plain
    // carries the severity stt3.
    const Fields visit = {{"USL_OK", "3"}, {"PLACE", "1"}, {"IDSP", "29"}, {"FOR_POM", "3"}, {"CRIT_EX", ""},
                          {"DATE_POST", "01.09.2023"}, {"DATE_BEG", "01.09.2023"}, {"DATE_END", "10.09.2023"}};
    // The fields are taken by value, so visit stays as it is for the next case, and an entry of
    // more replaces one of the same name.
    auto with = [](Fields f, const Fields& more) {
        for (auto& [k, v] : more) f[k] = v;
        return f;
    };
    // The child is born on 02.03.2006 and the case begins on 01.03.2024, one day before the
    // eighteenth birthday. Rehabilitation is given by the field REAB under the new rule, but by
    // the tag REABIL in 202403.
    run_cases(*this, PCHHLEK_PR, {
        {"a bed in 202202", 2, "202202", {}, {"1814 "}},
        {"a bed in 202403", 2, "202403", {}, {"1858 "}},
        {"a bed of the new rule", 2, "202407", {}, {"2147 "}},
        {"a rehabilitation bed of the new rule", 2, "202407", {{"REAB", "1"}}, {}},
        {"a rehabilitation specialty before it", 2, "202403", {}, {}, testing::tags("{REABIL=1}")},
        {"the fifth severity", 2, "202403", {{"CRIT_EX", "stt5"}}, {}},
        {"a pregnancy", 2, "202403", {{"COD_MKB1", "O98.8_Z86.1"}}, {}},
        {"a child", 2, "202403", {{"DATE", "02.03.2006"}}, {}},
        {"another file", 2, "202403", {{"XFILE", "CM010001T01_2403"}}, {}},
        {"another diagnosis", 2, "202403", {{"COD_MKB", "J18.9"}}, {}},
        {"a single visit", 1, "202309", visit, {"1858 "}},
        {"an обращение", 1, "202309", with(visit, {{"OBR_VIS", "1"}}), {"2005 "}},
        {"an обращение of the new rule", 1, "202407", with(visit, {{"OBR_VIS", "1"}}), {"2148 "}},
        {"a visit of a preventive purpose", 1, "202309", with(visit, {{"FOR_POM", "2"}, {"P_CEL", "2.1"}}), {}},
        {"a visit at home", 1, "202309", with(visit, {{"PLACE", "10"}}), {}},
    });
}

// The weight is demanded from 202407 under conditions close to those of the drug control, so the
// exemptions are repeated for this control separately.
TEST_F(Fragments, BodyWeight) {
    // Severity and further diagnoses may be lists joined by underscores: stt5 exempts the record
    // even as the second part of stt3_stt5. The child is again 17 on the first day and turns 18 on
    // the second.
    run_cases(*this, PCHWEI, {
        {"no weight", 2, "202407", {}, {"2149 "}},
        {"a weight", 2, "202407", {{"WEI", "72.5"}}, {}},
        {"before the new rule", 2, "202406", {}, {}},
        {"a rehabilitation bed", 2, "202407", {{"REAB", "1"}}, {}},
        {"the fifth severity", 2, "202407", {{"CRIT_EX", "stt3_stt5"}}, {}},
        {"a child on the first day", 2, "202407", {{"DATE", "02.03.2006"}}, {}},
        {"a supervised pregnancy", 2, "202407", {{"COD_MKB1", "Z35.8"}}, {}},
        {"a day stay", 2, "202407", {{"USL_OK", "2"}}, {}},
    });
    r.LFILE_KORR = true;
    // The same record in the same period passed above as an ordinary file, so the finding here
    // comes from the flag alone.
    EXPECT_EQ(check(PCHWEI, 2, "202406", {}), std::vector<std::string>{"2149 "}) << "a correcting file of 202406";
    r.LFILE_KORR = false;
}

// ---- implanted devices

std::string device(const std::string& date, const std::string& code, const std::string& serial = "<NUMBER_SER>SN1</NUMBER_SER>") {
    // The serial argument is a whole element and not just a value, so an empty string leaves
    // NUMBER_SER out of the item altogether, which gives 1804.
    return "<MED_DEV><DATE_MED>" + date + "</DATE_MED><CODE_MEDDEV>" + code + "</CODE_MEDDEV>" + serial + "</MED_DEV>";
}

TEST_F(Fragments, ImplantedDevices) {
    const std::string good = device("2024-03-05", "123456");
    // The second device breaks three rules at once: 20 March is after the end of the case on 15
    // March, 12345 is not in GMDN, and the serial number is missing. The first is good, so the
    // findings must point to item 2.
    const std::string two = good + device("2024-03-20", "12345", "");
    const std::string item2 = "<DATE_MED>2024-03-20</DATE_MED><CODE_MEDDEV>12345</CODE_MEDDEV>";
    // With several devices the comment names the number and text of the item before the whole
    // field. With a single device only the field is quoted, as in the cases with bare.
    const std::string L2 = "2 элемент в MED_DEV \"" + item2 + "\"; Med_Dev=\"" + two + "\"";
    // There is no month 13, so 1800 comes without the explanation of the range. The absent code
    // gives 1803 rather than the 1802 of an unknown code.
    const std::string bare = "<MED_DEV><DATE_MED>2024-13-01</DATE_MED></MED_DEV>";
    const std::string implant = "(A16.10.014 - услуга, входящая в справочник V036 и для которой Parameter=1 или Parameter=3)";
    const Fields place1 = {{"PLACE", "1"}, {"USL_OK", "3"}, {"MEDUS_ID", "A16.10.014"}};
    // Builds a visit whose case runs from the 1st to the 20th of the month ym, with the visit
    // itself on the 10th. These three dates tell a rule about the case from a rule about the visit
    // date.
    auto at = [&](const std::string& date, const std::string& ym) {
        Fields f = place1;
        f["MED_DEV"] = device(date, "123456");
        // The period is split into year and month: 202205 gives 01.05.2022 here, then 20.05.2022
        // and 10.05.2022 below.
        f["DATE_BEG"] = "01." + ym.substr(4) + "." + ym.substr(0, 4);
        f["DATE_END"] = "20." + ym.substr(4) + "." + ym.substr(0, 4);
        f["VISIT_DATE"] = "10." + ym.substr(4) + "." + ym.substr(0, 4);
        return f;
    };
    // A device and an implant service must come together: the service alone gives 1826, the device
    // alone 1822. The visit cases trace the date rule: 5 April 2022 passes inside the case, 5 May
    // 2022 fails because the visit was on 10 May, and 20 September 2023 passes although the visit
    // was on the 10th.
    run_cases(*this, PCHMED_DEV, {
        {"an implant with its device", 2, "202403", {{"MEDUS_ID", "A16.10.014"}, {"MED_DEV", good}}, {}},
        {"an implant without a device", 2, "202403", {{"MEDUS_ID", "A16.10.014"}},
         {"1826 " + implant + "(Medus_Id=A16.10.014)"}},
        {"an implant among the V001 services", 2, "202403", {{"MEDUS_ID", "A16.03.022"}, {"VID_VME", "A16.12.028"}},
         {"1826 (A16.12.028 - услуга, входящая в справочник V036 и для которой Parameter=1 или Parameter=3)"
          "(Medus_Id=A16.03.022) (Vid_Vme=A16.12.028)"}},
        {"a device without an implant", 2, "202403", {{"VID_VME", "A16.03.022"}, {"MED_DEV", good}},
         {"1822 (Med_Dev=\"" + good + "\") (Vid_Vme=A16.03.022)"}},
        {"a device on a file of another kind", 2, "202403",
         {{"XFILE", "CM010001T01_2403"}, {"MEDUS_ID", "A16.10.014"}, {"MED_DEV", good}},
         {"1822 (Med_Dev=\"" + good + "\")(Medus_Id=A16.10.014)"}},
        {"unbalanced", 2, "202403", {{"MEDUS_ID", "A16.10.014"}, {"MED_DEV", good + "<MED_DEV>"}},
         {"1805 (Med_Dev=\"" + good + "<MED_DEV>\")"}},
        {"the second of two items", 2, "202403", {{"MEDUS_ID", "A16.10.014"}, {"MED_DEV", two}},
         {"1800 : дата д.б. не больше даты окончания лечения случая (даты посещения) и не меньше даты начала "
          "лечения случая (даты посещения) (Date_Med=2024-03-20; " + L2 + ")",
          "1802 (Code_MedDev=12345; " + L2 + ")", "1804 (" + L2 + ")"}},
        {"no date, no code", 2, "202403", {{"MEDUS_ID", "A16.10.014"}, {"MED_DEV", bare}},
         {"1800 (Date_Med=2024-13-01; Med_Dev=\"" + bare + "\")", "1803 (Med_Dev=\"" + bare + "\")",
          "1804 (Med_Dev=\"" + bare + "\")"}},
        {"a kind still current in 202209", 2, "202209", {{"MEDUS_ID", "A16.10.014"}, {"DATE_BEG", "01.09.2022"},
                                                         {"DATE_END", "10.09.2022"}, {"MED_DEV", device("2022-09-05", "100001")}}, {}},
        {"a kind no longer current in 202210", 2, "202210", {{"MEDUS_ID", "A16.10.014"}, {"DATE_BEG", "01.10.2022"},
                                                             {"DATE_END", "10.10.2022"}, {"MED_DEV", device("2022-10-05", "100001")}},
         {"1802 (Code_MedDev=100001; Med_Dev=\"" + device("2022-10-05", "100001") + "\")"}},
        {"a visit in 202204: within the case", 1, "202204", at("2022-04-05", "202204"), {}},
        {"a visit from 202205: on its visit date", 1, "202205", at("2022-05-10", "202205"), {}},
        {"a visit from 202205: not on its visit date", 1, "202205", at("2022-05-05", "202205"),
         {"1800 : дата д.б. не больше даты окончания лечения случая (даты посещения) и не меньше даты начала "
          "лечения случая (даты посещения) (Date_Med=2022-05-05; Med_Dev=\"" + device("2022-05-05", "123456") + "\")"}},
        {"a visit from 202308: on its last day", 1, "202309", at("2023-09-20", "202309"), {}},
    });
}

// ---- medical staff

std::string staff(const std::string& inner) { return "<MR_USL_N>" + inner + "</MR_USL_N>"; }
// The default СНИЛС has a correct check number: the nine digits 112233445 weighted from 9 down to
// 1 give 9+8+14+12+15+12+12+8+5 = 95. An ending of 96 therefore fails with 1722.
std::string doctor(const std::string& n, const std::string& prvs, const std::string& code = "112-233-445 95") {
    return staff("<MR_N>" + n + "</MR_N><PRVS>" + prvs + "</PRVS><CODE_MD>" + code + "</CODE_MD>");
}
std::string R(const std::string& text) { return "Mr_Usl_N=\"" + text + "\""; }

// The staff fragment is due or forbidden according to the services and the refusal of the record,
// and only then are its elements of interest. The cases cover both sides.
TEST_F(Fragments, MedicalStaff) {
    // The second doctor repeats the number 1, has a speciality outside V021 and a check number one
    // too high, which gives 1716, 1718 and 1722.
    const std::string good = doctor("1", "76"), two = good + doctor("1", "999", "112-233-445 96");
    const std::string second = "<MR_N>1</MR_N><PRVS>999</PRVS><CODE_MD>112-233-445 96</CODE_MD>";
    // With two doctors a finding quotes the one at fault by number and then the whole field, so
    // both texts must match exactly.
    const std::string W2 = "данные о мед.работнике № 2: '" + second + "'; " + R(two);
    const std::string none = staff("<X>1</X>");
    const Fields visit = {{"PLACE", "1"}, {"USL_OK", "3"}, {"MEDUS_ID", "B01.047.001"}};
    // The extra fields are laid on last and can undo those of visit: an empty MEDUS_ID turns the
    // record into one without services and gives 1792.
    auto with = [&](const std::string& text, Fields more = {}) {
        Fields f = visit;
        f["MR_USL_N"] = text;
        for (auto& [k, v] : more) f[k] = v;
        return f;
    };
    // With P_OTK set, a missing doctor is right and a present one is wrong: 1725 on a case record,
    // 1726 when DETAIL is 1. The form of the code depends on the period: in 202204 it is the
    // letter s with eleven digits, in 202403 a СНИЛС with its separators.
    run_cases(*this, PCHMR_USL_N, {
        {"a good doctor", 1, "202403", with(good), {}},
        {"none on a record with services", 1, "202403", visit, {"1825 (Medus_Id=B01.047.001)"}},
        {"none on a dispensary examination", 1, "202403", {{"XFILE", "DP010001T01_2403"}, {"DISP_TYP", "1"}, {"DETAIL", "1"}},
         {"1727 "}},
        {"none on a refused examination", 1, "202403",
         {{"XFILE", "DP010001T01_2403"}, {"DISP_TYP", "1"}, {"DETAIL", "1"}, {"P_OTK", "1"}}, {}},
        {"on a refused case record", 1, "202403", with(good, {{"DISP_TYP", "1"}, {"P_OTK", "1"}}),
         {"1725 (Medus_Id=\"\", Vid_Vme=\"\", " + R(good) + ")"}},
        {"on a refused examination", 1, "202403", with(good, {{"DISP_TYP", "1"}, {"DETAIL", "1"}, {"P_OTK", "1"}}),
         {"1726 (" + R(good) + ")"}},
        {"on a record without services", 1, "202403", with(good, {{"MEDUS_ID", ""}}), {"1792 (" + R(good) + ")"}},
        {"unbalanced", 1, "202403", with(good + "<MR_USL_N>"), {"1724 (" + R(good + "<MR_USL_N>") + ")"}},
        {"elements missing", 1, "202403", with(none),
         {"1717 (" + R(none) + ")", "1719 (" + R(none) + ")", "1723 (" + R(none) + ")"}},
        {"the second of two", 1, "202403", with(two),
         {"1716 (Mr_N=1; " + W2 + ")", "1718 (PrVs=999; " + W2 + ")", "1722 (Code_Md=112-233-445 96; " + W2 + ")"}},
        {"a speciality no longer valid", 1, "202403", with(doctor("1", "3")), {"1718 (PrVs=3; " + R(doctor("1", "3")) + ")"}},
        {"a СНИЛС of ten digits", 1, "202403", with(doctor("1", "76", "112-233-445 9")),
         {"1721 (Code_Md=112-233-445 9; " + R(doctor("1", "76", "112-233-445 9")) + ")"}},
        {"a doctor's code of 202204", 1, "202204", with(doctor("1", "76", "s11223344595")), {}},
        {"a doctor's code of 202204 without its letter", 1, "202204", with(doctor("1", "76", "11223344595")),
         {"1720 (Code_Md=11223344595'; " + R(doctor("1", "76", "11223344595")) + ")"}},
    });
}

// Some specialities are bound to an age or a sex. The code of the finding and the date on which
// the age is taken both depend on the kind of record.
TEST_F(Fragments, SpecialityAndAge) {
    // A visit of 5 September 2023 (an обращение from 1 September).
    auto rec = [](const std::string& prvs, const std::string& birth, Fields more = {}) {
        // Admission on 1 September and the visit on 5 September leave a gap in which a birthday
        // can fall. A patient born on 03.09.2005 is 17 on the first date and 18 on the second.
        Fields f = {{"PLACE", "1"}, {"USL_OK", "3"}, {"MEDUS_ID", "B01.047.001"}, {"MR_USL_N", doctor("1", prvs)},
                    {"DATE", birth}, {"DATE_POST", "01.09.2023"}, {"DATE_BEG", "05.09.2023"}, {"DATE_END", "05.09.2023"}};
        for (auto& [k, v] : more) f[k] = v;
        return f;
    };
    // The finding shows the speciality padded to three characters, while the quoted fragment holds
    // it as written. The padding is trimmed to rebuild the fragment: \" 49\" is quoted as 49 in
    // PRVS.
    auto c = [](const std::string& prvs, const std::string& name, const std::string& date) {
        return "(PrVs=" + prvs + " \"" + name + "\", " + date + "; " + R(doctor("1", text::alltrim(prvs))) + ")";
    };
    // A single visit takes the age on Date_Beg, an обращение on Date_Post, so the birth date
    // 03.09.2005 gives 1794 in the first case and nothing in the second. Born on 01.09.2005, the
    // patient turns 18 on the very day of admission and is already too old for pediatrics.
    run_cases(*this, PCHMR_USL_N, {
        {"pediatrics for 18 on a single visit", 1, "202309", rec("49", "03.09.2005"),
         {"1794 " + c(" 49", "Педиатрия", "Date_Beg=05.09.2023")}},
        {"on an обращение, aged on admission", 1, "202309", rec("49", "01.09.2005", {{"OBR_VIS", "1"}}),
         {"1995 " + c(" 49", "Педиатрия", "Date_Post=01.09.2023")}},
        {"17 on admission", 1, "202309", rec("49", "03.09.2005", {{"OBR_VIS", "1"}}), {}},
        {"before 202308", 1, "202307", rec("49", "01.01.1990"), {}},
        {"cardiology for a child", 1, "202309", rec("25", "01.01.2015"),
         {"1795 " + c(" 25", "Кардиология", "Date_Beg=05.09.2023")}},
        {"cardiology for a child of dispensary type 2", 1, "202309", rec("25", "01.01.2015", {{"DISP_TYP", "2"}}), {}},
        {"the same on a children's specialty", 1, "202309",
         rec("25", "01.01.2015", {{"DISP_TYP", "2"}, {"COD_SPEC", "2002"}}),
         {"1998 " + c(" 25", "Кардиология", "Date_Post=01.09.2023")}},
        {"a speciality written with a leading zero", 1, "202309", rec("049", "03.09.2005"), {}},
        {"therapy at 14 on a dispensary record", 1, "202309", rec("76", "01.01.2009", {{"DISP_TYP", "1"}}),
         {"2000 " + c(" 76", "Терапия", "Date_Post=01.09.2023")}},
        {"geriatrics at 59 on a dialysis service", 2, "202309", rec("11", "01.01.1964", {{"DETAIL", "3"}}),
         {"2024 " + c(" 11", "Гериатрия", "Date_Post=01.09.2023")}},
        {"gynaecology for a man", 1, "202309", rec("2", "01.01.1990"),
         {"1798 " + c("  2", "Акушерство и гинекология", "Date_Beg=05.09.2023")}},
        {"gynaecology for a woman", 1, "202309", rec("2", "01.01.1990", {{"SEX", "0"}}), {}},
    });
}

// ---- social category (a field of the files from 202501)

class SocialCategory : public testing::IntakeEnv {
protected:
    // Runs the control on a working copy of one record, admitted on 10.01.2025, and returns its
    // findings as code and comment. The admission date is fixed, so the birth date alone sets the
    // age.
    std::vector<std::string> run(const std::string& soc, const std::string& birth) {
        table("SRC", testing::template_fields("NATIV15"), "", {"SOC;DATE;DATE_POST", soc + ";" + birth + ";10.01.2025"});
        ws().area("SRC")->top();
        period("202501", 1);
        // A fresh state drops the findings of the previous call, which would otherwise be returned
        // again with the new ones.
        r.record = RecordState{};
        PCHSOC(r, r.record);
        std::vector<std::string> out;
        for (const auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + e.comment);
        return out;
    }
};

// Code 035 is bound to the age of 18 on admission: born on 11.01.2007 the patient is one day short
// and gets 2215, born on 10.01.2007 he turns 18 that day and passes. Code 065 has no such limit
// for a child of ten, and an empty code is no finding.
TEST_F(SocialCategory, CodesAndAge) {
    const struct {
        const char *soc, *birth;
        std::vector<std::string> want;
    } cases[] = {
        {"", "01.01.1990", {}},
        {"000", "01.01.2015", {}},
        {"035", "01.01.1990", {}},
        {"035", "11.01.2007", {"2215 (SOC=035)"}},
        {"035", "10.01.2007", {}},
        {"065", "01.01.2015", {}},
        {"999", "01.01.1990", {"2209 (SOC=999)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.soc, c.birth), c.want) << c.soc << " " << c.birth;
}

}  // namespace
}  // namespace tarvel::intake
