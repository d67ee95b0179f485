// The reception's steps as the program runs them: every step bound to the module that does it, in one
// place. Tests build their own `Stages`.
#pragma once

#include "intake/reception/stages.hpp"

namespace tarvel::intake {

Stages production_stages();

}  // namespace tarvel::intake
