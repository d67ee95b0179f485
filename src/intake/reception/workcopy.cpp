#include "intake/reception/workcopy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>
#include <optional>

#include "intake/reception/filenames.hpp"
#include "intake/reception/hold.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/stages.hpp"
#include "intake/reception/structure.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "shell/auto.hpp"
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

// A line for the operator that asks nothing of him: the console (and so the daily log) of an automatic run,
// the daily log otherwise (a box that waits for a key would keep the file held meanwhile).
void tell(Reception& r, const std::string& t) {
    if (r.automatic()) console_line("  " + t);
    else shell::daily_log_line(t);
}

// Whether the received file lying at `path` holds a number its own field cannot hold: refused then
// (refuse_value), as before anything else.
bool refused_for_values_at(const std::string& path, Reception& r) {
    dbf::Workspace own;
    dbf::Area* a = own.use(path, "VALUES", dbf::kReadOnly);
    return a && refused_for_values_of(a->table(), r);
}

// "Повторите прием !": the copy could not be made.
void cannot_copy(Reception& r) {
    if (r.automatic())
        console_line("  Повторите прием !"_cp);
    else
        ui::PMSG("Сообщение| Повторите прием !"_cp);
}

bool copy_to(const std::string& from, const std::string& to, std::string_view title, Reception& r) {
    if (shell::COPYF(from, to, title)) return true;
    cannot_copy(r);
    return false;
}

// ---- The working copy's own mark
//
// Header bytes 16 to 27 of a table are reserved and nothing else writes them. The working copy carries there
// "TVW0" from the moment it is made (the file appears whole with its header, see Table::create), and once it
// is whole and on disk "TVW1", the size of the file it was made from and a hash of that file's content: so a
// file under one of the program's own names is known for the program's own (no МО's file carries it), and a
// copy in the export folder tells which file it was made from.
constexpr std::int64_t kMarkAt = 16;
constexpr std::size_t kMarkLen = 12;
constexpr std::string_view kMaking = "TVW0";

// The mark of a copy made from the open file `fd`: its size and a checksum of its content (content_sum); ""
// when the file cannot be read.
std::string mark_of_fd(int fd) {
    struct stat st{};
    const bool stated = ::fstat(fd, &st) == 0;
    const auto sum = content_sum(fd);
    if (!stated || !sum) return {};
    const auto hash = static_cast<std::uint32_t>(*sum ^ (*sum >> 32));
    std::string mark = "TVW1";
    for (std::uint32_t v : {static_cast<std::uint32_t>(st.st_size), hash})
        for (int i = 0; i < 4; ++i) mark += static_cast<char>((v >> (8 * i)) & 0xFF);
    return mark;
}

// Whether the file at the host path `host` carries the program's mark (whole or being made).
bool carries_mark(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char got[3];
    const bool read = ::pread(fd, got, 3, kMarkAt) == 3;
    ::close(fd);
    return read && std::string_view(got, 3) == "TVW";
}

// Puts the open copy (`a`, the file `path`) on disk, then marks it whole and puts the mark on disk.
bool mark_whole(dbf::Area* a, const std::string& path, const std::string& mark) {
    if (mark.size() != kMarkLen || !a->commit() || !a->table().write_pending()) return false;
    // A flush made behind the copy that failed was told to that flush alone.
    if (!a->table().finish_writeback()) return false;
    int fd = sys::files().open(sys::find_on_disk(path), O_WRONLY);
    if (fd < 0) return false;
    bool ok = sys::files().sync(fd);
    if (ok) {
        sys::before_write();
        ok = sys::files().write_at(fd, mark, kMarkAt) && sys::files().sync(fd);
    }
    return sys::files().close(fd) && ok;
}

// The names of the program's own that a working copy is made under beside `target`: its name with ".wip",
// then with ".1.wip" ... ".9.wip" (taken when something that is not the program's lies under the first).
std::string own_name(const std::string& target, int k) {
    const std::string name = name_of(target);
    const auto dot = name.rfind('.');
    return sys::folder_of(target) + (dot == std::string::npos ? name : name.substr(0, dot)) +
           (k == 0 ? std::string() : "." + std::to_string(k)) + ".wip";
}
constexpr int kOwnNames = 10;

// Whether another open holds the file (a table opened by a run that is still going).
bool in_use(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = dbf::kModeLockByte;
    fl.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Removes the temporary files that a run killed while it made a file of `files` left in the folder
// ("<name>.tmp", "<name>.<process>.<n>.tmp").
void remove_temporaries(const std::string& folder, const std::vector<std::string>& files) {
    const std::string host_folder = sys::find_on_disk(folder);
    std::vector<std::string> stems;
    for (const auto& f : files) stems.push_back(text::upper(text::to_cp866(name_of(sys::find_on_disk(f)))) + ".");
    bool removed = false;
    if (DIR* d = ::opendir(host_folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string host_name = e->d_name;
            const std::string name = text::upper(text::to_cp866(host_name));
            bool leftover = false;
            for (const auto& stem : stems)
                leftover = leftover || (name.size() > stem.size() + 3 && name.compare(0, stem.size(), stem) == 0 &&
                                        name.compare(name.size() - 4, 4, ".TMP") == 0);
            if (leftover) removed = sys::files().remove(host_folder + "/" + host_name) || removed;
        }
        ::closedir(d);
    }
    if (removed) (void)sys::sync_folder_of(host_folder + "/.");
}

// The name the working copy of `target` is made under: the first of the program's own names that is free
// once what a killed run left under them is gone. A file there that carries the program's mark and that no
// run holds is such a leftover; anything else (a directory, a link, a file of somebody else's) is told by its
// name and left as it lies, and the next name is taken. "" when none is free (told).
std::string own_copy_name(const std::string& target, Reception& r) {
    std::string free;
    bool removed = false;
    for (int k = 0; k < kOwnNames; ++k) {
        const std::string own = own_name(target, k), host = sys::host_path(own);
        struct stat st{};
        if (::lstat(host.c_str(), &st) != 0) {
            if (free.empty() && errno == ENOENT) free = own;
            continue;
        }
        if (S_ISREG(st.st_mode) && carries_mark(host) && !in_use(host) && sys::files().remove(host)) {
            removed = true;
            if (free.empty()) free = own;
            continue;
        }
        tell(r, "Под именем "_cp + text::to_cp866(host) + " лежит не рабочая копия программы; оставлено как есть"_cp);
    }
    if (removed) (void)sys::sync_folder_of(sys::host_path(own_name(target, 0)));
    if (free.empty()) cannot_copy(r);
    return free;
}

std::string yyyymm(Date d) { return d.empty() ? std::string() : d.dtos().substr(0, 6); }

// The preparation of the working copy's rows: the work fields set anew and the values that the controls
// expect made plain, on a row's bytes, with the positions of the fields resolved once for the table. A field
// that the table does not have reads as nil and is left unwritten.
class RowPrep {
public:
    RowPrep(const dbf::Table& t, Reception& r) : t_(t), r_(r), ym_(r.CYEARMONTH) {
        auto at = [&](const char* name) { return t.field_index(name); };
        for (const char* f : {"SUMP", "PR", "MUT_FD", "CATEGORY", "ID_GOSPIT", "OVER_BASE", "DISP_SPEC", "DISP_TYP",
                              "DISP_LEVEL", "DETAIL", "DISP_OPLAT", "SUMZAK", "SUMGOSP", "KSG_SLUCH", "KPG_SLUCH",
                              "IDC", "ID_SLUCH", "KSG_OPLAT", "SUMV2", "SUMP2", "TAR1_T2", "TAR1_S2", "MYKPG",
                              "MYKSG", "SPEC1_T", "SPEC1_V", "DIAL", "LPU_FROM", "SIZETAR_ID", "CNT_VISIT",
                              "SUMD1_T", "SUMD1_V", "SUMD1_P", "SUMD2_T", "SUMD2_V", "SUMD2_P", "DZP", "KOEF_PRI"})
            zeros_.push_back(at(f));
        if (ym_ < "202304")
            for (const char* f : {"DISPPERIOD", "BED_PATHOL", "CATEG2"}) zeros_.push_back(at(f));
        for (const char* f : {"GZ", "KVAL", "LVL", "KOEF_IDS", "SPEC1_FLD"}) blanks_.push_back(at(f));
        for (const char* f : {"DATE_RUL", "DATE_TAR", "DATE_TAR_D", "TAR1_D", "TAR2_D"}) no_dates_.push_back(at(f));
        cod_mkb_ = at("COD_MKB"), nhistory_ = at("NHISTORY"), docser_ = at("DOCSER"), novor_ = at("NOVOR");
        age_disp_ = at("AGE_DISP"), koeff_ = at("KOEFF"), bed_stat_ = at("BED_STAT"), place_ = at("PLACE");
        purpose_ = at("PURPOSE"), date_beg_ = at("DATE_BEG"), date_end_ = at("DATE_END"), rslt_ = at("RSLT");
        pr_nov_ = at("PR_NOV"), del_prev_ = at("DEL_PREV"), date_vipis_ = at("DATE_VIPIS");
        obr_vis_ = at("OBR_VIS"), visit_nxt_ = at("VISIT_NXT"), usl_ok_ = at("USL_OK"), sank_ = at("SANK");
        sank2_ = at("SANK2"), s_tip_ = at("S_TIP"), s_tip2_ = at("S_TIP2"), num_act_ = at("NUM_ACT");
        date_act_ = at("DATE_ACT"), cod_smo_ = at("COD_SMO"), guid1_ = at("GUID1");
        for (int f : zeros_) fix(f, zero_);
        for (int f : blanks_) fix(f, blank_);
        for (int f : no_dates_) fix(f, no_date_);
        fix(age_disp_, minus_one_);
        fix(koeff_, one_);
        merge_fixed();
    }

    // Prepares the row `rec`, record `recno` of the working copy.
    void operator()(char* rec, std::uint32_t recno) {
        rec_ = rec;
        const std::string& ym = ym_;
        if (ym < "202210") {
            std::string mkb = text::rtrim(get(cod_mkb_).text());
            if (mkb.size() == 4 && mkb.back() == '.') put(cod_mkb_, Value(mkb.substr(0, 3)));
        }
        std::string room;
        if (const std::string_view nh = text(nhistory_, room); !text::is_upper(nh))
            put(nhistory_, Value(text::upper(nh)));
        // The series without its blanks in capitals, unless it already reads so before its trailing blanks.
        const std::string_view ds = text(docser_, room);
        if (const std::string_view core = text::alltrim_view(ds);
            !core.empty() && (core.data() != ds.data() || !text::is_upper(core)))
            put(docser_, Value(text::upper(core)));
        if (novor_ >= 0 && text::alltrim_view(text(novor_, room)).empty()) put(novor_, Value("0"));

        if (merged_) {
            for (const Fixed& x : puts_) put(x.field, *x.value);
            for (const Block& b : blocks_) std::memcpy(rec_ + b.at, b.bytes.data(), b.bytes.size());
        } else {
            for (const Fixed& x : fixed_) {
                if (x.bytes.empty()) put(x.field, *x.value);
                else std::memcpy(rec_ + x.at, x.bytes.data(), x.bytes.size());
            }
        }

        // Bed days.
        if (bed_stat_ >= 0) {
            long days = 0;
            int place = static_cast<int>(get(place_).num().to_int());
            if ((r_.NVID == 1 && place == 6) || r_.NVID == 2) {
                int st = steps_of(r_).stay_type ? steps_of(r_).stay_type(place, get(purpose_).text()) : 0;
                Date b = get(date_beg_).date(), e = get(date_end_).date();
                if (st != 0 && !b.empty() && !e.empty() && b <= e) days = st == 1 ? (b == e ? 1 : e - b) : e - b + 1;
            }
            put(bed_stat_, Value(Num(days)));
        }

        // Months of resubmissions.
        if (ym.substr(4, 2) != "01" && get(rslt_).num() != Num(0) && get(pr_nov_).num() == Num(1)) {
            long long del_prev = get(del_prev_).num().to_int();
            Date vip = get(date_vipis_).date();
            if ((del_prev == 0 || del_prev == 9) && !vip.empty()) {
                std::string m = yyyymm(vip);
                long long obr = get(obr_vis_).num().to_int();
                Date nxt = get(visit_nxt_).date();
                if (r_.NVID == 1 && get(usl_ok_).num() == Num(3) && (obr == 0 || obr == 1) && !nxt.empty())
                    m = yyyymm(nxt);
                if (m < ym) {
                    auto& list = del_prev == 0 ? r_.APR_NOV2 : r_.APR_NOV3;
                    if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
                }
            }
        }

        // Second sanction fields.
        if (sank2_ >= 0) {
            Num sank = get(sank_).num(), sank2 = get(sank2_).num();
            if (!sank2.is_zero() && sank.is_zero()) {
                put(sank_, get(sank2_));
                put(s_tip_, get(s_tip2_));
            } else if (!sank.is_zero() && sank2.is_zero()) {
                put(sank2_, get(sank_));
                put(s_tip2_, get(s_tip_));
            }
        }

        // First acts per financing group.
        if (get(sank_).num() > Num(0) && get(s_tip_).num() == Num(1)) {
            std::string num_act = text::alltrim(get(num_act_).text());
            Date date_act = get(date_act_).date();
            if (!num_act.empty() && !date_act.empty()) {
                int group = FSMOFIN(get(cod_smo_).text(), ym);
                bool known = std::any_of(r_.ANUM_ACT1.begin(), r_.ANUM_ACT1.end(),
                                         [&](const FirstAct& f) { return f.group == group; });
                if (!known) {
                    FirstAct act{group, num_act, date_act, static_cast<long>(recno), text::alltrim(get(guid1_).text())};
                    r_.ANUM_ACT1.push_back(act);
                    r_.ADATE_ACT1.push_back(act);
                }
            }
        }
    }

private:
    // A work field that every row gets the same value in: its bytes made once, where the value fits the
    // field; otherwise the value is stored row by row (and its failure told).
    struct Fixed {
        int field;
        const Value* value;
        std::size_t at;
        std::string bytes;
    };
    void fix(int f, const Value& v) {
        if (f < 0) return;
        const dbf::FieldInfo& info = t_.fields()[static_cast<std::size_t>(f)];
        std::string bytes;
        if ((info.type == 'N' || info.type == 'F') && v.is_number()) {
            bytes = str(v.num(), info.len, info.dec);
            if (bytes.find('*') != std::string::npos) bytes.clear();
        } else if (info.type == 'D' && v.is_date()) {
            bytes = v.date().dtos();
        } else if (info.type == 'C' && v.is_text()) {
            bytes = text::padr(v.text(), static_cast<std::size_t>(info.len));
        }
        std::vector<char> blank(t_.record_len(), ' ');
        const auto at = static_cast<std::size_t>(t_.raw(blank.data(), f).data() - blank.data());
        if (bytes.size() != static_cast<std::size_t>(info.len)) bytes.clear();
        fixed_.push_back({f, &v, at, std::move(bytes)});
    }
    // The fixed bytes of neighbouring fields joined into blocks, when no field is fixed twice (the fields
    // then do not overlap and the order of the writes does not matter); the values that are stored row by
    // row keep their order.
    struct Block {
        std::size_t at;
        std::string bytes;
    };
    void merge_fixed() {
        std::vector<int> seen;
        for (const Fixed& x : fixed_) seen.push_back(x.field);
        std::sort(seen.begin(), seen.end());
        if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return;
        std::vector<const Fixed*> bytes;
        for (const Fixed& x : fixed_) {
            if (x.bytes.empty()) puts_.push_back(x);
            else bytes.push_back(&x);
        }
        std::sort(bytes.begin(), bytes.end(), [](const Fixed* a, const Fixed* b) { return a->at < b->at; });
        for (const Fixed* x : bytes) {
            if (!blocks_.empty() && blocks_.back().at + blocks_.back().bytes.size() == x->at)
                blocks_.back().bytes += x->bytes;
            else
                blocks_.push_back({x->at, x->bytes});
        }
        merged_ = true;
    }
    Value get(int f) const { return f < 0 ? Value() : t_.get(rec_, f); }
    // The text of field `f`: a text field's bytes as stored; the text of any other field's value, kept in
    // `room` (good until the next call with it).
    std::string_view text(int f, std::string& room) const {
        if (f >= 0 && t_.fields()[static_cast<std::size_t>(f)].type == 'C') return t_.raw(rec_, f);
        room = get(f).text();
        return room;
    }
    // A value the field cannot hold is told by the error channel; the field keeps its bytes.
    void put(int f, const Value& v) const {
        if (f >= 0) (void)t_.put(rec_, f, v);
    }

    const dbf::Table& t_;
    Reception& r_;
    const std::string ym_;
    const Value zero_{Num(0)}, blank_{""}, no_date_{Date()}, minus_one_{Num(-1)}, one_{Num(1)};
    std::vector<int> zeros_, blanks_, no_dates_;
    std::vector<Fixed> fixed_;
    bool merged_ = false;
    std::vector<Fixed> puts_;
    std::vector<Block> blocks_;
    int cod_mkb_, nhistory_, docser_, novor_, age_disp_, koeff_, bed_stat_, place_, purpose_, date_beg_, date_end_,
        rslt_, pr_nov_, del_prev_, date_vipis_, obr_vis_, visit_nxt_, usl_ok_, sank_, sank2_, s_tip_, s_tip2_,
        num_act_, date_act_, cod_smo_, guid1_;
    char* rec_ = nullptr;
};

// The four orders of the working copy: index file and key.
std::vector<std::pair<std::string, std::string>> work_orders() {
    static const char* keys[4] = {
        "GUID1",
        "STR(PR_NOV)+PURPOSE+NUMBER+UPPER(SPOLIC)+STR(VPOLIC)+ If(NOVOR=\"0 \",UPPER(FAMILY+NAME+FATHER)+DTOS(DATE), "
        "UPPER(FAM_P+IM_P+OT_P)+DTOS(DATE_P))+NOVOR+ NHISTORY+OKATO_OMS+STR(ISHOD)+DTOS(DATE_END)+DTOS(DATE_BEG)",
        "GUID2+If(GUID1=GUID2, \"1\", \"2\")+GUID1",
        "STR(ID_GOSPIT)+STR(ID_SLUCH)+GUID2+IF(HMP_ID<>0.AND.DETAIL=3,GUID3,GUID1)+GUID1",
    };
    std::vector<std::pair<std::string, std::string>> orders;
    for (int i = 0; i < 4; ++i) orders.emplace_back(filenames::work_index(i + 1), keys[i]);
    return orders;
}

// Rows read and prepared in blocks of about this many bytes.
constexpr std::size_t kBlockBytes = 1 << 20;

std::uint32_t rows_per_block(std::size_t reclen) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(reclen, 1)));
}

// Builds the open `SRC` from every row of `from` in one pass, each row prepared as it is built: fields of
// the same definition taken as their bytes, but a number whose bytes are not as its field writes its value
// (a blank, a sign or leading zeros) and a logical written as their field writes their value; a work field
// that came with another definition converted;
// a row flagged deleted stays flagged (and, when deleted rows are hidden, is not prepared).
// With `as_sent` (a `SRC` made with the header of `from`) every row is taken as its bytes, flag and all.
// With `fault`, each row's numbers are checked against their own fields first (ValueCheck): the first
// that does not fit stops the copy and is left in `fault`.
bool copy_rows(dbf::Area* from, dbf::Area* to, Reception& r, std::optional<std::string>* fault, bool as_sent) {
    dbf::Table& ft = from->table();
    dbf::Table& tt = to->table();
    const auto& fs = ft.fields();
    const auto& ts = tt.fields();
    // Stretches of fields of one definition lying alike in both rows, copied as bytes in one go; the
    // numbers and logicals among them are then looked at one by one.
    struct Run {
        std::size_t from, to, len;
    };
    std::vector<Run> runs;
    std::vector<int> by_value, converted;
    std::vector<std::size_t> from_at, to_at;  // where each common field begins in either row
    std::size_t fo = 1, to_off = 1;
    const std::size_t common = std::min(fs.size(), ts.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto& f = fs[i];
        const auto& t = ts[i];
        if (f == t) {
            if (!runs.empty() && runs.back().from + runs.back().len == fo && runs.back().to + runs.back().len == to_off)
                runs.back().len += static_cast<std::size_t>(f.len);
            else
                runs.push_back({fo, to_off, static_cast<std::size_t>(f.len)});
            // A date keeps its bytes as copied.
            if (f.type != 'C' && f.type != 'D') by_value.push_back(static_cast<int>(i));
        } else {
            converted.push_back(static_cast<int>(i));
        }
        from_at.push_back(fo);
        to_at.push_back(to_off);
        fo += static_cast<std::size_t>(f.len);
        to_off += static_cast<std::size_t>(t.len);
    }
    // The numbers and logicals among the fields copied as bytes, their places resolved once. A blank
    // number reads as zero, written as its field writes zero (when zero fits the field): blanks and then
    // a tail, which is all that needs writing over the blanks copied.
    struct Looked {
        int field;
        std::size_t from, to;
        int len, dec;
        bool number;
        std::size_t zero_at = 0;
        std::string zero_tail;  // empty: zero does not fit
    };
    std::vector<Looked> looked;
    for (int i : by_value) {
        const auto& f = fs[static_cast<std::size_t>(i)];
        Looked x{i, from_at[static_cast<std::size_t>(i)], to_at[static_cast<std::size_t>(i)], f.len, f.dec,
                 f.type == 'N' || f.type == 'F', 0, {}};
        if (x.number) {
            const std::string z = str(Num(0), f.len, f.dec);
            if (z.find('*') == std::string::npos && z.size() == static_cast<std::size_t>(f.len)) {
                x.zero_at = z.find_first_not_of(' ');
                x.zero_tail = z.substr(x.zero_at);
            }
        }
        looked.push_back(std::move(x));
    }
    // The bytes of the new row that no run covers (the flag, the other fields): blanked for each row, the
    // runs' bytes being copied over whole.
    struct Gap {
        std::size_t at, len;
    };
    std::vector<Gap> gaps;
    {
        std::size_t at = 0;
        for (const Run& run : runs) {
            if (run.to > at) gaps.push_back({at, run.to - at});
            at = run.to + run.len;
        }
        if (tt.record_len() > at) gaps.push_back({at, tt.record_len() - at});
    }
    // A row's numbers are all checked, in the order of its fields, as soon as one of them is not plainly
    // fine (a plain number, or a blank whose zero fits); a number field that is converted is checked
    // in every row.
    std::optional<ValueCheck> check;
    bool check_every_row = false;
    if (fault) {
        check.emplace(ft);
        for (int i : converted)
            if (fs[static_cast<std::size_t>(i)].type == 'N' || fs[static_cast<std::size_t>(i)].type == 'F')
                check_every_row = true;
    }
    const bool hidden = ws().deleted_hidden();
    RowPrep prep(tt, r);
    const std::size_t flen = ft.record_len();
    std::vector<char> block, row(tt.record_len());
    const std::uint32_t total = from->reccount(), per_block = rows_per_block(flen);
    ProgressWindow win(as_sent ? "Подготовка файла"_cp : "Создание файла"_cp, total);
    // The orders' keys are made from each row as it is written (see PINDEXSRC).
    to->orders_feed_begin(work_orders());
    bool ok = true;
    for (std::uint32_t first = 1; first <= total && ok;) {
        block.resize(static_cast<std::size_t>(std::min(per_block, total - first + 1)) * flen);
        const std::uint32_t got = ft.read_many(first, std::min(per_block, total - first + 1), block.data());
        if (got == 0) {
            ok = false;
            break;
        }
        if (as_sent) {
            // The rows prepared where they were read, then written in one go from there.
            for (std::uint32_t k = 0; k < got && ok; ++k) {
                char* rec = block.data() + static_cast<std::size_t>(k) * flen;
                if (check) {
                    *fault = check->fault(rec, first + k);
                    if (fault->has_value()) ok = false;
                }
                if (ok && !(hidden && rec[0] == '*')) prep(rec, first + k);
            }
            if (ok && tt.append_many(block.data(), got) != first) ok = false;
            for (std::uint32_t k = 0; k < got && ok; ++k)
                to->orders_feed(block.data() + static_cast<std::size_t>(k) * flen, first + k);
            first += got;
            win.set(first - 1);
            tt.start_writeback();
            continue;
        }
        for (std::uint32_t k = 0; k < got && ok; ++k) {
            const std::uint32_t n = first + k;
            const char* src = block.data() + static_cast<std::size_t>(k) * flen;
            bool row_checked = false;
            auto values_fit = [&] {
                if (!check || row_checked) return true;
                row_checked = true;
                *fault = check->fault(src, n);
                return !fault->has_value();
            };
            if (check_every_row && !(ok = values_fit())) break;
            for (const Gap& gap : gaps) std::memset(row.data() + gap.at, ' ', gap.len);
            for (const Run& run : runs) std::memcpy(row.data() + run.to, src + run.from, run.len);
            // A value its own field cannot hold fails the copy.
            for (const Looked& x : looked) {
                const char* p = src + x.from;
                if (x.number) {
                    if (x.len > 0 && p[x.len - 1] != ' ' && plain_number(p, x.len, x.dec)) continue;
                    const NumberCopy how = number_copy(p, x.len, x.dec, !x.zero_tail.empty());
                    if (how == NumberCopy::Zero) {
                        char* to = row.data() + x.to + x.zero_at;
                        for (std::size_t k = 0; k < x.zero_tail.size(); ++k) to[k] = x.zero_tail[k];
                        continue;
                    }
                    if (!(ok = values_fit())) break;
                    if (how == NumberCopy::Bytes) continue;
                }
                if (!(ok = tt.put(row.data(), x.field, ft.get(src, x.field)))) break;
            }
            for (int i : converted) {
                // A work field that came with another definition: a value its new definition cannot hold
                // stays empty (the preparation sets the work fields anew).
                const Value v = shell::convert_value(ft.get(src, i), fs[static_cast<std::size_t>(i)],
                                                     ts[static_cast<std::size_t>(i)]);
                if (!v.is_nil()) {
                    shell::QuietErrors quiet;
                    (void)tt.put(row.data(), i, v);
                }
            }
            if (!ok) break;
            const bool deleted = src[0] == '*';
            if (deleted) row[0] = '*';
            if (!(hidden && deleted)) prep(row.data(), n);
            if (tt.append(row.data()) != n)
                ok = false;
            else
                to->orders_feed(row, n);
            win.set(n);
        }
        first += got;
        // The copy is flushed to the disk once whole: its rows start on their way meanwhile.
        tt.start_writeback();
    }
    // A scratch table of this reception: written out, not waited for on the disk.
    if (ok) ok = to->commit() && tt.write_pending();
    to->top();
    return ok;
}

}  // namespace

namespace {

// What the statement file's header says of its length against what it is: whole (its header's records,
// and at most the end-of-file byte after them), longer, shorter; Unknown when no header can be read.
enum class Shape { Whole, Longer, Shorter, Unknown };
Shape shape_of(int fd) {
    struct stat st{};
    unsigned char h[12];
    if (::fstat(fd, &st) != 0 || ::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return Shape::Unknown;
    const std::uint64_t count = h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<std::uint64_t>(h[7]) << 24);
    const std::uint64_t head = h[8] | (h[9] << 8), len = h[10] | (h[11] << 8);
    if (head < 33 || len == 0) return Shape::Unknown;
    const std::uint64_t want = head + count * len, size = static_cast<std::uint64_t>(st.st_size);
    if (size < want) return Shape::Shorter;
    return size > want + 1 ? Shape::Longer : Shape::Whole;
}

long long ns_of(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

bool take_statement(Reception& r) {
    const std::string host = sys::find_on_disk(r.cFile);
    const double quiet = sys::seconds("write_quiet", kWriteQuietSeconds);
    const double bound = sys::seconds("write_wait", kWriteWaitSeconds);
    sys::Clock& clock = sys::clock();
    const std::int64_t start = clock.now_ms();
    bool told = false;
    for (;;) {
        // The file under the name now, held open: its identity is this file's from here, whatever is put under
        // its name later.
        r.statement_held.hold(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
        const int fd = r.statement_held.fd();
        if (fd < 0) return true;  // the opening by the name tells what is wrong
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
        const Shape shape = shape_of(fd);
        // Changed moments ago by the file system's own clock: a write (or the file's putting under the name)
        // may be going on.
        const auto now = folder_clock(r.cFile);
        const long long changed = std::max(ns_of(st.st_mtim), ns_of(st.st_ctim));
        const double age = now ? static_cast<double>(ns_of(*now) - changed) / 1e9 : 1e9;
        const bool whole = shape != Shape::Longer && shape != Shape::Shorter;
        // A file not as long as its header says is waited for while it may still be written: until it has
        // stood unchanged four times as long as a whole one must.
        const bool settled = age >= (whole ? quiet : 4 * quiet);
        const bool bounded = static_cast<double>(clock.now_ms() - start) / 1000.0 >= bound;
        if (settled || bounded) {
            // A file that never came whole: one longer than its header says is refused here; one shorter is
            // refused by its reading, which names the fault; one that keeps changing is read as it is now and
            // compared after each step and at the verdict.
            if (shape == Shape::Longer) {
                const std::string t = "Файл "_cp + r.cFile +
                                      " длиннее, чем указано в его заголовке: он записывается или записан не полностью. Файл не принят"_cp;
                refuse_and_tell(r, {t}, "Сообщение|Файл "_cp + r.cFile +
                                            "|длиннее, чем указано в его заголовке:|он записывается или записан не полностью.|Файл не принят"_cp);
                r.refusal = t;
                return false;
            }
            break;
        }
        if (!told) {
            tell(r, "Файл "_cp + r.cFile + " записывается, жду окончания записи"_cp);
            told = true;
        }
        clock.sleep_ms(100);
    }
    r.statement_sum = content_sum(r.statement_held.fd());
    r.statement_held.note();
    return true;
}

bool statement_as_read(const Reception& r) {
    const int fd = r.statement_held.fd();
    if (fd < 0) return true;
    return name_holds(r.cFile, fd) && r.statement_held.unchanged() && content_sum(fd) == r.statement_sum;
}

bool one_spelling(Reception& r) {
    const std::string folder = sys::folder_of(r.cFile);
    const std::string want = text::upper(text::to_cp866(name_of(sys::host_path(r.cFile))));
    std::vector<std::string> found;
    if (DIR* d = ::opendir(sys::find_on_disk(folder).c_str())) {
        while (const dirent* e = ::readdir(d))
            if (text::upper(text::to_cp866(e->d_name)) == want) found.push_back(text::to_cp866(e->d_name));
        ::closedir(d);
    }
    if (found.size() < 2) return true;
    std::sort(found.begin(), found.end());
    std::string names;
    for (std::size_t i = 0; i < found.size(); ++i)
        names += (i == 0 ? std::string() : i + 1 == found.size() ? std::string(" и "_cp) : std::string(", ")) + found[i];
    const std::string t = "В папке "_cp + folder + " файлы "_cp + names +
                          " под одним именем: который из них принимать, неизвестно. Файл не принят"_cp;
    refuse_and_tell(r, {t}, "Сообщение|В папке "_cp + folder + "|файлы "_cp + names +
                                "|под одним именем: который из них принимать, неизвестно.|Файл не принят"_cp);
    r.refusal = t;
    return false;
}

std::string FCRNATIVE(const std::string& file, Reception& r) {
    dbf::Area* src = ws().area("SRC");
    if (!src) return {};
    std::vector<dbf::FieldInfo> fields = src->structure();
    bool same = true;
    for (const auto& w : work_fields(r.NVID, r.CYEARMONTH, Vars::global().get("CSETYEAR").text(), r.lpu, fields))
        same = CHECKFIELD(same, fields, w.name, w.type, w.len, w.dec);

    filenames::CopyNames names = filenames::copy_names(r);
    std::string folder = r.automatic() ? shell::folders().imp : shell::folders().program;
    std::string target = folder + names.name;
    // The received file carries the working copy's name itself (the automatic mode): the copy is made and
    // worked on under a name of the program's own beside it and takes that name only in the export folder;
    // the file as sent takes the alternative name at its acceptance, and never moves or changes before.
    const bool is_target = same_path(file, target);
    if (is_target) target = file;
    const std::string build = is_target ? own_copy_name(target, r) : own_name(target, 0);
    if (build.empty()) return {};
    remove_temporaries(folder, {build, target});
    if (!is_target) {
        const std::string host = sys::host_path(build);
        struct stat st{};
        if (::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !in_use(host)) (void)sys::files().remove(host);
    }
    // The numbers of the received file are checked by the copy, row by row, as it reads them.
    const bool values_in_copy = r.values_unchecked;
    if (!values_in_copy && refused_for_values(r)) return {};
    r.values_unchecked = false;
    ws().close("SRC");

    const int read = r.statement_held.fd();
    std::string mark;
    if (read >= 0) {
        mark = mark_of_fd(read);
    } else if (const int fd = ::open(sys::find_on_disk(file).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        mark = mark_of_fd(fd);
        ::close(fd);
    }
    struct Undo {
        bool armed = true;
        std::string build;
        ~Undo() {
            if (!armed) return;
            try {
                ws().close("SRC");
                ws().close("NATSRC");
                ::unlink(sys::find_on_disk(build).c_str());
            } catch (...) {  // an error while unwinding must not end the program here
            }
        }
    } undo{true, build};
    {
        // A copy that cannot even begin, when the copy was to check the numbers: the file is refused for
        // its numbers first, as before anything else.
        auto cannot_begin = [&] {
            if (values_in_copy) {
                ws().close("SRC");
                ws().close("NATSRC");
                ::unlink(sys::find_on_disk(build).c_str());
                (void)refused_for_values_at(file, r);
            }
            return std::string();
        };
        // A file that already has every work field is copied as it came, its header too, each row
        // prepared as it is copied: the file is read once and the copy written once. The copy carries the
        // program's mark from its first moment.
        auto created = [&] {
            if (!same) return dbf::Table::create(build, fields, kMaking);
            auto sent = dbf::Table::open(file, dbf::kReadOnly);
            return sent && dbf::Table::create_like(build, *sent, kMaking);
        };
        if (!created()) return cannot_begin();
        ws().select(0);
        dbf::Area* to = ws().use(build, "SRC", dbf::kExclusive);
        if (!to) return cannot_begin();
        ws().select(0);
        dbf::Area* from = ws().use(file, "NATSRC", dbf::kReadOnly);
        if (!from) return cannot_begin();
        // The copy reads the very file the reception read.
        if (read >= 0 && !name_holds(file, read)) {
            ws().close("SRC");
            ws().close("NATSRC");
            ::unlink(sys::find_on_disk(build).c_str());
            undo.armed = false;
            refuse_replaced(r, file);
            return {};
        }
        std::optional<std::string> bad_value;
        // (A file copied as it came shows the copy's box while its rows are copied and prepared.)
        std::optional<shell::CopyBox> box;
        if (same) box.emplace(file, build, "Прием Native.dbf"_cp);
        const bool copied = copy_rows(from, to, r, values_in_copy ? &bad_value : nullptr, same);
        box.reset();
        if (!copied) {
            if (bad_value) {
                // Refused as the file was before the copy began: the copy goes, nothing else changed.
                ws().close("SRC");
                ws().close("NATSRC");
                ::unlink(sys::find_on_disk(build).c_str());
                undo.armed = false;
                refuse_value(r, *bad_value);
            }
            return {};
        }
        ws().close("NATSRC");
    }
    dbf::Area* made = ws().area("SRC");
    if (!made || !mark_whole(made, build, mark)) {
        cannot_copy(r);
        return {};
    }
    // The copy held open from here: the working copy, whatever name it has.
    HeldFile copy;
    copy.hold(::open(sys::find_on_disk(build).c_str(), O_RDONLY | O_CLOEXEC));
    if (is_target) {
        r.work_file = build;
        r.kept_file = folder + names.alternative;
    } else {
        sys::before_write();
        if (!sys::rename_durable(sys::find_on_disk(build), sys::find_on_disk(target))) {
            cannot_remove(target, errno, r);
            return {};
        }
        r.work_file = target;
    }
    undo.armed = false;
    r.work_held = copy;
    ws().select("SRC");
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
    int cur = ws().selected();
    ws().select("SRC");
    bool ok = true;
    {
        // The four orders in one read of the working copy, or from the keys made as its rows were written.
        ProgressWindow win("Индексирование файла"_cp, src->reccount());
        const std::vector<std::pair<std::string, std::string>> orders = work_orders();
        dbf::IndexOptions o;
        o.progress = [&](std::uint32_t done, std::uint32_t) { win.set(done); };
        ok = src->orders_create(orders, o);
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
    a->set_order(0);
    (void)a->commit();  // a failed write of the working copy is told by the error channel
    dbf::Table& t = a->table();
    RowPrep prep(t, r);
    const bool hidden = ws().deleted_hidden();
    const std::size_t len = t.record_len();
    const std::uint32_t total = a->reccount(), per_block = rows_per_block(len);
    std::vector<char> block;
    ProgressWindow win("Подготовка файла"_cp, total);
    // The orders' keys are made from each row as it is written (see PINDEXSRC).
    a->orders_feed_begin(work_orders());
    for (std::uint32_t first = 1; first <= total;) {
        block.resize(static_cast<std::size_t>(std::min(per_block, total - first + 1)) * len);
        const std::uint32_t got = t.read_many(first, std::min(per_block, total - first + 1), block.data());
        if (got == 0) break;  // the read has told its error
        for (std::uint32_t k = 0; k < got; ++k) {
            char* rec = block.data() + static_cast<std::size_t>(k) * len;
            if (!(hidden && rec[0] == '*')) {
                prep(rec, first + k);
                // A failed write of the working copy is told by the error channel; its row is then read
                // again for the orders.
                if (!t.write(first + k, rec)) a->orders_feed_begin({});
                win.set(first + k);
            }
            a->orders_feed(rec, first + k);
        }
        first += got;
    }
    a->top();
}

}  // namespace tarvel::intake
