// The coefficients of a bed paid by КСГ: the level coefficient of the МО, the wage-share coefficient
// `KOEFD` and the case-complexity coefficients (КСЛП), from the coefficient set of the month.
#pragma once

#include <string>
#include <vector>

#include "intake/controls/kslp.hpp"
#include "intake/reception/context.hpp"

namespace tarvel::intake::controls {

// What the engine reads of a case.
struct KoefCase {
    int usl_ok = 0;
    std::string purpose;
    long kpg = 0, ksg = 0, bed_care = 0;
    Date birth, date_post;
    long lpu = 0;             // the МО's code
    long mo_number = 0;       // its number in the register (`NPP`)
    bool closed_town = false;  // `ZATO` of the register
    std::vector<Diagnosis> secondary;
    ServiceLists services;
    long bed_days = 0, spec = 0;
    Num management = Num(1);
    std::string mkb, mkb1, level;
    int hmp = 0;
    long podr = 0;
    std::string sl_koef;
    bool kslp_wanted = false, dial_koefd_wanted = false;
    long rean_days = 0, rean_bed_days = 0;
    std::vector<std::string> criteria;
    std::string group_tags;  // `PARAM_EX` of the stated group
    Num dzp;                 // its `DZP`
};

struct KoefResult {
    Num k1 = Num(1), koefd = Num(1), level = Num(1), it_sl;
    std::string ids;
    std::vector<SlEntry> entries;
    Num z;
    std::vector<Num> supportive;
};

enum class KoefMode { product = 0, check = 1, grouper = 2 };
// The coefficients of a case at a date from the set of its month (`AKOEFF`); the product and check modes
// flag the rows applied as used.
KoefResult FCALKOEF(Reception& r, KoefMode mode, Date date, const KoefCase& c);
// The product mode's value: k1 × `KOEFD`.
inline Num koef_product(Reception& r, Date date, const KoefCase& c) {
    KoefResult k = FCALKOEF(r, KoefMode::product, date, c);
    return k.k1 * k.koefd;
}

// The long-stay coefficient of a group whose tags give its normative days ("{NKD=10}"): 1 + 0.25 × (days −
// NKD) / NKD to 2 decimals when the bed days exceed them, else 1. `FDEFKSLP_SD` reads the group valid at
// the date.
Num long_stay(const std::string& group_tags, long bed_days);
Num FDEFKSLP_SD(const std::string& purpose, long kpg, long ksg, Date date, long bed_days);

// The case values of the current record: secondary diagnoses, services (a service of count n n times),
// bed days, reanimation days, bed days from the first reanimation bed, criteria. The service list of the
// record is normalised on the way; with the record's number (`recno` above 0) a repeated service is not
// reported again, as the record's own service check reports it.
struct CaseValues {
    std::vector<Diagnosis> secondary;
    ServiceLists services;
    long bed_days = 0, rean_days = 0, rean_bed_days = 0;
    std::vector<std::string> criteria;
};
CaseValues FCODMKB12(Reception& r, int usl_ok, long recno = -1);
// The same values of the whole case `id_sluch` of the current record's hospitalisation (`ID_GOSPIT`): its
// records in the case order of the working copy (order 4), dialysis service records left out, give their
// secondary diagnoses (each code of a field once), their services (before the reporting month 202202 one
// list per bed, from it one list for the case), their bed days summed and their criteria; the reanimation
// days and bed days count from the case's first КСГ bed with reanimation days on, in the bed order of the
// stay history. The lists of a record later in the file are normalised first, each change logged in the
// current record's edit log. `SRC` stays on its record and order.
CaseValues FCOD_MKB12(Reception& r, const RecordState& s, long id_sluch, int usl_ok);

// The check of the stated coefficients of a bed paid by КСГ against those due; `KOEF_IDS` gets the ids of
// the coefficients applied. Before the rule month 202404 the paid bed of a case (`KSG_OPLAT`) is checked
// with the values of its whole case and every other bed of it is held to coefficients of 1 and no КСЛП;
// from 202404 every bed is checked with its own values.
void PCALKOEF2(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
