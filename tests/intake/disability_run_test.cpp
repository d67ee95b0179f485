// The real tarvel in automatic mode: a treatment visit of an adult that carries the group of a disabled child
// is rejected with its МЭК row and its protocol entry.
#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

using DisabilityRun = testing::StatementRun;

TEST_F(DisabilityRun, AdultWithTheGroupOfADisabledChildIsRejected) {
    EXPECT_EQ(receive("N0012405", {{"INV", "0"}}, {{"INV", "4"}}, {{"INV", "2"}}), 1);
    auto rows = mek_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "2 0 53 1534|(Inv=4)");
    const std::string p = report("n0011.txt");
    EXPECT_NE(p.find("#     2 A1F0C2D4E5B60718293A4B5C6D7E8F12 НП '" + testing::petrov_policy(2) + "', Петров Сергей Иванович"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("\r\n        Группа инвалидности 'ребенок-инвалид' у пациента 18 лет и старше (Inv=4)\r\n"),
              std::string::npos)
        << p;
}

}  // namespace
}  // namespace tarvel::intake
