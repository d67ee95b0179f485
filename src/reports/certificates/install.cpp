#include "reports/certificates/install.hpp"

#include "reports/certificates/dentistry.hpp"
#include "reports/certificates/metodika.hpp"
#include "reports/certificates/svod9.hpp"
#include "reports/certificates/svod10.hpp"
#include "reports/dialog/dispatch.hpp"

namespace tarvel::reports::certificates {

void install() {
    report_mode(8)->build = SVOD8;
    report_mode(11)->build = SVOD11;
    report_mode(9)->build = SVOD9;
    report_mode(10)->build = SVOD10;
}

}  // namespace tarvel::reports::certificates
