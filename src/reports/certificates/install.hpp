// The payment certificates' rows of the report dispatcher's table of modes: mode 8 (the index method) and
// mode 11 (the dentistry certificate).
#pragma once

namespace tarvel::reports::certificates {

void install();

}  // namespace tarvel::reports::certificates
