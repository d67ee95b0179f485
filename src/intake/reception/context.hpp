// The context of one reception of a statement file (`LOADDATA`): what the reception sets up before the
// record loop and what every record control, pricing step and whole-file pass reads and writes. The members
// keep the names under which the controls know them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "intake/reception/record.hpp"
#include "platform/value/date.hpp"
#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Table;
}

namespace tarvel::intake {

// The kind of care of a reception (`NVID` 1 to 4) with its texts.
struct CareKind {
    int nvid = 1;
    std::string text;  // "по поликлинике" ... (code page 866)
    char letter = 'n';   // protocol and statement letter
    char letter2 = 'a';  // second letter: the alternative name of the working copy
};
// The kind table; `nvid` outside 1..4 gives kind 1.
const CareKind& care_kind(int nvid);

// A protocol file of the reception.
struct Protocol {
    std::string file;   // program path
    int handle = -1;    // open file descriptor, -1 when closed
    bool written = false;  // a record was written into it
    std::string title;  // viewer title
};

// First act of a financing insurer group (`ANUM_ACT1` / `ADATE_ACT1`).
struct FirstAct {
    int group = 0;
    std::string num_act;  // trimmed
    Date date_act;
    long recno = 0;
    std::string guid1;    // trimmed
};

// A tariff refused by the licence check, for the statement's notice.
struct RefusedTariff {
    int kind = 0;         // kind of care of the tariff's specialty
    std::string purpose;  // its purpose, where the entry has one
    std::string text;
    std::string key;      // the tariff (and slot and month) it is listed once for
};

// An admissible period of the file: its month, whether a record used it, the resubmission kind (0 late,
// 1 correction, 2 after an over-volume removal, 3 after a repeated МЭК) and its restrictions (`USL_OK` and
// `VIDPOM` 0: any; over-base 9 any, 0 only records without `OVER_BASE`, 1 only over-base records).
struct AdmissiblePeriod {
    std::string month;  // YYYYMM
    bool used = false;
    int kind = 0;
    int usl_ok = 0;
    int vidpom = 0;
    int over_base = 9;
    bool operator==(const AdmissiblePeriod&) const = default;
};

struct Stages;

// What the reception keeps for its whole length to spare repeated look-ups.
struct Caches {
    // The care category of the executors' file's МО of the record before, in its rule month (the record
    // loop starts it afresh).
    struct Category {
        long lpu = -1;
        std::string month;
        int category = 0;
    } category;
    // The statement lines: where each line lies in `LDAT` by its key, and the summary records of the
    // обращения of the working copy by `GUID1` (read once).
    struct Summary {
        long place = 0;
        std::string kval;
        long cnt_visit = 0;
        long rslt = 0;
    };
    std::unordered_map<std::string, std::uint32_t> ldat_lines;
    // The parts of each grouping key of `LDAT` (by index) against its fields, found at the first line: the
    // table keeps its fields until the next reception creates it anew, which clears them.
    struct LdatKeyPart {
        int slot;  // the line's field
        char type;
        int len, dec;
        // The number or date this part last made its text from, and that text: lines mostly repeat them.
        bool made = false;
        Num num;
        Date date;
        std::string text;
    };
    std::vector<std::vector<LdatKeyPart>> ldat_key_parts;
    // The sums of the lines, kept by row while each surely fits its field and written into `LDAT` once,
    // when the save pass ends; from a sum that may not fit on, every sum is written row by row as it comes.
    struct LdatSum {
        int pos;  // the field's place in `LDAT`
        Num sum;
    };
    std::unordered_map<std::uint32_t, std::vector<LdatSum>> ldat_sums;
    bool ldat_sums_written = false;  // the sums go into the rows as they come
    std::uint32_t ldat_last = 0;     // the row of the last line a record went to
    bool summaries_read = false;
    std::unordered_map<std::string, Summary> summaries;
    // The rows of the specialities' book `DOC` that the reception looked up, by speciality code (none:
    // the book has no row of that code); read once per reception.
    struct Speciality {
        std::string param_ex;  // as read
        long typed = 0;
    };
    std::unordered_map<long, std::optional<Speciality>> specialities;
    // The keys of the companion's first order, its rows' `GUID1`, read once (see UNONK_USL): kept while the
    // companion, the table they were read from, gives the read mark it gave then.
    struct CompanionKeys {
        struct Hash {
            using is_transparent = void;
            std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>()(k); }
        };
        const dbf::Table* table = nullptr;
        std::uint64_t mark = 0;
        bool known = false;     // the keys were read whole
        std::size_t len = 0;    // the length of every key
        std::unordered_set<std::string, Hash, std::equal_to<>> keys;
    };
    CompanionKeys companion_keys;
};

// The parts of a reception, by what they hold; `Reception` is all of them, so that a member is known by
// its own name wherever the reception is.

// The reception's arguments.
struct ReceptionArgs {
    std::string cFile;                 // path of the statement file as given
    std::optional<std::string> cMode;  // the variant; none: interactive reception
    int nKind = 1;                     // 1 own file, 2 executors' file
    int nSmo = 0;                      // insurer of an executors' file
    bool automatic() const { return cMode.has_value(); }
    bool variant(std::string_view v) const { return cMode && *cMode == v; }
};

// The МО and the period.
struct MoPeriod {
    int lpu = 0;           // the МО of the reception (current row of `LPU`)
    std::string lpu_name;  // its name, trimmed right
    std::string CYEARMONTH;
    Date first_day, last_day;  // of the period
    int NVID = 1;
    const CareKind* kind = nullptr;
};

struct PassRows;  // intake/passes

// The context the reception sets up before the record loop, and what the records tell the whole file.
struct ReceptionContext {
    std::string CREDSTR;  // "\r\n" + 8 blanks
    bool LMTR = false;
    Date DFIN_END;
    std::vector<std::string> AFLDPACIENT;
    bool LFILE_MO = false;
    bool LFILE_KORR = false;
    bool values_unchecked = false;  // the statement's numbers are still to be checked (CHECKSTRUCT)
    std::vector<std::string> APR_NOV0, APR_NOV2, APR_NOV3;
    std::vector<AdmissiblePeriod> periods;  // the admissible periods of the file, the reception's own last
    Value ACATEGORY = Value::array();
    Value AKOEFF = Value::array();
    bool LMASTER = false;
    int age_profile = 0;  // the МО's age profile: 0 adults, 1 children, 2 both
    bool LPF_SP = false;
    std::string CFLD_SANK = "SANK";
    std::string CFLD_S_TIP = "S_TIP";
    Value ABED_DOP = Value::array();
    std::vector<FirstAct> ANUM_ACT1, ADATE_ACT1;
    Value APODR_HMP = Value::array();
    int NID_GOSPIT = 0;
    // The group kind the case formation gave each КСГ bed, by record number: a later record of a
    // hospitalisation finds there the groups its first record formed (`AGRPBED`).
    std::unordered_map<std::uint32_t, int> bed_groups;
    bool LERRDELETED = false;  // an error entry named `DELETED` or a sanction field
    std::vector<RefusedTariff> refused_tariffs;
    // Shown each controlled record as the record loop leaves it, while a pass after the loop gathers what it
    // takes of the records along the loop (see intake/passes); none otherwise.
    std::function<void()> record_left;
    std::shared_ptr<PassRows> pass_rows;  // what that gathering kept, for its pass
};

// The counters of the statement.
struct StatementCounters {
    long NOK = 0, NBRAK = 0, NOBR = 0;
    std::array<long, 3> ADELETED{}, ABRAKDELETED{};
    std::array<long, 4> AFIX_NAT{}, ABRAKFIX_NAT{};
    long NKOLEDIT = 0;
    long foreign = 0;        // records of other МО ("не соответствуют ЛПУ")
    long dubl_guid1 = 0;     // duplicates by GUID1
    long dubl_stac = 0;      // stay duplicates and overlaps
    long err_disp = 0;       // dispensary errors
    long dubl_disp = 0;      // dispensary duplicates
    long disp_records = 0;   // dispensary records of the МО
    bool LSUM_DOP = false, LTAR1_S = false, LTAR2_S = false;
};

// A file the reception holds open to its end: an open file keeps its inode, so that at every later step
// the file under a name is told from the one held by its device and inode, never by the name alone. Its
// size and times of the last write and of the last change (a write, a rename, a link) are noted when it is
// taken (and again by `note`), so that a file written over in place since is told as well.
class HeldFile {
public:
    // Takes the open file `fd` (closing the one held before); -1 holds none.
    void hold(int fd) {
        fd_ = fd < 0 ? nullptr : std::shared_ptr<int>(new int(fd), [](int* p) {
            ::close(*p);
            delete p;
        });
        note();
    }
    int fd() const { return fd_ ? *fd_ : -1; }
    // Notes the file's size and times as they are now.
    void note() { noted_ = now(); }
    // Whether the file's size and times are those noted.
    bool unchanged() const { return fd_ && now() == noted_; }

private:
    std::array<long long, 5> now() const {
        struct stat st {};
        if (!fd_ || ::fstat(*fd_, &st) != 0) return {-1, -1, -1, -1, -1};
        return {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                static_cast<long long>(st.st_ctim.tv_nsec)};
    }
    std::shared_ptr<int> fd_;
    std::array<long long, 5> noted_{-1, -1, -1, -1, -1};
};

// The files of the reception.
struct ReceptionFiles {
    std::string result_file;  // automatic mode: the result file
    int result_handle = -1;
    std::string refusal;  // the text of the last refusal told (code page 866)
    std::array<Protocol, 3> protocols;
    bool protocol_write_failed = false;  // a protocol line or МЭК row of the record could not be written
    std::string work_copy;       // path of the working copy (`SRC`): the name it is known and moved by
    // Where the working copy lies while the run works: a name of the program's own beside the statement
    // file when the copy is to carry the statement file's own name (the automatic mode), else `work_copy`.
    std::string work_file;
    // The name the statement file as sent takes at its acceptance ("" when it stays where it lies).
    std::string kept_file;
    std::optional<std::uint64_t> statement_sum;  // the checksum of the statement file as first read
    std::string companion_copy;  // path of the companion's working copy (`XSRC`), from 202501
    bool moves_left = false;     // accepted, but a move to the export folder failed (left in its journal)
    std::string template_name;
    // The statement file as the reception first read it, and the working copy and the companion's as they
    // were made (when the companion is the file itself, as first read).
    HeldFile statement_held, work_held, companion_held;
};

struct Reception : ReceptionArgs, MoPeriod, ReceptionContext, StatementCounters, ReceptionFiles {
    // The steps the reception runs (none: each step's fallback, as the tests want it).
    const Stages* stages = nullptr;
    Caches caches;
    // The record the loop is on: started afresh for every record.
    RecordState record;
};

}  // namespace tarvel::intake
