// The titles of the reports: which node of the register, which period and which selection conditions a
// document covers. Texts are code page 866; "|" is the line break of a title.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvel::reports {

// `FTITLELPU`: the node part, from the current `LPU` row (its row and order are put back). `typ` 0: the
// node's name, and when it is not a territory its top-level territory's name in brackets; otherwise the
// parent's name, or "Все территории" on a territory.
std::string FTITLELPU(int typ);
// The name of a month (1-12) as the report titles print it ("Январь"), or "".
std::string month_title(int month);
// `FTITLEPERIOD`: the months ("Январь-Март ", "Май ") or the quarter ("2-й квартал "), then the year + " г.".
std::string FTITLEPERIOD(int kvart, int nbeg, int nend, const std::string& year);

// The selection conditions of `FTITLECOND`; what is not given takes its default (vidoth 1 before 2014 and 3
// from 2014, vidfin 3, smo 0, vidpop 3, vidmz 2, vidatt 1, vidlong_r 0, vidmo -1, vidpf 2, vidstac 0, vid 1).
struct TitleCond {
    std::optional<int> vidoth, vidfin, smo, vidpop, vidmz, vidatt, vidlong_r, vidmo, vidpf, vidstac, vid;
};
// `FTITLECOND`: the conditions that differ from the defaults, in brackets, or "".
std::string FTITLECOND(const TitleCond& c, const std::string& year);

// `PTITLE`: appends the node, the period and the conditions (or, with `pens`, the pensioner note of the
// insurer `smo`) as three lines.
void PTITLE(std::vector<std::string>& lines, int kvart, int typ, int nbeg, int nend, const std::string& year,
            const TitleCond& c, bool pens = false);
// `FTITLE1`: node + ", " + period + ",|" + conditions.
std::string FTITLE1(int kvart, int typ, int nbeg, int nend, const std::string& year, const TitleCond& c);
// `FTITLE2`: the title of modes 7 to 11; `ncodsmo` is mode 7's insurer.
std::string FTITLE2(int kvart, int typ, int mode, int nbeg, int nend, const std::string& year, const TitleCond& c,
                    int ncodsmo = 0);
// `PTITLETAR`: the payment programme named by `VIDTAR`.
std::string PTITLETAR(int vidtar, int tarmes = 3);
// `FMASTITLE`: a title for a message box: "|" become blanks, the text wrapped at 70 columns, each line
// preceded by "|" ("-" after a line broken inside a word).
std::string FMASTITLE(const std::string& title);

}  // namespace tarvel::reports
