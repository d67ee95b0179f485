// Fixed values of the region on which the rules of the controls depend: the region's code and particular МО
// and specialty numbers. Kept here, in one place, rather than scattered through the controls.
#pragma once

#include <string_view>

namespace tarvel::intake::controls::region {

inline constexpr std::string_view kCode = "74";  // a federal МО code of the region begins with it
inline constexpr long kMasterExempt[] = {63, 76};  // referring МО that need no per-capita financing
inline constexpr long kPcrLab = 55;                // the МО whose PCR specialties take referrals of adults
// Dispensary examinations: a specialty whose examination counts for 36 months for patients under 40 at
// the examination of type 8, and one whose examination counts from the year before the dispensarisation.
inline constexpr long kSpecThreeYears = 2365;
inline constexpr long kSpecPreviousYear = 2353;

}  // namespace tarvel::intake::controls::region
