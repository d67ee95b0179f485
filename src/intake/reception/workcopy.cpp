#include "intake/reception/workcopy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>

#include "intake/reception/filenames.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/stages.hpp"
#include "intake/reception/structure.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/fileio.hpp"
#include "shell/dictionary.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/util.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;
using fld::get;

std::string name_of(std::string_view path) {
    auto p = path.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}
bool same_path(std::string_view a, std::string_view b) { return text::upper(a) == text::upper(b); }

std::vector<std::string> field_names(const std::vector<dbf::FieldInfo>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.name);
    return out;
}

// Whether the fields of the table `file` are the first of `names`, in their order (false when it cannot be
// read).
bool begins_with(const std::vector<std::string>& names, const std::string& file) {
    dbf::Workspace own;
    shell::QuietErrors quiet;
    dbf::Area* a = own.use(file, "KEPT", dbf::kReadOnly);
    if (!a) return false;
    const std::vector<std::string> kept = field_names(a->structure());
    return kept.size() <= names.size() && std::equal(kept.begin(), kept.end(), names.begin());
}

// "Невозможно удалить файла ..." with the file's date and time and the system's code.
void cannot_remove(const std::string& path, int err, Reception& r) {
    struct stat st{};
    ::stat(sys::find_on_disk(path).c_str(), &st);
    const std::string d = Date::of(st.st_mtime).dtoc(), h = time_of_day(st.st_mtime);
    if (r.automatic())
        console_line("  Невозможно удалить файла "_cp + path + " от "_cp + d + ", " + h +
                     ". Код ошибки "_cp + os_code_text(err, 3) + ". Повторите прием !"_cp);
    else
        ui::PMSG("Сообщение|Невозможно удалить файла|~"_cp + path + "| от "_cp + d + ", " + h +
                 "~|Код ошибки ~"_cp + os_code_text(err, 3) + "~| Повторите прием !"_cp);
}

// Removes a file when it exists; false after the message when that failed.
bool remove_existing(const std::string& path, Reception& r) {
    if (!sys::exists_path(path)) return true;
    if (::unlink(sys::find_on_disk(path).c_str()) == 0) return true;
    cannot_remove(path, errno, r);
    return false;
}

bool rename_to(const std::string& from, const std::string& to, Reception& r) {
    if (::rename(sys::find_on_disk(from).c_str(), sys::host_path(to).c_str()) == 0) return true;
    cannot_remove(from, errno, r);
    return false;
}

bool copy_to(const std::string& from, const std::string& to, std::string_view title, Reception& r) {
    if (shell::COPYF(from, to, title)) return true;
    if (r.automatic())
        console_line("  Повторите прием !"_cp);
    else
        ui::PMSG("Сообщение| Повторите прием !"_cp);
    return false;
}

void put(dbf::Area* a, const char* name, const Value& v) { fld::put(a, name, v); }
std::string yyyymm(Date d) { return d.empty() ? std::string() : d.dtos().substr(0, 6); }

// Copies every row of `from` into the open `SRC` by field position; a row flagged deleted stays flagged.
bool copy_rows(dbf::Area* from, dbf::Area* to) {
    const auto& fs = from->structure();
    const auto& ts = to->structure();
    bool hidden = ws().deleted_hidden();
    ws().hide_deleted(false);
    std::uint32_t total = from->reccount();
    ProgressWindow win("Создание файла"_cp, total);
    bool ok = true;
    for (std::uint32_t n = 1; n <= total && ok; ++n) {
        from->go(n);
        if (!to->append()) ok = false;
        for (int i = 1; ok && i <= static_cast<int>(fs.size()) && i <= static_cast<int>(ts.size()); ++i) {
            const auto& f = fs[i - 1];
            const auto& t = ts[i - 1];
            Value v = from->field(i);
            if (f == t) {
                // A value its own field cannot hold fails the copy.
                if (!to->put(i, v)) ok = false;
                continue;
            }
            // A work field that came with another definition: a value its new definition cannot hold
            // stays empty (the preparation sets the work fields anew).
            v = shell::convert_value(v, f, t);
            if (!v.is_nil()) {
                shell::QuietErrors quiet;
                (void)to->put(i, v);
            }
        }
        if (ok && from->deleted()) ok = to->del();
        win.set(n);
    }
    if (ok) ok = to->flush();
    ws().hide_deleted(hidden);
    return ok;
}

}  // namespace

std::string FCRNATIVE(const std::string& file, Reception& r) {
    dbf::Area* src = ws().area("SRC");
    if (!src) return {};
    std::vector<dbf::FieldInfo> fields = src->structure();
    const std::vector<std::string> sent_names = field_names(fields);
    bool same = true;
    bool every_work_field = true;  // by name, whatever its definition
    for (const auto& w : work_fields(r.NVID, r.CYEARMONTH, Vars::global().get("CSETYEAR").text(), r.lpu, fields)) {
        if (std::find(sent_names.begin(), sent_names.end(), w.name) == sent_names.end()) every_work_field = false;
        same = CHECKFIELD(same, fields, w.name, w.type, w.len, w.dec);
    }
    ws().close("SRC");

    filenames::CopyNames names = filenames::copy_names(r);
    std::string folder = r.automatic() ? shell::folders().imp : shell::folders().program;
    std::string target = folder + names.name;
    std::string alt = folder + names.alternative;
    // The received file is the working copy itself: it keeps its name as it lies on disk.
    const bool is_target = same_path(file, target);
    if (is_target) target = file;
    // Under that name may lie the working copy of an earlier reception of the same file (after a refusal):
    // it carries every work field and its fields begin with those of the file as sent, kept under the
    // alternative name. That kept copy is never written again; only a file as the МО sends it, without the
    // work fields, takes its place.
    const bool earlier_copy = is_target && every_work_field && sys::exists_path(alt) && begins_with(sent_names, alt);

    if (same) {
        if (earlier_copy) {
            // Used in place; the file as sent stays as it was kept.
        } else if (is_target) {
            // The file as sent stays beside it under the alternative name before anything changes it.
            if (!copy_to(file, alt, "Прием Native.dbf"_cp, r)) return {};
        } else if (!copy_to(file, target, "Прием Native.dbf"_cp, r)) {
            return {};
        }
        ws().select(0);
        if (!ws().use(target, "SRC", dbf::kExclusive)) return {};
    } else {
        std::string source = file;
        if (earlier_copy) {
            // The work fields' definitions changed since: the working copy is built anew from the file as sent.
            source = alt;
        } else if (is_target) {
            if (!remove_existing(alt, r)) return {};
            if (!rename_to(file, alt, r)) return {};
            source = alt;
        }
        // A copy that cannot be built (a failure or an error that ends the program): the partial copy
        // goes and the МО's file takes its name back.
        struct Undo {
            bool armed = true;
            std::function<void()> fn;
            ~Undo() {
                if (!armed) return;
                try {
                    fn();
                } catch (...) {  // an error while unwinding must not end the program here
                }
            }
        } undo{true, [&] {
                   // The files first: an open area does not keep a file from being removed here.
                   if (earlier_copy) {
                       // The file as sent stays kept; a copy of it takes the received name again.
                       ::unlink(sys::find_on_disk(target).c_str());
                       shell::COPYF(alt, file);
                   } else if (is_target) {
                       ::unlink(sys::find_on_disk(target).c_str());
                       ::rename(sys::find_on_disk(alt).c_str(), sys::host_path(file).c_str());
                   }
                   ws().close("SRC");
                   ws().close("NATSRC");
               }};
        if (!dbf::Table::create(target, fields)) return {};
        ws().select(0);
        dbf::Area* to = ws().use(target, "SRC", dbf::kExclusive);
        if (!to) return {};
        ws().select(0);
        dbf::Area* from = ws().use(source, "NATSRC", dbf::kReadOnly);
        if (!from) return {};
        if (!copy_rows(from, to)) return {};
        ws().close("NATSRC");
        ws().select("SRC");
        undo.armed = false;
    }
    prepare_records(r);
    ws().area("SRC")->top();
    return target;
}

std::string FCRNATX(const std::string& file, Reception& r) {
    ws().close("XSRC");
    std::string target = sys::folder_of(r.work_copy) + "X" + text::upper(name_of(r.work_copy));
    if (same_path(file, target)) {
        target = file;
    } else if (!copy_to(file, target, "Прием XNative.dbf"_cp, r)) {
        return {};
    }
    ws().select(0);
    if (!ws().use(target, "XSRC", dbf::kExclusive)) return {};
    return target;
}

bool PINDEXSRC() {
    dbf::Area* src = ws().area("SRC");
    if (!src) return false;
    static const char* keys[4] = {
        "GUID1",
        "STR(PR_NOV)+PURPOSE+NUMBER+UPPER(SPOLIC)+STR(VPOLIC)+ If(NOVOR=\"0 \",UPPER(FAMILY+NAME+FATHER)+DTOS(DATE), "
        "UPPER(FAM_P+IM_P+OT_P)+DTOS(DATE_P))+NOVOR+ NHISTORY+OKATO_OMS+STR(ISHOD)+DTOS(DATE_END)+DTOS(DATE_BEG)",
        "GUID2+If(GUID1=GUID2, \"1\", \"2\")+GUID1",
        "STR(ID_GOSPIT)+STR(ID_SLUCH)+GUID2+IF(HMP_ID<>0.AND.DETAIL=3,GUID3,GUID1)+GUID1",
    };
    int cur = ws().selected();
    ws().select("SRC");
    bool ok = true;
    {
        ProgressWindow win("Индексирование файла"_cp, 4LL * src->reccount());
        for (int i = 0; i < 4 && ok; ++i) {
            dbf::IndexOptions o;
            o.progress = [&, i](std::uint32_t done, std::uint32_t total) { win.set(static_cast<long long>(i) * total + done); };
            ok = src->order_create(filenames::work_index(i + 1), keys[i], o);
        }
    }
    if (ok) {
        src->order_clear();
        for (int i = 1; i <= 4 && ok; ++i) ok = src->order_add(filenames::work_index(i));
        src->set_order(1);
        src->top();
    }
    ws().select(cur);
    return ok;
}

bool PINDEXXSRC(const std::string& file) {
    dbf::Area* x = ws().area("XSRC");
    if (!x) return false;
    ProgressWindow win("Индексирование файла "_cp + name_of(file), x->reccount());
    dbf::IndexOptions o;
    o.progress = [&](std::uint32_t done, std::uint32_t) { win.set(done); };
    return x->order_create(filenames::companion_index(), "GUID1", o);
}

int FSMOFIN(std::string_view cod, std::string_view ym) {
    std::string c = text::padr(cod.substr(0, std::min<std::size_t>(cod.size(), 2)), 2);
    if (c == "57") return 57;
    if (c == "30") return 30;
    if (c == "36" || c == "1 ") return 36;
    bool is3 = c == "3 " || c == "42" || c == "43" || c == "44" || c == "45";
    if (ym < "202204") {
        if (is3) return 3;
    } else if (is3 || c == "58") {
        return 58;
    }
    if (c == "39" || c == "31" || c == "38") return 39;
    return 0;
}

void prepare_records(Reception& r) {
    dbf::Area* a = ws().area("SRC");
    if (!a) return;
    const std::string& ym = r.CYEARMONTH;
    const bool b202304 = ym < "202304";
    const bool has_sank2 = a->field_pos("SANK2") != 0;
    const Value zero(Num(0));
    const Value empty_date{Date()};
    static const char* const zeros[] = {
        "ID_GOSPIT", "OVER_BASE", "DISP_SPEC", "DISP_TYP", "DISP_LEVEL", "DETAIL", "DISP_OPLAT", "SUMZAK",
        "SUMGOSP", "KSG_SLUCH", "KPG_SLUCH", "IDC", "ID_SLUCH", "KSG_OPLAT", "SUMV2", "SUMP2", "TAR1_T2",
        "TAR1_S2", "MYKPG", "MYKSG", "SPEC1_T", "SPEC1_V", "DIAL", "LPU_FROM", "SIZETAR_ID", "CNT_VISIT",
        "SUMD1_T", "SUMD1_V", "SUMD1_P", "SUMD2_T", "SUMD2_V", "SUMD2_P", "DZP", "KOEF_PRI"};
    static const char* const zeros_before_202304[] = {"DISPPERIOD", "BED_PATHOL", "CATEG2"};

    int cur = ws().selected();
    ws().select("SRC");
    a->set_order(0);
    ProgressWindow win("Подготовка файла"_cp, a->reccount());
    for (bool more = a->top(); more; more = a->skip()) {
        if (ym < "202210") {
            std::string mkb = text::rtrim(get(a, "COD_MKB").text());
            if (mkb.size() == 4 && mkb.back() == '.') put(a, "COD_MKB", Value(mkb.substr(0, 3)));
        }
        std::string nh = get(a, "NHISTORY").text();
        if (text::upper(nh) != nh) put(a, "NHISTORY", Value(text::upper(nh)));
        std::string ds = get(a, "DOCSER").text();
        std::string ds2 = text::upper(text::alltrim(ds));
        if (text::rtrim(ds) != ds2) put(a, "DOCSER", Value(ds2));
        if (a->field_pos("NOVOR") && text::alltrim(get(a, "NOVOR").text()).empty()) put(a, "NOVOR", Value("0"));

        for (const char* f : {"SUMP", "PR", "MUT_FD", "CATEGORY"}) put(a, f, zero);
        for (const char* f : zeros) put(a, f, zero);
        if (b202304)
            for (const char* f : zeros_before_202304) put(a, f, zero);
        for (const char* f : {"GZ", "KVAL", "LVL", "KOEF_IDS", "SPEC1_FLD"}) put(a, f, Value(""));
        for (const char* f : {"DATE_RUL", "DATE_TAR", "DATE_TAR_D", "TAR1_D", "TAR2_D"}) put(a, f, empty_date);
        put(a, "AGE_DISP", Value(Num(-1)));
        put(a, "KOEFF", Value(Num(1)));

        // Bed days.
        if (a->field_pos("BED_STAT")) {
            long days = 0;
            int place = static_cast<int>(get(a, "PLACE").num().to_int());
            if ((r.NVID == 1 && place == 6) || r.NVID == 2) {
                int st = steps_of(r).stay_type ? steps_of(r).stay_type(place, get(a, "PURPOSE").text()) : 0;
                Date b = get(a, "DATE_BEG").date(), e = get(a, "DATE_END").date();
                if (st != 0 && !b.empty() && !e.empty() && b <= e)
                    days = st == 1 ? (b == e ? 1 : e - b) : e - b + 1;
            }
            put(a, "BED_STAT", Value(Num(days)));
        }

        // Months of resubmissions.
        if (ym.substr(4, 2) != "01" && get(a, "RSLT").num() != Num(0) && get(a, "PR_NOV").num() == Num(1)) {
            long long del_prev = get(a, "DEL_PREV").num().to_int();
            Date vip = get(a, "DATE_VIPIS").date();
            if ((del_prev == 0 || del_prev == 9) && !vip.empty()) {
                std::string m = yyyymm(vip);
                long long obr = get(a, "OBR_VIS").num().to_int();
                Date nxt = get(a, "VISIT_NXT").date();
                if (r.NVID == 1 && get(a, "USL_OK").num() == Num(3) && (obr == 0 || obr == 1) && !nxt.empty())
                    m = yyyymm(nxt);
                if (m < ym) {
                    auto& list = del_prev == 0 ? r.APR_NOV2 : r.APR_NOV3;
                    if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
                }
            }
        }

        // Second sanction fields.
        if (has_sank2) {
            Num sank = get(a, "SANK").num(), sank2 = get(a, "SANK2").num();
            if (!sank2.is_zero() && sank.is_zero()) {
                put(a, "SANK", get(a, "SANK2"));
                put(a, "S_TIP", get(a, "S_TIP2"));
            } else if (!sank.is_zero() && sank2.is_zero()) {
                put(a, "SANK2", get(a, "SANK"));
                put(a, "S_TIP2", get(a, "S_TIP"));
            }
        }

        // First acts per financing group.
        if (get(a, "SANK").num() > Num(0) && get(a, "S_TIP").num() == Num(1)) {
            std::string num_act = text::alltrim(get(a, "NUM_ACT").text());
            Date date_act = get(a, "DATE_ACT").date();
            if (!num_act.empty() && !date_act.empty()) {
                int group = FSMOFIN(get(a, "COD_SMO").text(), ym);
                bool known = std::any_of(r.ANUM_ACT1.begin(), r.ANUM_ACT1.end(),
                                         [&](const FirstAct& f) { return f.group == group; });
                if (!known) {
                    FirstAct act{group, num_act, date_act, static_cast<long>(a->recno()),
                                 text::alltrim(get(a, "GUID1").text())};
                    r.ANUM_ACT1.push_back(act);
                    r.ADATE_ACT1.push_back(act);
                }
            }
        }
        (void)a->commit();  // a failed write of the working copy is told by the error channel
        win.set(a->recno());
    }
    a->top();
    ws().select(cur);
}

}  // namespace tarvel::intake
