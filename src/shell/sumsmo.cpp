/*
 * Browses and edits the monthly sums of one organisation per paying insurer in SUMSMO and SUMSMOM,
 * and shows the contracts table FNS without editing. The VIEW functions ask for the kind of care
 * and the month; sums_browse then builds the columns for the year and hands the keys to
 * EDITSUMSMO. A row changed in the form or in a cell goes through sums_finish, which keeps it,
 * drops it or puts its old values back. That step relies on the caller holding the row's lock and
 * on a FILLALLVAR snapshot taken before the change. A new row stays marked deleted until
 * sums_finish recalls it.
 */
#include "shell/sumsmo.hpp"

#include <span>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/fact.hpp"
#include "shell/finans.hpp"
#include "shell/mo_browse.hpp"
#include "shell/operators.hpp"
#include "shell/smopick.hpp"
#include "shell/util.hpp"
#include "ui/browse.hpp"
#include "ui/get.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"
#include "ui/utility.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

using dbf::ws;

// A text in CSETYEAR is read as a number, so "2024" gives 2024; when the variable holds anything
// but text, the calendar year of today is used.
int working_year() {
    const Value y = Vars::global().get("CSETYEAR");
    return y.is_text() ? static_cast<int>(Num::val(y.text()).to_int()) : Date::today().year();
}

namespace {

// Captions and labels are written here as source text and converted to code page 866 once. An
// empty `field` marks a column that holds no amount: the form leaves it out and the browse shows
// the financing flow's name in its place.
SumColumn col(const char* caption, const char* field, int width, const char* label, int dec = 2, bool editable = true) {
    return {text::to_cp866(caption), field, width, dec, editable, text::to_cp866(label)};
}

// The first amount field of a table (0-based): the amounts run from it to the fourth-last field.
std::size_t first_amount(const std::string& alias) { return alias == "SUMSMOM" ? 8 : 9; }

// Codes other than 0 and 1 read as both groups together; new rows start with 2.
std::string pop_name(int pop) {
    return text::to_cp866(pop == 0 ? "работающее" : pop == 1 ? "неработающее" : "раб.+нераб.");
}

// The order 1 key of a row's month and kind of care.
std::string scope_key(int year, int lpu, int month, int stac, int typ) {
    // The widths 4+4+2+1+1 make a prefix of exactly 12 characters. The browse, its totals and
    // row_key all rely on this fixed length, so a width changed here must match the table's order
    // 1.
    return str(Num(year), 4) + str(Num(lpu), 4) + str(Num(month), 2) + str(Num(stac), 1) + str(Num(typ), 1);
}

// The order 1 key of the current row of a sums table.
std::string row_key(dbf::Area* a) {
    // Adds population, paying insurer and contract (1+2+2) to the scope, 17 characters in all.
    // FIN_FLOW is not part of the key, which is why sums_finish compares it separately.
    return scope_key(static_cast<int>(fld::n(a, "YEAR")), static_cast<int>(fld::n(a, "NPPLPU")),
                     static_cast<int>(fld::n(a, "MONTH")), static_cast<int>(fld::n(a, "STAC")),
                     static_cast<int>(fld::n(a, "TYP_STAC"))) +
           str(fld::num(a, "POP"), 1) + str(fld::num(a, "SMOFIN"), 2) + str(fld::num(a, "SMO"), 2);
}

}  // namespace

// The order of the pushes is the order of the columns in the browse and of the lines in the form.
// For 2012 with stac 0 and typ 0 the result is AVANS, MEE, NOPURP, FSS and NOLICEN; for 2024 with
// stac 9 and typ 2 it is the flow column and MEE.
std::vector<SumColumn> sums_columns(int y, int stac, int typ) {
    std::vector<SumColumn> c;
    if (y < 2010) {
        c.push_back(col("Аванс", "AVANS", 11, "Аванс"));
        c.push_back(col("Долг|пред.|периода", "DOLGPREV", 8, "Долг пред.периода", 0));
    }
    if (y == 2012) c.push_back(col("Аванс", "AVANS", 11, "Аванс"));
    // The empty field name makes this a text column; the flow itself is chosen from a list in the
    // form, not typed in the browse.
    if (y >= 2024 && typ == 2) c.push_back(col("Финансовый поток", "", 34, "Финансовый поток  ", 0, false));
    // From 2015 the combined care without extra types gets two debt columns: the previous debt
    // here and the repaid part as the last column.
    const bool fd = y >= 2015 && stac == 9 && typ == 0;
    // At most one of the two debt columns appears: from 2015 on, the first needs stac 9 and the
    // second stac 2, so the branches cannot compete for one row.
    if (y == 2009 || ((y == 2013 || y == 2014) && stac == 0) || fd)
        c.push_back(col("Долг|пред.|пер.ФД", "DOLGPREVFD", 10, "Долг пред.пер.ФД"));
    else if (y >= 2015 && y <= 2019 && stac == 2)
        c.push_back(col("Долг|пред.пер.|МО-Заказ.", "DOLGPREPAR", 10, "Долг пред.пер.МО-Зак."));
    if (y < 2015) {
        c.push_back(col("ВККМП", "MEE", 11, "ВККМП"));
    } else {
        // Only the number in the caption depends on the year: 2018 shows 230 and 2019 shows 36,
        // while the field stays MEE. The digits are the same in code page 866, so they are
        // appended without conversion.
        const std::string order = y < 2019 ? "230" : "36";
        c.push_back({text::to_cp866("Снятие по|пр.№") + order, "MEE", 11, 2, true, text::to_cp866("Снятие по пр.№") + order});
    }
    if (y < 2014) {
        // With another typ the column is still shown, but neither the form nor a cell accepts
        // input in it.
        c.push_back(col("Нецелев|испол.|ср-в", "NOPURP", 10, "Нецел.испол.ср-в", 2, typ == 0));
        c.push_back(col("ФСС", "FSS", 10, "ФСС", 2, typ == 0));
    }
    if (y < 2013) {
        // Before 2009 the columns differ by stac; from 2009 to 2012 the last branch serves every
        // kind of care. NOLICEN thus appears with two meanings: whole numbers for stac 0 before
        // 2009, and two decimals under another caption later.
        if (stac == 0 && y < 2009) {
            c.push_back(col("Част.|фондо-|держан.", "FONDODER", 7, "Част.фондодержан.", 0));
            c.push_back(col("Нелиц.|посещ.", "NOLICEN", 7, "Нелицен.посещ.", 0));
        } else if (y < 2009) {
            c.push_back(col("Доп.|финанс.", "DOPFIN", 7, "Доп.финансир.", 0));
        } else {
            c.push_back(col("Возмеще|но за-|страхов", "NOLICEN", 10, "Возмещ.застрахов."));
        }
    }
    if (fd) c.push_back(col("Погашен.|задолжен.|по ПФ", "DELDOLGFD", 10, "Погашен.задолж.ФД"));
    return c;
}

// The year matters only for stac 0, where 2012 adds two columns; any other stac gets the same
// eight columns in every year.
std::vector<SumColumn> sumsm_columns(int y, int stac) {
    if (stac == 0) {
        std::vector<SumColumn> c{col("Нецелев|исп.ср.|14-х|подрост", "NOPURP14", 10, "Нецел.исп.ср.14-х подрост"),
                                 col("Нецелев|исп.ср.|спец.|ФФОМС", "NOPURPFF", 10, "Нецел.исп.ср.спец.ФФОМС  "),
                                 col("Нецелев|исп.ср.|спец.|ТЕРФОН", "NOPURPTF", 10, "Нецел.исп.ср.спец.ТЕРФОН "),
                                 col("ВККМП|14-х|подрост", "MEE14", 10, "ВККМП 14-х подрост")};
        if (y == 2012) {
            c.push_back(col("Нецелев|исп.ср.|Центр|криз.бер.", "NOPURPCKB", 10, "Нецел.исп.ср.ЦентрКризБер"));
            c.push_back(col("ВККМП|Центр|криз.бер.", "MEECKB", 10, "ВККМП ЦентрКризБер"));
        }
        return c;
    }
    return {col("Нецелев|исп.ср.|спец.|ФФОМС", "NOPURPFF", 10, "Нецел.исп.ср.спец.ФФОМС "),
            col("Нецелев|исп.ср.|спец.|ТЕРФОН", "NOPURPTF", 10, "Нецел.исп.ср.спец.ТЕРФОН"),
            col("ВККМП|ФФОМС", "MEEFF", 10, "ВККМП ФФОМС"),
            col("ВККМП|ТЕРФОН", "MEETF", 10, "ВККМП ТЕРФОН"),
            col("Возмеще|но за-|страхов|ФФОМС", "NOLICENFF", 10, "Возмещ.застрахов.ФФОМС "),
            col("Возмеще|но за-|страхов|ТЕРФОН", "NOLICENTF", 10, "Возмещ.застрахов.ТЕРФОН"),
            col("ФСС|ФФОМС", "FSSFF", 10, "ФСС ФФОМС"),
            col("ФСС|ТЕРФОН", "FSSTF", 10, "ФСС ТЕРФОН")};
}

// Stac 9 is named by its typ alone, and typ 0 adds nothing to the name of the other kinds;
// otherwise both are joined by a comma, as for stac 1 with typ 1. A code without a name is shown
// as its number.
std::string FNAMEMP(int stac, int typ) {
    auto kind = [](int s) -> std::string {
        switch (s) {
            case 0: return text::to_cp866("пол-ка");
            case 1: return text::to_cp866("стац");
            case 3: return text::to_cp866("ск.пом.");
            case 9: return text::to_cp866("вся МП");
            case 2: return text::to_cp866("пар-ка");
            default: return std::to_string(s);
        }
    };
    auto part = [](int t) -> std::string {
        switch (t) {
            case 0: return text::to_cp866("МП за искл. МП сверх БП ОМС");
            case 1: return text::to_cp866("ВМП");
            case 2: return text::to_cp866("МП сверх БП ОМС");
            default: return std::to_string(t);
        }
    };
    if (stac == 9) return part(typ);
    return typ == 0 ? kind(stac) : kind(stac) + ", " + part(typ);
}

// Flows count from 1, so flow 1 is element 0. Zero, which rows without a flow carry, and any
// number above 14 give an empty text.
std::string flow_name(int flow) {
    static const char* const kFlows[14] = {"ССХ,кардиол.(коронарография)",
                                           "ВМП",
                                           "Онкология в КС",
                                           "Стоматология (зубопротезир.)",
                                           "ЭКО криоперенос в ДС",
                                           "ЭКО криоперенос в АПП",
                                           "Онкология в ДС (лек.тер.ЗНО)",
                                           "Гистология, вкл.ИГХ",
                                           "КТ",
                                           "Исследов.гликир.гемоглобина в крови",
                                           "Исследов.кала на скрытую кровб",
                                           "Онкоскрин.на ЗНО шейки матки мет.жидк.цитол.",
                                           "Онкоскрин.на ЗНО шейки матки мет.Папаниколау",
                                           "Гистология (для исслед.последов в род.отд.)"};
    return flow >= 1 && flow <= 14 ? text::to_cp866(kFlows[flow - 1]) : std::string();
}

// Stac 2 takes flows 8 to 14, every other stac 1 to 7. The two ranges do not overlap, and
// sums_append starts a new row on the first flow of the range.
std::vector<int> flows_of(int stac) {
    std::vector<int> out;
    for (int f = stac == 2 ? 8 : 1, last = stac == 2 ? 14 : 7; f <= last; ++f) out.push_back(f);
    return out;
}

// Zero means no contract, 96 to 99 are group kinds, and every other code is labelled as the paying
// insurer without looking at which one it is.
std::string contract_label(int smo) {
    if (smo == 0) return text::to_cp866("незадейств.договорами");
    if (smo >= 96 && smo <= 99) {
        const Value kinds = Vars::global().get("AVIDSMP");
        // The index 101 - smo runs from 2 for code 99 to 5 for code 96, the same numbering that
        // kind_choice gives the form's list.
        const Value k = kinds.is_array() ? kinds.at(static_cast<std::size_t>(101 - smo)) : Value();
        if (k.is_text()) return k.text();
        static const char* const kLabels[] = {"всех СМО", "всех СМО+незастрах.", "недейств.СМО+незастр.", "действ.СМО"};
        // Used when AVIDSMP has no text for the kind: 99 takes element 0 and 96 takes element 3.
        return text::to_cp866(kLabels[99 - smo]);
    }
    return text::to_cp866("фин.СМО");
}

// Copies the fields in table order but leaves out the last three, so a table of 20 fields gives 17
// values. The result is positional: element i belongs to field i + 1, and sums_finish restores by
// that rule. A table that is not open gives an empty list.
std::vector<Value> FILLALLVAR(const std::string& alias) {
    std::vector<Value> out;
    dbf::Area* a = ws().area(alias);
    if (!a) return out;
    for (int i = 1; i + 3 <= a->fcount(); ++i) out.push_back(a->field(i));
    return out;
}

// Stamps and commits the row only when a compared field differs from the snapshot, and tells
// whether it did. The current row must be the one the snapshot was taken from; nothing here checks
// that.
bool CHECKALLVAR(const std::string& alias, const std::vector<Value>& snapshot) {
    dbf::Area* a = ws().area(alias);
    if (!a) return false;
    const std::vector<Value> now = FILLALLVAR(alias);
    // A different number of values counts as a change at once, which also keeps the loop below
    // within both lists.
    bool changed = now.size() != snapshot.size();
    for (std::size_t i = 0; !changed && i < now.size(); ++i) changed = !now[i].exact_equals(snapshot[i]);
    if (!changed) return false;
    PEDITZAP(alias);
    (void)a->commit();
    return true;
}

// Looks at the current row, so a caller walking the table must ask before it moves on. A negative
// amount counts as an amount too.
bool sums_has_amount(const std::string& alias) {
    dbf::Area* a = ws().area(alias);
    if (!a) return false;
    // first_amount counts from 0 and field() from 1, hence the + 1: SUMSMO is read from field 10
    // and SUMSMOM from field 9, up to the last field before the final three.
    for (int i = static_cast<int>(first_amount(alias)) + 1; i + 3 <= a->fcount(); ++i)
        if (a->field(i).num() != Num(0)) return true;
    return false;
}

// On success the new row is current, unlocked and marked deleted, and it needs the form and
// sums_finish to become live. On failure the operator is told and the caller must not go on to the
// form.
bool sums_append(const std::string& alias, int year, int month, int lpu, int stac, int typ) {
    dbf::Area* a = ws().area(alias);
    if (!a || !ADDREC(alias)) {
        // The tones need a terminal; the message below is given in either case.
        if (term::installed()) {
            term::con().tone(200, 1);
            term::con().tone(200, 1);
        }
        ui::PMSG(text::to_cp866("Сообщение|Не могу добавить запись | ошибка в сети ..."));
        return false;
    }
    fld::put(a, "YEAR", Value(year));
    fld::put(a, "MONTH", Value(month));
    fld::put(a, "NPPLPU", Value(lpu));
    fld::put(a, "STAC", Value(stac));
    fld::put(a, "TYP_STAC", Value(typ));
    // SMOFIN and SMO start equal, which kind_choice reads as the contract of the paying insurer
    // itself; together with POP 2 this is a choice the form allows in every year.
    fld::put(a, "SMOFIN", Value(3));
    fld::put(a, "POP", Value(2));
    fld::put(a, "SMO", Value(3));
    // The starting flow is 1 for stac 9 and 8 for stac 2, the first entries of flows_of; rows
    // before 2024 or with another typ carry 0.
    if (alias == "SUMSMO") fld::put(a, "FIN_FLOW", Value(year >= 2024 && typ == 2 ? (stac == 9 ? 1 : 8) : 0));
    PEDITZAP(alias);
    // The row stays deleted until its form ends (sums_finish): a form that is left, or a run killed in it,
    // leaves no live row of 0.00 that another operator's twin check would take for the row of the key.
    (void)a->del();
    (void)a->commit();
    // The lock is let go here and edit_row takes it again for the form.
    a->unlock();
    return true;
}

// The message of a row another workstation holds in its form.
std::string held_text() { return text::to_cp866("Сообщение|Кто-то редактирует эту запись ..."); }

// Decides what becomes of the changed current row, in this order: empty, refused, kept, duplicate.
// The caller must hold the row's lock, and `snapshot` must come from before the change, since it
// serves both to detect the change and to undo it. `added` only chooses the wording of the
// duplicate message.
SumsEnd sums_finish(const std::string& alias, const std::vector<Value>& snapshot, bool added, bool drop_empty) {
    dbf::Area* a = ws().area(alias);
    if (!a) return SumsEnd::Kept;
    // The form asks for this and a cell does not, so a cell set to 0.00 leaves its row standing.
    // An empty row is dropped before the twin search and therefore never takes the append hold.
    if (drop_empty && !sums_has_amount(alias)) {
        PEDITZAP(alias);
        (void)a->del();
        (void)a->commit();
        return SumsEnd::Empty;
    }
    const bool flows = alias == "SUMSMO";
    const std::uint32_t self = a->recno();
    // Key, flow and amounts are read now, while this row is current; the search below moves the
    // table and compares the other rows with these values.
    const std::string key = row_key(a);
    const long flow = flows ? fld::n(a, "FIN_FLOW") : 0;
    const bool amounts = sums_has_amount(alias);
    // The look for a twin and the deletion of the row are made under the hold of the table's appends: of two
    // rows given one key on two workstations at once, the second look sees the first row as its end left it,
    // so one of them stays (never both, never none).
    dbf::AppendHold hold(*a);
    (void)take_append_hold(hold, *a);
    // A twin free here: this row is the duplicate. A twin another workstation holds, with amounts, that was
    // there before this row (an earlier record) is being changed there: this change is refused. A twin held
    // that came after this row, or holds no amounts, is left to its own end, which looks again and finds this
    // row. (A row being added there, still in its form, is no twin at all: it is deleted until its end.) So of
    // two rows given one key at once one always stays. A twin free here without amounts, beside this row with
    // amounts, holds nothing of the key: it is dropped, never this row in its favour (a row of 0.00 that a
    // cell left, or that an older run's killed add left).
    bool twin = false, held = false;
    // Record numbers are only collected during the walk; the deletions follow once it has ended,
    // each under its own lock.
    std::vector<std::uint32_t> empty_twins;
    {
        dbf::KeepPlace keep(a);
        // Order 1 is the one row_key mirrors, so rows with an equal key lie together and the walk
        // may stop at the first that differs.
        a->set_order(1);
        for (a->seek(Value(key)); !a->eof() && row_key(a) == key; a->skip()) {
            // Two rows that differ only in FIN_FLOW are both valid in SUMSMO. Deleted rows include
            // those another workstation is still adding.
            if (a->recno() == self || a->deleted() || (flows && fld::n(a, "FIN_FLOW") != flow)) continue;
            const bool its = sums_has_amount(alias);
            if (!a->table().locked_elsewhere(a->recno())) {
                // With amounts here and none there, the other row is to go. In every other case of
                // a free row with the same key this row is the duplicate, also when both hold
                // nothing.
                if (amounts && !its)
                    empty_twins.push_back(a->recno());
                else
                    twin = true;
            } else if (a->recno() < self && its) {
                // The lower record number wins between two held rows: row 12 that meets row 8 held
                // and filled is refused, while row 8 that meets row 12 held passes over it.
                held = true;
            }
        }
    }
    a->go(self);
    // A free twin outweighs a held one: this row is then removed as a duplicate, so there is
    // nothing to put back.
    if (!twin && held) {
        // The row goes back to what it was before this change (a row just added, to nothing).
        const auto& st = a->structure();
        // Element i of the snapshot belongs to the structure's field i; the last three fields are
        // not in it and keep their present values.
        for (std::size_t i = 0; i < snapshot.size() && i < st.size(); ++i) fld::put(a, st[i].name, snapshot[i]);
        // A row whose old values hold no amounts is deleted again, whether it was just added or
        // stood there empty before.
        if (!sums_has_amount(alias)) {
            PEDITZAP(alias);
            (void)a->del();
        }
        (void)a->commit();
        // Both the row and the append hold are free before the message opens, so an operator who
        // leaves it on the screen blocks nobody.
        a->unlock();
        hold.release();  // no operator is waited for under the hold
        ui::PMSG(held_text(), text::to_cp866("Немного подождите"));
        a->go(self);
        return SumsEnd::Refused;
    }
    // An empty twin goes under its own lock (one taken meanwhile elsewhere is left to its own end, which meets
    // this row); this row stays held for the other workstations meanwhile.
    if (!empty_twins.empty() && (twin || !held)) {
        // Locks must add up here: taking a twin's lock may not give up the lock on this row, which
        // still has to be finished.
        a->table().keep_locks(true);
        for (std::uint32_t r : empty_twins) {
            a->go(r);
            // The twin was judged before its lock was taken, so everything is checked again under
            // the lock: it may have been deleted, moved to another key or given an amount
            // meanwhile.
            if (!a->lock() || a->deleted() || row_key(a) != key || sums_has_amount(alias)) continue;
            PEDITZAP(alias);
            (void)a->del();
            (void)a->commit();
        }
        a->go(self);
        (void)a->lock();
        a->table().keep_locks(false);
    }
    if (!twin) {
        // A row added by F2 becomes live here, under the hold, with its form's values.
        if (a->deleted()) (void)a->recall();
        // The comparison uses the snapshot from before the form, so a row left without any change
        // gets no new stamp.
        CHECKALLVAR(alias, snapshot);
        (void)a->commit();
        // The row is let go before the hold: a look made next under the hold finds it free.
        a->unlock();
        return SumsEnd::Kept;
    }
    // The remaining path is the duplicate. Its values are read for the message before the row is
    // deleted.
    const int year = static_cast<int>(fld::n(a, "YEAR")), stac = static_cast<int>(fld::n(a, "STAC"));
    const int typ = static_cast<int>(fld::n(a, "TYP_STAC"));
    std::string m = text::to_cp866("Сообщение|Будьте внимательны!|") +
                    text::to_cp866(added ? "Добавленная" : "Отредактированная") +
                    text::to_cp866(" запись по финанс.СМО '") + SEEKSMO(static_cast<int>(fld::n(a, "SMOFIN"))) +
                    text::to_cp866("',|население '") + pop_name(static_cast<int>(fld::n(a, "POP"))) +
                    text::to_cp866("', СМП '") + contract_label(static_cast<int>(fld::n(a, "SMO"))) + "'";
    // The kind of care is added to the message only for the years and kinds in which the browse
    // offers a choice between such types.
    if (year >= 2014 && stac == 1) m += text::to_cp866(typ == 0 ? ", КС за иключением ВМП" : ", ВМП");
    if (year >= 2024 && stac == 9)
        m += text::to_cp866(typ == 0 ? ", МП за искл. МП сверх БП ОМС" : ", МП сверх БП ОМС (кроме пар-ки)");
    if (year >= 2024 && flows && flow != 0) m += text::to_cp866(",|фин.поток '") + flow_name(static_cast<int>(flow)) + "'";
    m += text::to_cp866("|является дублем и будет удалена !|Для корректировки суммы найдите нужную запись.");
    a->go(self);
    PEDITZAP(alias);
    (void)a->del();
    (void)a->commit();
    hold.release();  // no operator is waited for under the hold
    ui::PMSG(m);
    // The caller goes on working with the current record after the message, for example edit_row
    // unlocks it, so the place is set once more.
    a->go(self);
    return SumsEnd::Duplicate;
}

// Marks the input as finished for one insurer, month, kind of care and population group. The
// organisation is not among the conditions, so the rows of every organisation that match are
// closed, not only those in the browse. With the table not open the default result is returned.
SumsClosed sums_close_input(int year, int smofin, int month, int stac, int typ, int pop) {
    SumsClosed out;
    dbf::Area* a = ws().area("SUMSMO");
    if (!a) return out;
    dbf::KeepPlace keep(a);
    a->set_order(2);
    // This must follow the fields of order 2 with their widths, 4+2+2+1+1+1 = 11 characters; the
    // loop below depends on matching rows lying together and stops at the first other one.
    const std::string key = str(Num(year), 4) + str(Num(smofin), 2) + str(Num(month), 2) + str(Num(stac), 1) +
                            str(Num(typ), 1) + str(Num(pop), 1);
    // The rows are listed first and written afterwards, so the walk is finished before locks are
    // taken and the place moves.
    std::vector<std::uint32_t> rows;
    for (a->seek(Value(key)); !a->eof(); a->skip()) {
        if (fld::n(a, "YEAR") != year || fld::n(a, "SMOFIN") != smofin || fld::n(a, "MONTH") != month ||
            fld::n(a, "STAC") != stac || fld::n(a, "TYP_STAC") != typ || fld::n(a, "POP") != pop)
            break;
        rows.push_back(a->recno());
    }
    // The rows are closed as one group of row changes: a kill leaves all of them closed or none.
    dbf::RowGroup group(*a);
    for (std::uint32_t r : rows) {
        a->go(r);
        if (!a->lock()) {
            // A row held elsewhere is skipped without stopping the rest: with seven rows and two
            // of them held, five are closed and the caller reports two.
            ++out.held;
            continue;
        }
        fld::put(a, "PR_FINISH", Value(1));
        (void)a->commit();
        a->unlock();
        ++out.closed;
    }
    out.made = group.end();
    // If the group could not be completed none of its changes count, so the number closed so far
    // is taken back; the number of held rows stays.
    if (!out.made) out.closed = 0;
    return out;
}

// Leaving the picker without a choice gives back the present insurer, so a caller can compare the
// result with the old code to see whether anything changed. At the end of the table, or without
// it, the present code is 0.
int GETSMO(const std::string& alias) {
    dbf::Area* a = ws().area(alias);
    const int former = a && !a->eof() ? static_cast<int>(fld::n(a, "SMOFIN")) : 0;
    for (;;) {
        const std::optional<int> chosen = pick_insurer(former);
        if (!chosen) return former;
        // Only FNS refuses code 0, and the picker opens again after the message; for the sums
        // tables 0 is an ordinary answer.
        if (alias == "FNS" && *chosen == 0) {
            ui::PMSG(text::to_cp866("Сообщение|Договор на финансирование ч/з Филиал не заводится"));
            continue;
        }
        return *chosen;
    }
}

// Writes the chosen insurer straight into the current row, so the caller must hold its lock. The
// form does not buffer this field; on saving it reads SMOFIN back from the row.
int GETSMOF(const std::string& alias) {
    dbf::Area* a = ws().area(alias);
    if (!a || a->eof()) return ui::PK_REFRESH;
    const int former = static_cast<int>(fld::n(a, "SMOFIN"));
    const int chosen = GETSMO(alias);
    if (chosen == former) return ui::PK_REFRESH;
    // A contract of the paying insurer itself follows the insurer.
    const long smo = fld::n(a, "SMO");
    // With SMOFIN 3 and SMO 3, choosing 7 makes both 7. A contract of 0 or of a group kind from 96
    // to 99 stays as it is, since it does not name an insurer.
    if (smo == former && smo != 0 && smo < 96) fld::put(a, "SMO", Value(chosen));
    fld::put(a, "SMOFIN", Value(chosen));
    return ui::PK_REFRESH;
}

bool SAY_SMO(int code) {
    say_insurer(code, 1, 20, {});
    return true;
}

namespace {

// Three parallel lists that must stay equally long, because cargo reads all of them by the length
// of `values`. `add` converts its prompt to code page 866; a prompt that is already converted is
// pushed directly instead.
struct FormChoice {
    std::vector<int> values;
    std::vector<std::string> prompts;
    std::vector<bool> enabled;
    void add(int v, const char* p, bool on = true) {
        values.push_back(v);
        prompts.push_back(text::to_cp866(p));
        enabled.push_back(on);
    }
    // The order width, values, prompts, enabled flags is what the list fields of the form are
    // given as their cargo.
    Value cargo(int width) const {
        Array v, p, e;
        for (std::size_t i = 0; i < values.size(); ++i) {
            v.push_back(Value(values[i]));
            p.push_back(Value(prompts[i]));
            // An element of vector<bool> is a proxy object, not a bool; the cast makes Value see a
            // real logical value.
            e.push_back(Value(static_cast<bool>(enabled[i])));
        }
        return Value::array({Value(width), Value::array(std::move(v)), Value::array(std::move(p)), Value::array(std::move(e))});
    }
};

// The contract kind's choice of a row: 1 the paying insurer, 2 to 5 the kinds 99 to 96, 6 none.
int kind_choice(int smo) { return smo == 0 ? 6 : smo >= 96 && smo <= 99 ? 101 - smo : 1; }

// The field keeps a reference to `var`, so the variable must stay alive and at the same address
// until the form has ended.
ui::PGFIELD field_of(int row, const std::string& label, Value& var, const std::string& picture = {}) {
    ui::PGFIELD f;
    f.label_row = row;
    f.label_col = 2;
    f.label = label;
    // With the offset flag set, 0 places the input directly after the label rather than in column
    // 0.
    f.input_col = 0;
    f.col_is_offset = true;
    // Called with an argument the block stores it, and in both cases it returns the present value.
    f.var = Value::block([&var](std::span<Value> args) {
        if (!args.empty()) var = args[0];
        return var;
    });
    f.picture = picture;
    return f;
}

// The entry form "Суммы на снятие" of the current row (held by the caller); true when saved.
bool sums_form(const std::string& alias, int year, int stac, int typ) {
    // Edits copies of the fields and writes them on saving; the insurer is the exception and goes
    // into the row as soon as it is picked. The caller finishes the row with sums_finish whether
    // or not the form was saved.
    dbf::Area* a = ws().area(alias);
    const bool sumsmo = alias == "SUMSMO";
    const std::vector<SumColumn> cols = sumsmo ? sums_columns(year, stac, typ) : sumsm_columns(year, stac);
    std::vector<SumColumn> amounts;
    for (const auto& c : cols)
        if (!c.field.empty()) amounts.push_back(c);
    const bool with_flow = sumsmo && year >= 2024 && typ == 2;
    const int first = with_flow ? 9 : 7;
    // For SUMSMO in 2024 with stac 9 and typ 2 there is one amount, so the height is 9 + 1 + 1 + 3
    // = 14 lines.
    const int height = sumsmo ? first + 1 + static_cast<int>(amounts.size()) + 3 : 9 + static_cast<int>(amounts.size());
    ui::XPWOPEN(ui::centred_box(height, sumsmo ? 56 : 50, text::to_cp866("Суммы на снятие"), 3));
    Value kind(kind_choice(static_cast<int>(fld::n(a, "SMO")))), pop(static_cast<int>(fld::n(a, "POP")));
    Value flow(static_cast<int>(sumsmo ? fld::n(a, "FIN_FLOW") : 0));
    std::vector<Value> vals;
    // The list is filled completely before any field refers to its elements; adding one later
    // could move them in memory and leave the fields pointing at the old place.
    for (const auto& c : amounts) vals.push_back(Value(fld::num(a, c.field), c.decimals));
    std::vector<ui::PGFIELD> f;
    {
        ui::PGFIELD b;
        b.label_row = 1;
        b.label_col = 2;
        b.label = text::to_cp866("СМО(филиал)");
        b.reader = ui::RD_BUTTON;
        // The block works on the form's own copies of kind and population by reference, which is
        // valid because the form runs and ends within this function.
        b.cargo = Value::block([alias, &kind, &pop](std::span<Value>) {
            const int r = GETSMOF(alias);
            dbf::Area* s = ws().area(alias);
            // Without a paying insurer only "no contract" and "both groups" make sense, so the two
            // lists are set to these values.
            if (fld::n(s, "SMOFIN") == 0) {
                pop = Value(2);
                kind = Value(6);
            }
            SAY_SMO(static_cast<int>(fld::n(s, "SMOFIN")));
            return Value(r);
        });
        f.push_back(b);
    }
    // Kinds outside their years stay in the list as disabled instead of being left out, so the
    // numbers 1 to 6 keep the meaning kind_choice gives them. The paying insurer's own contract is
    // open in every year.
    FormChoice kinds;
    kinds.add(1, "финанс.СМО");
    kinds.add(2, "всех СМО", year <= 2006);
    kinds.add(3, "всех СМО+незастрах.", year == 2007 || year == 2008);
    kinds.add(4, "недейств.СМО+незастр.", year == 2007 || year == 2008);
    kinds.add(5, "действ.СМО", year == 2009);
    kinds.add(6, "незадейств.договорами", year == 2006 || year == 2007);
    f.push_back(field_of(3, text::to_cp866("СМП(незастрах.)   "), kind));
    f.back().reader = ui::RD_LIST;
    f.back().cargo = kinds.cargo(22);
    FormChoice pops;
    // The split into working and not working can be chosen up to 2010; later only the combined
    // group is open.
    pops.add(0, "работающее", year <= 2010);
    pops.add(1, "неработающее", year <= 2010);
    pops.add(2, "раб.+нераб.");
    f.push_back(field_of(5, text::to_cp866("Статус населения  "), pop));
    f.back().reader = ui::RD_LIST;
    f.back().cargo = pops.cargo(14);
    if (with_flow) {
        FormChoice fl;
        // flow_name already returns code page 866, so these prompts bypass `add`, which would
        // convert them a second time.
        for (int x : flows_of(stac)) {
            fl.values.push_back(x);
            fl.prompts.push_back(flow_name(x));
            fl.enabled.push_back(true);
        }
        f.push_back(field_of(7, text::to_cp866("Финансовый поток  "), flow));
        f.back().reader = ui::RD_LIST;
        f.back().cargo = fl.cargo(34);
    }
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const auto& c = amounts[i];
        // The picture follows the decimals: columns with 0 decimals take whole numbers only.
        f.push_back(field_of(first + static_cast<int>(i), c.label, vals[i],
                             c.decimals ? "999999999.99" : "999999999"));
        // A field with this condition false is displayed but cannot be entered.
        if (!c.editable) f.back().when = false;
    }
    ui::PGFORM form = ui::XPNEWGET(f, 2);
    SAY_SMO(static_cast<int>(fld::n(a, "SMOFIN")));
    const ui::FormResult r = ui::XPRUNGET(form);
    ui::XPWCLOSE();
    // Nothing from the copies has been written up to here, so a form that is left keeps the row's
    // amounts.
    if (!r.saved) return false;
    const int k = static_cast<int>(kind.num().to_int());
    const int smofin = static_cast<int>(fld::n(a, "SMOFIN"));
    // The reverse of kind_choice: 1 becomes the row's insurer, 6 becomes 0, and 2 to 5 become 99
    // to 96, so kind 3 gives 98.
    fld::put(a, "SMO", Value(k == 1 ? smofin : k == 6 ? 0 : 101 - k));
    fld::put(a, "POP", Value(pop.num()));
    // Rows without a flow list get 0, so sums_finish can compare their flows as equal.
    if (sumsmo) fld::put(a, "FIN_FLOW", Value(with_flow ? flow.num() : Num(0)));
    for (std::size_t i = 0; i < amounts.size(); ++i) fld::put(a, amounts[i].field, Value(vals[i].num(), amounts[i].decimals));
    (void)a->commit();
    return true;
}

// F4 (and after F2): the form of the current row under its lock, then its end. A row another operator deleted
// since the browse showed it is not edited (told by lock_shown_row).
void edit_row(const std::string& alias, bool added) {
    dbf::Area* a = ws().area(alias);
    if (!a || a->eof()) return;
    // The row F2 added is not live until its form ends: it is taken as it is; a row shown in the browse is
    // taken only while it stands.
    const ui::ShownRow locked = added ? (a->lock() ? ui::ShownRow::Locked : ui::ShownRow::Held) : ui::lock_shown_row(a);
    if (locked == ui::ShownRow::Gone) return;
    if (locked == ui::ShownRow::Held) {
        ui::PMSG(held_text(), text::to_cp866("Немного подождите"));
        return;
    }
    // Taken under the lock and before the form, because the insurer button changes the row while
    // the form is still open.
    const std::vector<Value> snap = FILLALLVAR(alias);
    const Num mee = alias == "SUMSMO" ? fld::num(a, "MEE") : Num();
    // The result is not needed: a form that was left must also reach sums_finish, which removes an
    // added row still without amounts.
    sums_form(alias, static_cast<int>(fld::n(a, "YEAR")), static_cast<int>(fld::n(a, "STAC")),
              static_cast<int>(fld::n(a, "TYP_STAC")));
    if (alias == "SUMSMO" && fld::num(a, "MEE") != mee) PCMPFACT();
    sums_finish(alias, snap, added, true);
    // Needed after an empty or duplicate row, for which sums_finish keeps the lock; in the other
    // outcomes the row is already free.
    a->unlock();
}

}  // namespace

// Handles the browse's keys. F5 and F9 work for SUMSMO only, and without the right to edit, all
// keys except the start signal go on to the general browse handling. The browse's row is not
// necessarily the table's current one, so each action first goes to t.recno.
void EDITSUMSMO(int key, ui::PTTABLE& t, int month, int stac, int typ, const std::string& alias, bool edit) {
    if (key == ui::PK_TABSTART) return;
    dbf::Area* a = ws().area(alias);
    const int year = working_year();
    dbf::Area* l = ws().area("LPU");
    // A new row belongs to the organisation on which LPU stands, so that table must still be on
    // the organisation being browsed.
    const int lpu = l ? static_cast<int>(fld::n(l, "NPP")) : 0;
    if (edit && key == term::K_F2) {
        if (!sums_append(alias, year, month, lpu, stac, typ)) return;
        // The browse is pointed at the new row and marked as filled, since it may have been empty;
        // the filter call afterwards settles what is shown, also when the row was dropped.
        t.recno = a->recno();
        t.empty = false;
        edit_row(alias, true);
        ui::PTFILTER(t.in_scope);
        return;
    }
    if (edit && (key == term::K_F4 || key == term::K_ENTER)) {
        if (t.empty) return;
        a->go(t.recno);
        edit_row(alias, false);
        // The row set is rebuilt only when the row was removed as empty or duplicate; otherwise
        // the browse keeps its place.
        if (a->deleted()) ui::PTFILTER(t.in_scope);
        return;
    }
    if (edit && key == term::K_F3) {
        if (t.empty) return;
        a->go(t.recno);
        // A row held by another workstation is left alone, and no message is given.
        if (!a->lock()) return;
        PEDITZAP(alias);
        (void)a->del();
        (void)a->commit();
        a->unlock();
        ui::PTFILTER(t.in_scope);
        return;
    }
    if (edit && key == term::K_F5 && alias == "SUMSMO") {
        if (t.empty) return;
        a->go(t.recno);
        // Insurer and population come from the row under the cursor, while month and kind of care
        // come from the browse.
        const int smofin = static_cast<int>(fld::n(a, "SMOFIN")), pop = static_cast<int>(fld::n(a, "POP"));
        const std::string what = stac == 2 ? "параклиника" : typ == 0 ? "МП за искл. МП сверх БП ОМС" : "МП сверх БП ОМС";
        const std::string q = text::to_cp866("Запрос|Подтверждаете, что ввод справок по| СМО '") + SEEKSMO(smofin) +
                              "',|" + month_name(month) + " " + std::to_string(year) + text::to_cp866(" г.,|") +
                              text::to_cp866(what) + text::to_cp866("| завершен?");
        // Only the first answer closes the input; the second one, or leaving the question, changes
        // nothing.
        if (ui::PMSG(q, text::to_cp866("~Да|~Нет "), 2, 2) != 1) return;
        const SumsClosed c = sums_close_input(year, smofin, month, stac, typ, pop);
        // A failed group is reported first, because its count of held rows says nothing when no
        // row was written.
        if (!c.made)
            ui::PMSG(text::to_cp866("Сообщение|Данные не записаны !"));
        else if (c.held > 0)
            ui::PMSG(text::to_cp866("Сообщение|Ввод не закрыт в записях, захваченных другим пользователем: ") +
                     std::to_string(c.held));
        return;
    }
    if (edit && key == term::K_F9 && alias == "SUMSMO") {
        if (t.empty) return;
        a->go(t.recno);
        PFACT4SMO();
        return;
    }
    ui::PTAPPLYKEY(key);
}

namespace {

// A browse of a sums table over the МО's month and kind of care.
void sums_browse(const std::string& alias, int lpu, int year, int month, int stac, int typ, const std::string& title) {
    // Builds the columns, runs the browse and then gives the previously selected table back. Each
    // amount column writes its own field through `data`, so cell edits do not pass through
    // EDITSUMSMO.
    dbf::Area* a = ws().area(alias);
    if (!a) return;
    // The right for SUMSMO governs both tables.
    const bool edit = FEDIT("SUMSMO");
    const bool sumsmo = alias == "SUMSMO";
    a->set_order(1);
    // The same 12-character prefix starts the browse, limits its rows and bounds the column
    // totals.
    const std::string key = scope_key(year, lpu, month, stac, typ);
    std::vector<ui::PTCOLUMN> cols;
    auto ro = [&](const std::string& caption, int width, std::function<Value()> get) {
        cols.push_back(ui::shown_column(caption, width, std::move(get)));
    };
    const int name_width = sumsmo ? 15 : 10;
    ro(text::to_cp866(sumsmo ? "Финанс.СМО|(филиал)" : "Финанс.СМО(филиал)"), name_width, [a, name_width] {
        return Value(text::padr(SEEKSMO(static_cast<int>(fld::n(a, "SMOFIN"))), static_cast<std::size_t>(name_width))
                         .substr(0, static_cast<std::size_t>(name_width)));
    });
    ro(text::to_cp866(sumsmo ? "Стат.|насел" : "Население"), sumsmo ? 5 : 3, [a] {
        const long p = fld::n(a, "POP");
        return Value(text::to_cp866(p == 0 ? "работ." : p == 1 ? "нераб." : "р+н"));
    });
    const std::vector<SumColumn> shown = sumsmo ? sums_columns(year, stac, typ) : sumsm_columns(year, stac);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // A copy for each pass, because the column's functions live longer than the loop variable.
        const SumColumn s = shown[i];
        if (s.field.empty()) {
            ro(s.caption, s.width, [a] { return Value(text::padr(flow_name(static_cast<int>(fld::n(a, "FIN_FLOW"))), 34)); });
            continue;
        }
        ui::PTCOLUMN c;
        c.header = s.caption;
        c.width = s.width;
        c.editable = edit && s.editable;
        // The column's number counted from 1, taken before it is added: after the two text columns
        // the first amount gets 3.
        const int foot = static_cast<int>(cols.size()) + 1;
        // `FOOTCOL1`: the column's total over the МО's month and kind of care below it before the edit, and
        // after it when the value changed; a changed cell stamps its row, a new withdrawal is reconciled.
        auto total = [a, s, foot, key] {
            Num sum;
            {
                // The walk for the total moves the table; the saved place brings it back to the
                // row being edited.
                dbf::KeepPlace keep(a);
                for (a->seek(Value(key)); !a->eof() && row_key(a).compare(0, key.size(), key) == 0; a->skip())
                    sum = sum + fld::num(a, s.field);
            }
            ui::PTFOOT(str(sum, s.width, s.decimals), foot);
        };
        // The cell is changed under the row's lock that the browse took (never in a row deleted meanwhile), and
        // its end looks for a twin as the form's end does.
        c.data = [a, s, alias, sumsmo, total](const std::optional<Value>& v) {
            // The same function reads and writes: without a value it only returns the field, with
            // one it stores it first.
            if (v) {
                const Num now = v->num();
                // Confirming a cell with its old value writes no stamp and starts no twin search.
                if (now != fld::num(a, s.field)) {
                    const std::vector<Value> snap = FILLALLVAR(alias);
                    fld::put(a, s.field, Value(now, s.decimals));
                    PEDITZAP(alias);
                    (void)a->commit();
                    // Emptiness is not a reason to drop the row here. If the row was refused or
                    // removed, the withdrawal is not reconciled, but the total is shown again
                    // because the stored amounts may have changed back.
                    if (sums_finish(alias, snap, false, false) == SumsEnd::Kept) {
                        if (sumsmo && s.field == "MEE") PCMPFACT();
                    }
                    total();
                }
            }
            return Value(fld::num(a, s.field), s.decimals);
        };
        c.valid = [](const Value& v) { return v.is_nil() || v.is_number(); };
        // The cell's own line editor, so that the total is shown when the edit begins; Esc keeps the value.
        c.editor = [a, s, total](int row, int left, int, const Value& old) {
            total();
            Value typed = old;
            ui::PGFIELD f;
            f.input_row = row;
            f.input_col = left;
            f.var = Value::block([&typed](std::span<Value> args) {
                if (!args.empty()) typed = args[0];
                return typed;
            });
            f.valid = ui::GetCheck([](ui::Get& g) {
                const Value v = g.buffer_value();
                return v.is_nil() || v.is_number();
            });
            ui::PGFORM form = ui::XPNEWGET({f}, 1, [](int k, ui::Get&) { return ui::PTGETSETKEY(k); });
            (void)ui::XPRUNGET(form);
            // If the typed value is not a number, the stored amount is returned, which `data` then
            // treats as no change.
            return typed.is_number() ? typed : Value(fld::num(a, s.field), s.decimals);
        };
        cols.push_back(std::move(c));
    }
    ui::PtKeys keys = [alias, month, stac, typ, edit](int k, ui::PTTABLE& t) {
        EDITSUMSMO(k, t, month, stac, typ, alias, edit);
    };
    // `MYEVSUMSMO`: the contract kind of the row under the first column.
    ui::PtEvent event = [a, sumsmo](int ev, ui::PTTABLE& t) {
        // Event 11 writes the contract under column 1. For SUMSMOM or an empty table it goes to
        // the general handler like every other event.
        if (ev == 11 && sumsmo && !t.empty) {
            a->go(t.recno);
            ui::PTFOOT(text::to_cp866("СМП:") + contract_label(static_cast<int>(fld::n(a, "SMO"))), 1);
            return;
        }
        ui::PTEVENT(ev, t);
    };
    ui::PWDESC d;
    d.height = 18;
    d.top = 3;
    d.left = 1;
    d.title = title;
    d.shadow = true;
    // The line lists the keys EDITSUMSMO accepts: SUMSMOM has no F5 or F9, and without the right
    // to edit no keys are shown.
    const std::string status = !edit ? std::string()
                               : sumsmo ? text::to_cp866("2Добавит 3Удалить 4Редакт 5ЗакрВвод 9Сверка")
                                        : text::to_cp866("2Добавит 3Удалить 4Редакт");
    const int was = ws().selected();
    ws().select(alias);
    // The prefix test keeps the rows to the chosen scope and the next function gives the key to
    // start from; both need order 1, which was set above.
    auto b = ui::XPTNEW(
        cols, keys, {}, {}, event,
        [a, key] { return row_key(a).compare(0, key.size(), key) == 0; }, [key] { return Value(key); }, d, status,
        std::nullopt, true, {}, alias);
    ui::XPTRUN(*b, false, !edit);
    ui::XPTKILL(*b);
    ws().select(was);
    (void)a->commit();
}

// Stac 9 has no word of its own, so such a title starts with the month.
std::string kind_title(int stac) {
    switch (stac) {
        case 0: return text::to_cp866("пол-ка,");
        case 1: return text::to_cp866("стац.,");
        case 2: return text::to_cp866("параклин.,");
        case 3: return text::to_cp866("СкорПом.,");
        default: return {};
    }
}

// Proposes the previous month: in March 2, in January 12. Only the month is given; the year
// remains the working year.
int start_month() {
    const int now = Date::today().month();
    return now == 1 ? 12 : now - 1;
}

}  // namespace

// Turns the menu item and the working year into stac and typ, then opens the browse. Leaving a
// submenu or the month menu ends the function without showing anything.
void VIEWSUMSMO(int item, int lpu, const std::string& name) {
    TV_FRAME();
    const int year = working_year();
    int typ = 0;
    bool par = false;
    auto menu = [](std::vector<std::pair<const char*, int>> choices) {
        std::vector<ui::PMITEM> items;
        for (auto& [p, v] : choices) items.push_back(ui::PMITEM::item(text::to_cp866(p), Value(v)));
        return ui::PMENU(std::nullopt, std::nullopt, items, 1, 2, 5);
    };
    if (year == 2014 && item == 6) {
        const int c = menu({{"КС за искл. ВМП и МП сверх БП ОМС", 1}, {"ВМП", 2}, {"МП сверх БП ОМС", 3}});
        if (c <= 0) return;
        // Choices 1 to 3 become typ 0 to 2.
        typ = c - 1;
    } else if (year >= 2015 && item == 16) {
        const int c = year >= 2020 ? menu({{"МП за искл. МП сверх БП ОМС", 1},
                                           {"МП сверх БП ОМС (кроме пар-ки)", 2},
                                           {"МП сверх БП ОМС по пар-ке", 3}})
                                   : menu({{"МП за искл. МП сверх БП ОМС", 1}, {"МП сверх БП ОМС", 2}});
        if (c <= 0) return;
        // Choice 1 is typ 0, and both others are typ 2; the third, offered from 2020, differs only
        // in switching stac to 2 further down.
        typ = c == 1 ? 0 : 2;
        par = c == 3;
    }
    const int month = month_menu(start_month());
    if (month == 0) return;
    // Items 3, 6, 8 and 17 stand for one kind of care each; every other item, 16 included, shows
    // the combined care, 9.
    int stac = item == 3 ? 0 : item == 6 ? 1 : item == 8 ? 3 : item == 17 ? 2 : 9;
    if (par) stac = 2;
    const std::string title = kind_title(stac) + month_name(month) + ", " + text::rtrim(name);
    sums_browse("SUMSMO", lpu, year, month, stac, typ, title);
}

// Runs as a loop: after the browse, or when no month was chosen, the menu comes back, and only
// leaving the menu itself ends it.
void VIEWSUMSMOM(int lpu, const std::string& name) {
    TV_FRAME();
    const int year = working_year();
    for (;;) {
        std::vector<ui::PMITEM> items{
            ui::PMITEM::item(text::to_cp866("Пол-ка. Мес.суммы по СМО по Прог.модернизации(ВККМП, нецел.исп.ср-в)"), Value(1)),
            ui::PMITEM::item(text::to_cp866("Стац-р. Мес.суммы по СМО по Прог.модернизации(ВККМП,нецел.исп.ср-в,ФСС...)"), Value(2))};
        const int c = ui::PMENU(std::nullopt, std::nullopt, items, 1, 2, 5);
        if (c <= 0) return;
        const int month = month_menu(start_month());
        if (month == 0) continue;
        // The first choice is stac 0 and the second stac 1, the two sets of columns sumsm_columns
        // knows.
        const int stac = c - 1;
        const std::string title = text::to_cp866("ПрМодерн., ") + text::to_cp866(stac == 0 ? "пол-ка" : "стац.") + ", " +
                                  month_name(month) + ", " + text::rtrim(name);
        sums_browse("SUMSMOM", lpu, year, month, stac, 0, title);
    }
}

// Shows the contracts of one organisation for reading only, using order 2 of FNS with a
// four-character organisation key. The table is put back on order 1 at the end.
void VIEWFNS(int lpu, const std::string& title) {
    TV_FRAME();
    dbf::Area* a = ws().area("FNS");
    if (!a) return;
    a->set_order(2);
    const std::string key = str(Num(lpu), 4);
    std::vector<ui::PTCOLUMN> cols;
    auto ro = [&](const char* caption, int width, std::function<std::string()> get) {
        ui::PTCOLUMN c;
        c.header = text::to_cp866(caption);
        c.width = width;
        c.editable = false;
        // The value passed in is ignored, so these columns cannot write. Padding and then cutting
        // makes the text exactly as wide as the column.
        c.data = [get, width](const std::optional<Value>&) {
            return Value(text::padr(get(), static_cast<std::size_t>(width)).substr(0, static_cast<std::size_t>(width)));
        };
        cols.push_back(std::move(c));
    };
    auto contract = [a] {
        const int smo = static_cast<int>(fld::n(a, "SMO"));
        if (smo == 0) return text::to_cp866("Незастрахованные");
        // Codes 1 to 95 are looked up as insurers; from 96 up the group labels of contract_label
        // apply.
        return smo >= 96 ? contract_label(smo) : SEEKSMO(smo);
    };
    ro("Финанс.СМО", 21, [a] { return SEEKSMO(static_cast<int>(fld::n(a, "SMOFIN"))); });
    ro("СМП(незастрах.)", 21, contract);
    ro("Договор по", 6, [a] {
        const long s = fld::n(a, "STAC");
        return text::to_cp866(s == 0 ? "пол-ке" : s == 1 ? "стац." : "ЛПУ");
    });
    ro("Население", 5, [a] {
        const long p = fld::n(a, "POP");
        return text::to_cp866(p == 0 ? "работ" : p == 1 ? "нераб" : "всего");
    });
    // Keeps only the pointer to the field name, which is sound because the names are string
    // literals that last for the whole run.
    auto number = [a](const char* f) { return [a, f] { return str(fld::num(a, f), 4); }; };
    ro("Нач.фин.Год ", 4, number("YEARBEG"));
    ro("Нач.фин.Мес.", 4, number("MONTHBEG"));
    ro("Оконфин.Год ", 4, number("YEAREND"));
    ro("Оконфин.Мес.", 4, number("MONTHEND"));
    // `MYEVFNS`: the rest of the two names under their columns.
    ui::PtEvent event = [a, contract](int ev, ui::PTTABLE& t) {
        // In code page 866 one byte is one character, so a name of 30 characters shows 21 in its
        // column and 9 below it. A shorter name writes an empty text, which clears what the
        // previous row left there.
        if (ev == 11 && !t.empty) {
            a->go(t.recno);
            const std::string fin = SEEKSMO(static_cast<int>(fld::n(a, "SMOFIN"))), c = contract();
            ui::PTFOOT(fin.size() > 21 ? fin.substr(21) : std::string(), 1);
            ui::PTFOOT(c.size() > 21 ? c.substr(21) : std::string(), 2);
            return;
        }
        ui::PTEVENT(ev, t);
    };
    ui::PtKeys keys = [](int k, ui::PTTABLE&) {
        if (k != ui::PK_TABSTART) ui::PTAPPLYKEY(k);
    };
    ui::PWDESC d;
    d.height = 15;
    d.top = 4;
    d.left = 2;
    d.title = title;
    d.shadow = true;
    const int was = ws().selected();
    ws().select("FNS");
    auto b = ui::XPTNEW(
        cols, keys, {}, {}, event, [a, key] { return str(fld::num(a, "NPPLPU"), 4) == key; }, [key] { return Value(key); },
        d, {}, std::nullopt, true, {}, "FNS");
    ui::XPTRUN(*b, false, true);
    ui::XPTKILL(*b);
    ws().select(was);
    // Puts FNS back on order 1 for its next user; the return for a table that is not open happens
    // before the order is touched.
    a->set_order(1);
}

// Takes the organisation from the current row of LPU and does nothing when that table is not open
// or stands at its end.
void MO_CONTRACTS(const std::string& title) {
    dbf::Area* l = ws().area("LPU");
    if (l && !l->eof()) VIEWFNS(static_cast<int>(fld::n(l, "NPP")), title);
}

}  // namespace tarvel::shell
