// Specialty numbers of the region on which record controls depend.
#pragma once

namespace tarvel::intake::controls::region {

// Obstetrics beds that carry the newborns' weights of the mother's record besides those tagged "{BEREM=1}".
inline constexpr long kMotherBeds = 1149;
// Paraclinic specialties whose main diagnosis must be on the specialty's list: studies of purpose "26" of
// two specialties, and the specialties bound whatever the purpose. The rule names the last of them 3364 in
// one place and 3365 in the other; both are bound and reported alike.
inline constexpr long kStudies26[] = {2822, 2823};
inline constexpr long kBoundParaclinic[] = {3299, 3364, 3365};
inline constexpr long kBoundParaclinicOwnCode = 3182;  // reported with its own code

}  // namespace tarvel::intake::controls::region
