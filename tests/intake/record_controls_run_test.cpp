// The real tarvel in automatic mode on an ambulance statement whose second call names a crew code that does
// not exist and a bed statement whose second bed carries day counts: each such record is rejected with its
// МЭК row and its protocol entry.
#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

using testing::Fields;
using RecordControlsRun = testing::StatementRun;

TEST_F(RecordControlsRun, AmbulanceCallWithAnImpossibleCrewIsRejected) {
    auto call = [](const char* crew) {
        return Fields{{"COD_LPU", "7"},           {"PLACE", "20"},           {"PURPOSE", "С "},
                      {"USL_OK", "4"},            {"COD_SPEC", "6001"},      {"SP_SPEC", "1"},
                      {"TARIF", ""},              {"TIME_BEG", "10:00"},     {"TIME_END", "11:00"},
                      {"SP_REAS", "2"},           {"SP_VID", "1"},           {"SP_BRIG", crew},
                      {"SP_FROM", "2"},           {"SP_DT1", "2024-05-02T10:01"}, {"SP_DT2", "2024-05-02T10:02"},
                      {"SP_DT3", "2024-05-02T10:10"}, {"ISHOD", "402"}, {"IDSP", "36"}, {"VIDPOM", "21"},
                      {"FOR_POM", "1"},           {"P_CEL", ""},             {"C_ZAB", "0"}};
    };
    EXPECT_EQ(receive("F0072405", call("5"), call("6"), call("1")), 1);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{"2 0 53 352|(SP_BRIG= 6)"});
    const std::string p = report("f0071.txt");
    EXPECT_NE(p.find("\r\n        Некорректно заполнен номер бригады (SP_BRIG= 6)\r\n"), std::string::npos) << p;
}

TEST_F(RecordControlsRun, BedWithDayCountsIsRejected) {
    auto bed = [](const char* days) {
        return testing::bed_fields({{"BED_DAY", days}});
    };
    EXPECT_EQ(receive("S0012405", bed("0"), bed("7"), bed("0")), 1);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{"2 0 53 809|: Bed_Day=   7"});
    const std::string p = report("s0011.txt");
    EXPECT_NE(p.find("\r\n        Поле Bed_Day не заполняется для данной записи : Bed_Day=   7\r\n"), std::string::npos) << p;
}

}  // namespace
}  // namespace tarvel::intake
