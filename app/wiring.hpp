// The program's wiring: what a lower layer calls upward is set here, once, before the frame starts.
#pragma once

namespace tarvel::app {

// Sets the framework's help and calculator, registers the main function, the dictionary's creation for the error box, the recovery of what a killed
// process left half done, the reception of the automatic mode and the МО's statement browses with their
// interactive reception.
void wire();

}  // namespace tarvel::app
