// Pricing of the accepted records: the tariff check of a record against the tariff book `TAR`, the money
// fields of one record after the record loop and the sums of whole cases, split over the records of a case
// in whole kopecks.
//
// The functions work on the current record of the working copy `SRC` and on the reception's context; the
// tariff book is the start-up's `TAR` area (order 2 the ordinary key, order 3 the evacuation key). Money is
// rounded with the money rounding to 2 decimals.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"

namespace tarvel::intake {

// The money rounding to 2 decimals.
Num round2(Num v);

// A row of a tariff book found for a date.
struct TariffRow {
    Date begin;  // `DATE_TAR`
    Num tarif;
    std::uint32_t recno = 0;
};

// Month-keyed lookup in `book` (order `order`, whose key is `key` followed by DTOS of the begin date): a soft
// seek on the key and the date's year and month; when no row of the key begins in that month the row before
// the seek position is taken. The row must carry the key (`row_key` gives the key part of the current row),
// begin (`begin_field`) on or before the date and have an empty or later end. The book's order and row are
// put back.
std::optional<TariffRow> month_keyed(dbf::Area* book, int order, const std::string& key, Date date,
                                     const std::function<std::string(dbf::Area*)>& row_key,
                                     const char* begin_field = "DATE_TAR");

// The ordinary key of `TAR` (order 2) without the date, and the evacuation key (order 3).
std::string tar_key(int cod_spec, int place, const std::string& purpose, int obr_vis_flag);
std::string tar_evac_key(int cod_spec, int place, const std::string& purpose, int cod_lpu, int lpu_from);

// `PTARIF`: checks, fills or clears the stated `TARIF` of the current record against `TAR` at `date`, with
// `purpose` the purpose used for the tariff. Errors 247, 128, 1640 to 1644 go into `AERR`; fills and clears
// are written into the edit log `CERREDIT`.
void PTARIF(Reception& r, const std::string& purpose, Date date);

// The arguments of `DEFSIZETAR`: the mode (1 record loop, 2 grouper, 3 ordinary-bed grouping, 4 case
// formation), the КСГ, `COD_PRER`, `RSLT`, the stay type, the bed days, the paid-bed value and the record
// number of the current record.
struct SizeTarArgs {
    int mode = 1;
    int ksg = 0;
    int cod_prer = 0;
    int rslt = 0;
    int stay_type = 0;
    long bed_days = 0;
    int paid_bed = 0;
    std::uint32_t recno = 0;
};
// `DEFSIZETAR`: the tariff share in percent of the current record from the combinations `SIZECMB` and the
// share codes `SZTAR` (0 when none); sets `SIZETAR_ID` and, in mode 1, `PR`. A missing, ambiguous or
// undeterminable share is an error of the record (616, 2106, 2173 or 2174 by mode).
int DEFSIZETAR(Reception& r, const SizeTarArgs& a);

// The check of the record loop that the speciality of a КСГ bed (or of a dialysis record paid within a КСГ)
// may be paid by a КСГ for its stay type: a `KSG_SPC` row of the speciality and stay type that covers the
// rule date; error 611 when there is none.
void ksg_speciality(Reception& r, int stay_type);

// `PHMPTARIF`: the stated tariff of a high-tech record against `HMP_TAR` (errors 1645/2034, 1640, 542).
void PHMPTARIF(Reception& r, int stay_type);
// `PKSGTARIF`: the stated base rate of a КСГ bed or a dialysis record paid within a КСГ against `KSG_BS`
// (errors 1793/1902, 1647, 1823/1903, 635).
void PKSGTARIF(Reception& r, int stay_type);
// `FTARIFKSG2`: {`BS`, `NFZ`, `KOEF_PRI`} of `KSG_BS` valid at `date` for the stay type, the current
// record's speciality row first, then speciality 0; zeros when none.
std::array<Num, 3> FTARIFKSG2(int stay_type, Date date);
// `PDOPTARIF`: the extra dialysis tariff `TARIF_DOP` against `DTAR` (errors 1648, 652, 1649, 1424).
void PDOPTARIF(Reception& r);

// `FDEFZ_SL`: the sum of the values of the items of a КСЛП list (a coefficient id and, after "~", its value,
// 1 when none; items joined by "_") whose `KOEF` row (order 2, by `ID`) has the rule `TYP2` = `rule`.
Num FDEFZ_SL(const std::string& list, int rule);

// `PCALSUMSRC`: the money fields of the current accepted record.
void PCALSUMSRC(Reception& r);
// `PSUMUSLDIAL`: the dialysis sums of the current record's case.
void PSUMUSLDIAL(Reception& r);

// The split of `total` over `n` parts in whole kopecks: q = INT(total*100/n), r = ROUND(total*100 - q*n);
// the first r parts get (q+1)/100, the others q/100. Empty for n = 0.
std::vector<Num> split_kopecks(Num total, std::size_t n);

// `PSUMZAK`: `SUMZAK`, `SUMGOSP` and `LVL` of the stay records (files of kind 1 at place 6, and kind 2).
void PSUMZAK(Reception& r);
// `PSUMZAK2`: `SUMZAK`, `SUMV2`, `SUMP2`, `TAR1_T2`, `TAR1_S2` of the outpatient cases (kind 1).
void PSUMZAK2(Reception& r);
// The case sums of the reception: `PSUMZAK2` for outpatient files, then `PSUMZAK` for kinds 1 and 2. The
// records they read are gathered along a walk that shows each record of the working copy to `take` once the
// walk is done with it, in record order (true: the record is one of theirs, which they may write, as they may
// write every other record of its case); `write` then writes the sums. They write no record not taken.
class CaseSums {
public:
    explicit CaseSums(Reception& r);
    ~CaseSums();
    CaseSums(const CaseSums&) = delete;
    CaseSums& operator=(const CaseSums&) = delete;
    bool take();
    void write();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// The case sums from a walk of their own.
void case_sums(Reception& r);

// The row of the speciality `cod_spec` in `DOC` (its first order), looked up once per reception; null when
// the book has none. `ordered` is false when `DOC` is not open or has no order.
const Caches::Speciality* speciality(Reception& r, long cod_spec, bool* ordered = nullptr);
// Whether the speciality `cod_spec` carries the tag text `tag` (such as "{DIAL") in its `PARAM_EX` in `DOC`.
bool spec_has_tag(Reception& r, int cod_spec, std::string_view tag);

}  // namespace tarvel::intake
