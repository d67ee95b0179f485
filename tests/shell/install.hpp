// The installation maker is install/install.hpp (library tarvel_install); this name stays for the tests that
// still include it under its old place.
#pragma once

#include "install/install.hpp"

namespace tarvel::shell {
using namespace tarvel::install;
}  // namespace tarvel::shell
