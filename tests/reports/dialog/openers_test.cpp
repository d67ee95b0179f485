// The year's statements walked without their relations: inside the scope a move of `VED` leaves the
// speciality table where it stands; afterwards the year's relations are back, the speciality table on the
// current line's doctor, and the reports that walk that way still show their specialities. A report's books
// are held, its year's statements not.
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/report_fixture.hpp"

namespace tarvel::reports {
namespace {

class UnrelatedTest : public testing::ReportTest {};

TEST_F(UnrelatedTest, RelationsAreBackAfterTheScope) {
    long inside = -1, after = -1, doctor = 0, was = -1;
    in_year("2014", [&] {
        dbf::Area* ved = dbf::ws().area("VED");
        dbf::Area* doc = dbf::ws().area("DOC");
        ASSERT_TRUE(ved && doc);
        ved->set_order(0);
        // Two lines whose doctors both have a speciality row, and differ.
        std::uint32_t one = 0, other = 0;
        long first = 0;
        for (ved->top(); !ved->eof() && !other; ved->skip()) {
            const long d = fld::n(ved, "NPPDOCTOR");
            dbf::KeepPlace keep(doc);
            if (!dbf::seek_in(doc, 1, Value(str(Num(d), 4)))) continue;
            if (!one) one = ved->recno(), first = d;
            else if (d != first) other = ved->recno();
        }
        ASSERT_NE(other, 0u);
        ved->go(one);
        was = fld::n(doc, "NPP");
        ASSERT_EQ(was, first);
        {
            const Unrelated unrelated("VED");
            ved->go(other);
            inside = fld::n(doc, "NPP");
        }
        doctor = fld::n(ved, "NPPDOCTOR");
        after = fld::n(doc, "NPP");
        ved->go(one);
        ved->go(other);
        EXPECT_EQ(fld::n(doc, "NPP"), doctor) << "a move after the scope takes the speciality along";
    });
    EXPECT_EQ(inside, was) << "inside the scope the speciality stays";
    EXPECT_EQ(after, doctor) << "the relations are set again on the current line";
}

// A report's books are held for its time, the year's statements never: lines another workstation accepts
// meanwhile are read as they come, and nothing stays held after the report.
TEST_F(UnrelatedTest, ReportReadsLeaveTheYearsStatementsUnheld) {
    in_year("2014", [&] {
        dbf::Area* ved = dbf::ws().area("VED");
        dbf::Area* doc = dbf::ws().area("DOC");
        ASSERT_TRUE(ved && doc);
        {
            const ReportReads reads;
            EXPECT_TRUE(doc->table().reads_held());
            EXPECT_FALSE(ved->table().reads_held());
            if (dbf::Area* par = dbf::ws().area("PAR")) EXPECT_FALSE(par->table().reads_held());
        }
        EXPECT_FALSE(doc->table().reads_held());
    });
}

}  // namespace
}  // namespace tarvel::reports
