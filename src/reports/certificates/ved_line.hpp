// A statement line of the year table `VED` as the certificates read it: the fields they need, read by the
// places found once for the opened table into a compact line. Paired fields are held per population half:
// [0] the working half (the fields with "1"), [1] the rest.
//
//   VedReader rd(ved);
//   for (bool ok = rd.seek(code, month, place, purpose); ok && rd.matches(code, month, place, purpose); ok = ved->skip())
//       rd.read(line);
#pragma once

#include <array>
#include <map>
#include <string>

#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "shell/rowkit.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::reports::certificates {

struct VedLine {
    int npplpu = 0, month = 0, place = 0, doctor = 0, attach = 0;
    std::string purpose;  // two characters as stored
    std::array<std::string, 2> smofin;  // the financing key of each half, trimmed
    Date date_lech, date_tar, date_tar_d;
    int over_mz = 0, pr_nov = 0, over_base = 0, disp_typ = 0, detail = 0, ksg_sluch = 0, hmp_id = 0;
    int obr_vis = 0, fin_src = 0, mes_id = 0;
    std::array<Num, 2> visit, bed_day, bed_stat, bed_care, uet, summa, sum_k, sum_dop, sum_sngl, sum_b, summa_ff,
        summa_tf, tar1_s, tar2_s;
    Num sum_care_k;
    std::string param_ex;  // the speciality's tags (`DOC` related on the doctor), when `DOC` is open
    bool tag(const char* t) const { return param_ex.find(t) != std::string::npos; }
};

// Reads lines of one opened statement table (`VED`, the out-of-region table under `VED`, or `VED0606`).
// A line's speciality tags come from the row of `DOC` that the table's relation put it on, or, for a reader
// `by_doctor` (a walk of the table without its relations), from `DOC`'s row of the line's doctor, looked up
// once per doctor.
class VedReader {
public:
    explicit VedReader(dbf::Area* a, bool by_doctor = false);
    dbf::Area* area() const { return a_; }
    // Reads the current row.
    void read(VedLine& l) const {
        read_head(l);
        read_rest(l);
    }
    // Reads the current row in two steps, for a walk that passes over many lines on their keys, dates and
    // flags alone: the head (the codes, keys, dates and flags), then, for a line that is taken, the rest
    // (the paired figures, the care sum and the speciality's tags), before the area moves.
    void read_head(VedLine& l) const;
    void read_rest(VedLine& l) const;
    // Seeks the first line of the МО (its field `by`: "NPPLPU" on order 3, "ATTACH" on order 4), month,
    // place and one-character purpose on `order`; the area stays on that order.
    bool seek(int order, int code, int month, int place, char purpose) const;
    // Whether the current row is still of that МО field value, month, place and purpose.
    bool matches(bool by_attach, int code, int month, int place, char purpose) const;

private:
    dbf::Area* a_;
    // Where the fields stand in a row, read from its bytes.
    shell::RowField npplpu_, month_, place_, purpose_, doctor_, attach_, smofin_[2], date_lech_, date_tar_, date_tar_d_;
    shell::RowField over_mz_, pr_nov_, over_base_, disp_typ_, detail_, ksg_sluch_, hmp_id_, obr_vis_, fin_src_, mes_id_;
    shell::RowField visit_[2], bed_day_[2], bed_stat_[2], bed_care_[2], uet_[2], summa_[2], sum_k_[2], sum_dop_[2],
        sum_sngl_[2], sum_b_[2], summa_ff_[2], summa_tf_[2], tar1_s_[2], tar2_s_[2], sum_care_k_;
    dbf::Area* doc_ = nullptr;
    int param_ex_ = 0;
    bool by_doctor_ = false;
    mutable std::map<int, std::string> tags_;  // doctor -> tags, for a reader by doctor
};

// The key of a seek by МО, month, place and purpose: STR(code,4) + STR(month,2) + STR(place,2) + purpose.
std::string ved_key(int code, int month, int place, char purpose);

}  // namespace tarvel::reports::certificates
