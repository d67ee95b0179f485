// The region's specialities on which the dispensary rules depend, and the home-region prefix of the МО codes
// in appointments.
#pragma once

#include <algorithm>
#include <iterator>

namespace tarvel::intake::controls::region {

// The questionnaire, which opens an adult case and is never taken from elsewhere.
inline constexpr long kQuestionnaireSpec = 2346;
// Gastroscopy, which the summary speciality's tags exclude ("{-EGD}") or require ("{EGD}").
inline constexpr long kGastroscopySpec = 2361;
// The examination of minors that may not repeat at the second stage.
inline constexpr long kMinorsRepeatSpec = 2260;
// The studies that may carry a tariff though done before or elsewhere.
inline constexpr long kPaidOutsideSpecs[] = {2353, 2364};
// The studies that may be impossible for medical reasons (`P_OTK` 2).
inline constexpr long kImpossibleStudySpecs[] = {2364, 2365, 3283};
// The one examination an in-depth case may take from elsewhere.
inline constexpr long kInDepthOutSpec = 2967;
// The home-region prefix of the МО codes an appointment refers to.
inline constexpr const char* kMoPrefix = "74";

template <std::size_t N>
constexpr bool among(const long (&list)[N], long spec) {
    return std::find(std::begin(list), std::end(list), spec) != std::end(list);
}

}  // namespace tarvel::intake::controls::region
