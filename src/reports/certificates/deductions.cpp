#include "reports/certificates/deductions.hpp"

namespace tarvel::reports::certificates {

void PFILLPD(Accum&, const DeductionCall&) {}
void PSPRAVPAR(Accum&, const DeductionCall&) {}
void FILLSUMSMO(Accum&, const DeductionCall&) {}
void FILLEXPERTIZ(Accum&, const DeductionCall&) {}
void SNQTOUET(Accum&, const DeductionCall&) {}
void PMETOD2013(Accum&, const DeductionCall&, int) {}
void PSPRMDR(Accum&, const DeductionCall&) {}
void PFILLIDENT(Accum&, const DeductionCall&) {}

}  // namespace tarvel::reports::certificates
