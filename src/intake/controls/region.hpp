// Fixed values of the region on which the rules of the controls depend: the region's code and particular МО
// and specialty numbers. Kept here, in one place, so that a change of the region's rules is made here only.
#pragma once

#include <array>
#include <string_view>

namespace tarvel::intake::controls::region {

inline constexpr std::string_view kCode = "74";  // a federal МО code of the region begins with it
inline constexpr long kMasterExempt[] = {63, 76};  // referring МО that need no per-capita financing
inline constexpr long kPcrLab = 55;                // the МО whose PCR specialties take referrals of adults
// Dispensary examinations: a specialty whose examination counts for 36 months for patients under 40 at
// the examination of type 8, and one whose examination counts from the year before the dispensarisation.
inline constexpr long kSpecThreeYears = 2365;
inline constexpr long kSpecPreviousYear = 2353;

// МО with exemptions from the fund-holder rules of dispensary records and from the age rules.
inline constexpr long kMo55 = 55, kMo63 = 63, kMo76 = 76, kMo164 = 164;
// МО whose dispensary observation of the second kind is paid without fund-holding (from 202402).
inline constexpr std::array<long, 3> kDn2Mo{66, 171, 635};
// Specialty profiles (`PRMP2`) and specialities (`PRVS4`) whose patients of 18 to 20 years count as 17 in
// oncology (the diagnosis tag "{AGE_ONCO=18-20}").
inline constexpr std::array<long, 7> kOncoPrmp2{17, 18, 19, 20, 21, 68, 86};
inline constexpr std::array<long, 7> kOncoPrvs4{18, 19, 20, 21, 22, 49, 68};
// МО of children's oncology whose young adults of some diagnoses keep the children's drug schemes, and the
// oncologists' specialty whose consilium must be held.
inline constexpr std::array<long, 2> kChildOncologyMo{kMo55, kMo164};
inline constexpr long kSpecOncologist = 3141;
// Adult specialities that may treat patients under 18.
inline constexpr std::array<long, 7> kAdultForChildren{2491, 2507, 3054, 3441, 1039, 1040, 1268};
// Adult specialities of urgent stationary care that may treat patients under 18 (1022 from record month
// 202403, 1149 from reception period 202405).
inline constexpr std::array<long, 7> kUrgentAdultForChildren{1020, 1030, 1068, 1041, 1028, 1022, 1149};
// Ambulance speciality of МО 164 exempt from the day ranges in some periods.
inline constexpr long kAmbulanceSpec164 = 2934;

// Extra tariff No. 1 of December 2024: МО paid by it for single visits at home, for visits at place 7 and for
// round-the-clock beds; and, before 2023, the МО paid by it for rehabilitation beds of КСГ.
inline constexpr std::array<long, 3> kTarexHomeVisits{76, 552, 420};
inline constexpr std::array<long, 3> kTarexPlace7{183, 133, 203};
inline constexpr std::array<long, 3> kTarexBeds{165, 62, 55};
inline constexpr std::array<long, 2> kTarexRehabilitation{468, 734};

template <class A>
constexpr bool among(const A& a, long v) {
    for (long x : a)
        if (x == v) return true;
    return false;
}

}  // namespace tarvel::intake::controls::region
