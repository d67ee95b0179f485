// Printing: the printer ports "lpt1" to "lpt4" and the print window.
//
// A port is mapped by the environment variable TARVEL_LPT1 ... TARVEL_LPT4 of the workstation:
//   queue:NAME   the print queue NAME, through "lp -d NAME FILE" (NAME of letters, digits, "_", "." and "-")
//   device:PATH  a printer device file, written as it is
//   file:PATH    a capture file, appended to
// Without a setting a port appends to the capture file "tarvel-lptN.prn" in the temporary folder ($TMPDIR,
// else /tmp). The bytes go out unchanged: code page 866 text with the printer's control strings.
#pragma once

#include "platform/sys/hostpath.hpp"

#include <string>
#include <string_view>

namespace tarvel::ui {

using PortTarget = sys::PortTarget;

// The port number 1..4 of an argument (0 and 1 mean "lpt1"), 0 for no port.
int port_number(int port);

// The destination of a port, from its setting. False (with the reason in `why`) for a port out of range or
// a setting that cannot be used.
[[nodiscard]] bool port_target(int port, PortTarget& out, std::string* why = nullptr);

// Sends bytes to a port. False (with the reason in `why`) when they did not all go out.
[[nodiscard]] bool send_to_port(int port, std::string_view data, std::string* why = nullptr);

// Sends a text to the printer of the port. True when the whole text went out.
[[nodiscard]] bool PNPRNTEXT(std::string_view text, int port);

// Prints a text file on a printer port behind the window "Печать" with up to 19 information lines (`info`,
// separated by "|" or ";", aligned by `align`: "L" right-aligned, "C" centred, "R" left-aligned) and a
// progress bar. A missing or unreadable file, or a failed send, shows its box and gives false; true only when
// the whole file was sent.
[[nodiscard]] bool PPRINT(std::string_view file, std::string_view info = {}, std::string_view align = "R", int port = 1);

}  // namespace tarvel::ui
