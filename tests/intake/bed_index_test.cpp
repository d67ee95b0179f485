// The look-ups into a hospitalisation's lists of beds and services, and their index kept per list: a list
// asked about after another (one that has gone, or one of more lists than are kept) is answered from its own
// entries.
#include <gtest/gtest.h>

#include <vector>

#include "intake/controls/bed_index.hpp"
#include "intake/controls/hospital.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// A list of КСГ beds as the history makes it: {record, case, GUID1, P_PER, BED_STAT} each.
struct Bed {
    std::uint32_t recno;
    long id_sluch;
    const char* guid1;
    long p_per, bed_stat;
};
Array ksg_entries(const std::vector<Bed>& beds) {
    Array a;
    for (const Bed& b : beds) {
        KsgBed k;
        k.recno = b.recno;
        k.id_sluch = b.id_sluch;
        k.guid1 = b.guid1;
        k.p_per = b.p_per;
        k.bed_stat = b.bed_stat;
        a.push_back(StayHistory::ksg_entry(k));
    }
    return a;
}
Value ksg_list(const std::vector<Bed>& beds) { return Value::array(ksg_entries(beds)); }
std::vector<std::size_t> positions(std::span<const std::size_t> s) { return {s.begin(), s.end()}; }

TEST(BedIndex, KsgBedsByRecordCaseAndGuid) {
    const Value beds = ksg_list({{5, 1, "A  ", 1, 3}, {7, 2, "B", 1, 4}, {9, 1, "A", 4, 5}, {11, 0, "", 2, 6}});
    const KsgBedIndex& x = ksg_bed_index(beds);
    EXPECT_EQ(x.of_record(9), 3u);
    EXPECT_EQ(x.of_record(8), 0u);
    EXPECT_TRUE(x.record_in_case(9, Num(1)));
    EXPECT_FALSE(x.record_in_case(9, Num(2)));
    EXPECT_EQ(positions(x.of_case(Num(1))), (std::vector<std::size_t>{1, 3}));
    EXPECT_TRUE(x.of_case(Num(3)).empty());
    EXPECT_EQ(x.case_days(Num(1)), 8);
    EXPECT_EQ(x.case_days(Num(0)), 6);
    EXPECT_EQ(x.case_days(Num(3)), 0);
    EXPECT_EQ(x.of_guid1("A"), 1u);
    EXPECT_EQ(x.of_guid1(""), 4u);
    EXPECT_EQ(x.of_guid1("C"), 0u);
    EXPECT_TRUE(x.any_transfer());
    EXPECT_FALSE(ksg_bed_index(ksg_list({{5, 1, "A", 1, 3}})).any_transfer());
    EXPECT_EQ(ksg_bed_index(Value()).of_record(5), 0u);

    const Value all = Value::array({Value::array({Value(5), Value(0), Value(0), Value(""), Value(1), Value(""),
                                                  Value(0), Value(" G1 ")}),
                                    Value::array({Value(7)})});
    EXPECT_EQ(bed_index(all).of_guid1("G1"), 1u);
    EXPECT_EQ(bed_index(all).of_guid1(""), 2u);

    Array services;
    for (long id : {2, 1, 2}) {
        Array e(13);
        e[12] = Value(id);
        services.push_back(Value::array(std::move(e)));
    }
    EXPECT_EQ(positions(service_index(Value::array(services)).of_case(Num(2))), (std::vector<std::size_t>{1, 3}));

    Value dop = Value::array();
    for (auto [extra, main] : {std::pair{12u, 11u}, {3u, 4u}}) {
        ExtraBed e;
        e.recno = extra;
        e.main = main;
        add_extra(dop, e);
    }
    EXPECT_TRUE(extra_bed_index(dop).listed(3));
    EXPECT_FALSE(extra_bed_index(dop).listed(11));
    EXPECT_EQ(extra_bed_index(dop).main_of(12), Num(11));
    EXPECT_FALSE(extra_bed_index(Value()).listed(3));
}

TEST(BedIndex, EachListIsAnsweredFromItsOwnEntries) {
    // Lists that go one after another, the next made where the last stood ...
    Value beds;
    for (std::uint32_t i = 1; i <= 20; ++i) {
        Array entries = ksg_entries({{i, static_cast<long>(i), "G", 1, static_cast<long>(i)}});
        beds = Value();
        beds = Value::array(std::move(entries));
        EXPECT_EQ(ksg_bed_index(beds).of_record(i), 1u) << i;
        EXPECT_EQ(ksg_bed_index(beds).case_days(Num(static_cast<long>(i))), static_cast<long>(i)) << i;
    }
    // ... and more lists alive at once than are kept, asked in turn.
    std::vector<Value> lists;
    for (std::uint32_t i = 1; i <= 9; ++i) lists.push_back(ksg_list({{i, 1, "G", 1, 1}, {100 + i, 2, "H", 1, 1}}));
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t i = 1; i <= 9; ++i) {
            EXPECT_EQ(ksg_bed_index(lists[i - 1]).of_record(100 + i), 2u) << i;
            EXPECT_EQ(ksg_bed_index(lists[i - 1]).of_record(100 + i + 1), 0u) << i;
        }
}

}  // namespace
}  // namespace tarvel::intake
