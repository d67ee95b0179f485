// The purposes and qualifications of statement lines as the summary reports compare them: one code page 866
// letter each.
#pragma once

namespace tarvel::reports::summary {

inline constexpr char kL = '\x8B';  // "Л"
inline constexpr char kP = '\x8F';  // "П"
inline constexpr char kD = '\x84';  // "Д"
inline constexpr char kN = '\x8D';  // "Н"
inline constexpr char kU = '\x93';  // "У"
inline constexpr char kK = '\x8A';  // "К"
inline constexpr char kF = '\x94';  // "Ф"

}  // namespace tarvel::reports::summary
