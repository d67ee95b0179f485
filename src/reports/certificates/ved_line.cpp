/*
 * Turns rows of a statement table into VedLine records and finds the first row of a key. The
 * constructor looks up the places of the fields once, so a walk over many rows pays just for
 * reading values. A caller seeks, then tests and reads row after row while it moves the area
 * itself; here the statement area is moved by seek alone. The rest of a line belongs to the same
 * row as its head, and a reader by doctor takes the doctor number that the head left in the line,
 * so read_head must come first.
 */
#include "reports/certificates/ved_line.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"

namespace tarvel::reports::certificates {

// Fixed widths keep the parts of the key aligned: code 12, month 3, place 1 and purpose 'A' give "
// 12 3 1A", nine characters.
std::string ved_key(int code, int month, int place, char purpose) {
    return str(Num(code), 4) + str(Num(month), 2) + str(Num(place), 2) + std::string(1, purpose);
}

// With a null area p returns empty field places instead of asking row_field; seek and matches then
// answer false.
VedReader::VedReader(dbf::Area* a, bool by_doctor) : a_(a), by_doctor_(by_doctor) {
    auto p = [a](const char* name) { return a ? shell::row_field(a, name) : shell::RowField(); };
    auto pair = [&](shell::RowField (&out)[2], const char* working, const char* rest) {
        out[0] = p(working);
        out[1] = p(rest);
    };
    npplpu_ = p("NPPLPU"), month_ = p("MONTH"), place_ = p("PLACE"), purpose_ = p("PURPOSE");
    doctor_ = p("NPPDOCTOR"), attach_ = p("ATTACH");
    smofin_[0] = p("SMOFIN1"), smofin_[1] = p("SMOFIN");
    date_lech_ = p("DATE_LECH"), date_tar_ = p("DATE_TAR"), date_tar_d_ = p("DATE_TAR_D");
    over_mz_ = p("OVER_MZ"), pr_nov_ = p("PR_NOV"), over_base_ = p("OVER_BASE"), disp_typ_ = p("DISP_TYP");
    detail_ = p("DETAIL"), ksg_sluch_ = p("KSG_SLUCH"), hmp_id_ = p("HMP_ID"), obr_vis_ = p("OBR_VIS");
    fin_src_ = p("FIN_SRC"), mes_id_ = p("MES_ID");
    pair(visit_, "VISIT1", "VISIT");
    pair(bed_day_, "BED_DAY1", "BED_DAY");
    pair(bed_stat_, "BED_STAT1", "BED_STAT");
    pair(bed_care_, "BED_CARE1", "BED_CARE");
    pair(uet_, "UET_ALL1", "UET_ALL");
    pair(summa_, "SUMMA1", "SUMMA");
    pair(sum_k_, "SUM1_K", "SUM_K");
    pair(sum_dop_, "SUM1_DOP", "SUM_DOP");
    pair(sum_sngl_, "SUM1_SNGL", "SUM_SNGL");
    pair(sum_b_, "SUM1_B", "SUM_B");
    pair(summa_ff_, "SUMMA1_FF", "SUMMA_FF");
    pair(summa_tf_, "SUMMA1_TF", "SUMMA_TF");
    pair(tar1_s_, "TAR1_S1", "TAR1_S");
    pair(tar2_s_, "TAR2_S1", "TAR2_S");
    sum_care_k_ = p("SUM_CARE_K");
    // DOC is looked up at this moment alone, so a reader made before DOC is opened gives no tags
    // for its whole life.
    doc_ = dbf::ws().area("DOC");
    param_ex_ = doc_ ? doc_->field_pos("PARAM_EX") : 0;
}

void VedReader::read_head(VedLine& l) const {
    const dbf::Area* a = a_;
    auto n = [a](shell::RowField at) { return static_cast<int>(shell::row_int(a, at)); };
    l.npplpu = n(npplpu_), l.month = n(month_), l.place = n(place_), l.doctor = n(doctor_), l.attach = n(attach_);
    l.purpose.assign(shell::row_text(a, purpose_));
    for (std::size_t h = 0; h < 2; ++h) l.smofin[h].assign(text::alltrim_view(shell::row_text(a, smofin_[h])));
    l.date_lech = shell::row_date(a, date_lech_), l.date_tar = shell::row_date(a, date_tar_);
    l.date_tar_d = shell::row_date(a, date_tar_d_);
    l.over_mz = n(over_mz_), l.pr_nov = n(pr_nov_), l.over_base = n(over_base_), l.disp_typ = n(disp_typ_);
    l.detail = n(detail_), l.ksg_sluch = n(ksg_sluch_), l.hmp_id = n(hmp_id_), l.obr_vis = n(obr_vis_);
    l.fin_src = n(fin_src_), l.mes_id = n(mes_id_);
}

void VedReader::read_rest(VedLine& l) const {
    const dbf::Area* a = a_;
    for (std::size_t h = 0; h < 2; ++h) {
        l.visit[h] = shell::row_num(a, visit_[h]);
        l.bed_day[h] = shell::row_num(a, bed_day_[h]);
        l.bed_stat[h] = shell::row_num(a, bed_stat_[h]);
        l.bed_care[h] = shell::row_num(a, bed_care_[h]);
        l.uet[h] = shell::row_num(a, uet_[h]);
        l.summa[h] = shell::row_num(a, summa_[h]);
        l.sum_k[h] = shell::row_num(a, sum_k_[h]);
        l.sum_dop[h] = shell::row_num(a, sum_dop_[h]);
        l.sum_sngl[h] = shell::row_num(a, sum_sngl_[h]);
        l.sum_b[h] = shell::row_num(a, sum_b_[h]);
        l.summa_ff[h] = shell::row_num(a, summa_ff_[h]);
        l.summa_tf[h] = shell::row_num(a, summa_tf_[h]);
        l.tar1_s[h] = shell::row_num(a, tar1_s_[h]);
        l.tar2_s[h] = shell::row_num(a, tar2_s_[h]);
    }
    l.sum_care_k = shell::row_num(a, sum_care_k_);
    // A caller may reuse one VedLine for many rows, so the tags are cleared when DOC has none to
    // give; otherwise those of the row before would stay.
    if (!by_doctor_) {
        if (doc_ && param_ex_ && !doc_->eof()) l.param_ex.assign(doc_->field_text(param_ex_));
        else l.param_ex.clear();
        return;
    }
    // The empty entry is made before the lookup, so a doctor missing from DOC is remembered too
    // and is not sought again.
    auto [it, fresh] = tags_.try_emplace(l.doctor);
    if (fresh && doc_ && param_ex_) {
        // The seek moves DOC, so its place is kept around it.
        dbf::KeepPlace keep(doc_);
        if (dbf::seek_in(doc_, 1, Value(str(Num(l.doctor), 4)))) it->second = std::string(doc_->field_text(param_ex_));
    }
    l.param_ex = it->second;
}

bool VedReader::seek(int order, int code, int month, int place, char purpose) const {
    return a_ && dbf::seek_in(a_, order, Value(ved_key(code, month, place, purpose)));
}

// by_attach must agree with the order of the seek: true after order 4, false after order 3.
// Purpose is compared by its first character, as in the key, so a stored "12" matches '1'. The end
// of the table gives false, which ends a walk.
bool VedReader::matches(bool by_attach, int code, int month, int place, char purpose) const {
    if (!a_ || a_->eof()) return false;
    const std::string_view p = shell::row_text(a_, purpose_);
    return shell::row_int(a_, by_attach ? attach_ : npplpu_) == code && shell::row_int(a_, month_) == month &&
           shell::row_int(a_, place_) == place && !p.empty() && p[0] == purpose;
}

}  // namespace tarvel::reports::certificates
