// The report dialog's form: which fields a mode shows in a year, their options, when each is enabled and
// what leaving it changes; then the memory of the values in `REPORT`.
#include <algorithm>
#include <span>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/dialog/pickers.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/startup.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::reports {

namespace {

using dbf::ws;

Vars& vars() { return Vars::global(); }
std::string cp(const char* utf8) { return text::to_cp866(utf8); }
bool in(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }
// A variable that is missing or is not logical counts as false, so the fields that depend on it
// are left out.
bool flag(const char* name) {
    Value v = vars().get(name);
    return v.is_logical() && v.logical();
}
// Gives empty text for a variable that is not text. An empty bound of the attachment period then
// closes the field that is tested against it, because no period is less than or equal to "".
std::string var_text(const char* name) {
    Value v = vars().get(name);
    return v.is_text() ? v.text() : std::string();
}

// The dialog's state while its form runs.
struct Dlg {
    // The form's fields hold references into this object, so it must stay in one place from
    // lay_out until the form is closed.
    int mode = 0;
    // The year as text. The comparisons below are between strings, which puts years in the right
    // order as long as they have four digits; an empty year comes before them.
    std::string y;
    ReportValues v;
    int ncodsmo = 0;
    bool territory = false;
    // The parent's code from the register. Zero alone does not mark a top-level row: without a
    // current row it is zero as well, while territory stays false.
    long parent = 0;
    std::string node_name;
    bool lraion = false;
    bool lextmain = false;
    std::vector<Option> parlist;  // the year's paraclinic purposes
    std::vector<std::string> text;

    bool from(const char* year) const { return y >= year; }
    bool before(const char* year) const { return y < year; }
    // Both ends belong to the span: span("2011", "2013") covers 2011, 2012 and 2013.
    bool span(const char* a, const char* b) const { return y >= a && y <= b; }
    // True for a top-level row, for a row whose parent is 27, or when the operator has chosen more
    // than the row itself. Fields that use it open and close as "~Выборка" is changed.
    bool wide_selection() const { return territory || parent == 27 || v.typ != 0; }
};

// Options of a drop-down field; those whose condition is false are left out.
struct Opt {
    int code;
    const char* label;
    bool shown = true;
    bool enabled = true;
};
// Codes are given with the labels and not counted from positions, because left-out options shift
// the rest. In 2016 the list "~Вид МП" runs 0, 1, 2, 7, 8, 3, 4, 5, 9, and a stored code still
// means the same option in another year.
std::vector<Option> options(std::initializer_list<Opt> list) {
    std::vector<Option> out;
    for (const auto& o : list)
        if (o.shown) out.push_back({o.code, cp(o.label), o.enabled});
    return out;
}

// Makes a get-set block: called without arguments it returns the member, called with one it stores
// the value first. The block keeps a reference, so the member must outlive the form.
Value int_var(int& member) {
    return Value::block([&member](std::span<Value> args) {
        if (!args.empty()) member = static_cast<int>(args[0].num().to_int());
        return Value(member);
    });
}
// Works like int_var, but the argument must be logical, which is what the values in bool_cargo
// provide.
Value bool_var(bool& member) {
    return Value::block([&member](std::span<Value> args) {
        if (!args.empty()) member = args[0].logical();
        return Value(member);
    });
}

// Lets a rule be written over the dialog's values without the Get it is called for. A rule that
// needs the Get, such as the one that shows the financing company in mode 7, is assigned directly.
ui::GetCheck check(std::function<bool()> f) {
    return [f = std::move(f)](ui::Get&) { return f(); };
}

// The form being laid out: the fields and the next free row.
struct Layout {
    std::vector<ui::PGFIELD> fields;
    // The period's fields are placed from row 1 without being counted here, so the other fields
    // start at row 4 in every mode.
    int row = 4;

    // Adds a drop-down field on the next free row. The reference returned points into the vector
    // and is good until the next field is added, since the vector may then move its elements.
    ui::PGFIELD& add_list(const char* label, Value var, int width, std::vector<Option> opts,
                          std::function<bool()> when = {}, bool live = false, std::function<bool()> leave = {}) {
        ui::PGFIELD f;
        f.label_row = row++;
        f.label_col = 1;
        f.label = cp(label);
        f.var = std::move(var);
        f.reader = static_cast<int>(ui::RD_LIST);
        f.cargo = list_cargo(width, opts);
        if (when) f.when = check(std::move(when));
        if (leave) f.valid = check(std::move(leave));
        f.live = live;
        fields.push_back(std::move(f));
        return fields.back();
    }
    // A label row, then the unlabelled field below it.
    ui::PGFIELD& add_labelled_below(const char* label, Value var, int width, std::vector<Option> opts,
                                    std::function<bool()> when, bool live = true) {
        // Takes two rows: called when the next row is 9, it puts the label on 9 and the field on
        // 10, and the next field goes to 11. The label is a field without a variable. add_list
        // gives the second field an empty label, which is then removed so that the input can start
        // at column 1.
        ui::PGFIELD l;
        l.label_row = row++;
        l.label_col = 1;
        l.label = cp(label);
        fields.push_back(std::move(l));
        ui::PGFIELD& f = add_list("", std::move(var), width, std::move(opts), std::move(when), live);
        f.label.reset();
        f.input_col = 1;
        return f;
    }
};

// The parts are the width, the values, the labels and the enabled flags, matched by position: the
// label for yes must stand first, beside true.
Value bool_cargo(int width, const char* yes, const char* no) {
    return Value::array({Value(width), Value::array({Value(true), Value(false)}),
                         Value::array({Value(cp(yes)), Value(cp(no))}), Value::array({Value(true), Value(true)})});
}

// The tariff choices depend on the year and the kind of care, so a choice made for the former kind
// may no longer exist. Call this after v.vid has its new value.
void refit_vidpf(Dlg& d) { d.v.vidpf = fit_vidpf(vidpf_options(d.y, d.v.vid), d.v.vidpf); }

// The rules on leaving "~Вид мед.помощи".
void leave_vid_v4(Dlg& d) {
    auto& v = d.v;
    v.viewspec = v.vid == 2;
    refit_vidpf(d);
    // This reads vidstac, so it must come before the step below that may clear it. Kind 2 with
    // vidstac 2 puts profil to 0. Kinds 17 and 18 start from 3, and the profile field's own rule
    // then lets them have 1 to 3.
    if (in(v.vid, {11, 12}) || (v.vid == 2 && v.vidstac == 2) || (v.vid == 3 && v.profil > 2)) v.profil = 0;
    else if (in(v.vid, {17, 18})) v.profil = 3;
    // Tells whether the chosen "~Вид МП" still suits the new kind. In 2016 kind 1 keeps vidstac 3
    // but turns 7 into 0, while kind 2 keeps whatever was chosen.
    const bool keep = in(v.vid, {2, 13}) || (v.vid == 1 && d.from("2015") && in(v.vidstac, {0, 1, 3})) ||
                      (v.vid == 15 && d.from("2015") && v.vidstac <= 4) ||
                      (in(v.vid, {3, 18}) && d.from("2020") && in(v.vidstac, {0, 1, 3}));
    if (!keep) v.vidstac = 0;
    // The field of vidmo is closed for kind 13, and in mode 4 from 2013 MAKEDOC replaces the value
    // for kinds 2 and 3 only. Without this step an earlier choice would reach the builder with no
    // way for the operator to change it.
    if (v.vid == 13) v.vidmo = 0, v.vidlong_r = 0;
    // A value in a closed field still goes to the builder, so kinds that close the payment field
    // have it put back to 1 here.
    if (in(v.vid, {13, 11}) || (v.vid == 12 && d.from("2015")) || (v.vid == 3 && d.y != "2013")) v.vidtar = 1;
    if (d.from("2013") && !in(v.vid, {1, 17})) v.vidatt = 1;
}
void leave_vid_v6(Dlg& d) {
    auto& v = d.v;
    refit_vidpf(d);
    if (d.from("2013") && !in(v.vid, {1, 16, 17})) v.vidatt = 1;
    if (v.vid == 4 && d.before("2016")) v.vidmz = 2;
    if (in(v.vid, {4, 5, 16})) v.vidkoef = 0;
    // Kind 3 with vidpar 20 is left out because the payment field stays open for it in 2011 and
    // 2012, so the operator's choice has to survive.
    if ((v.vid == 4 && d.before("2015")) || v.vid == 11 || (v.vid == 12 && d.from("2015")) ||
        (v.vid == 3 && v.vidpar != 20 && d.y != "2013"))
        v.vidtar = 1;
    // The test for 18 and above covers kinds 18 and 19, the highest codes this mode offers.
    const bool keep = v.vid == 2 || (v.vid == 1 && d.from("2015") && in(v.vidstac, {0, 1, 3})) ||
                      (v.vid == 15 && d.from("2015") && v.vidstac <= 4) ||
                      ((in(v.vid, {3, 16}) || v.vid >= 18) && d.from("2020") && in(v.vidstac, {0, 1, 3}));
    if (!keep) v.vidstac = 0;
}
void leave_vid_v10(Dlg& d) {
    // The tariff choice is not refitted here, as mode 10 has no such field.
    auto& v = d.v;
    if (d.from("2013") && !in(v.vid, {1, 10, 14})) v.vidatt = 1;
    if ((v.vid == 4 && d.before("2015")) || v.vid == 3) v.vidtar = 1;
    if ((v.vid == 4 && d.before("2016")) || (v.vid == 3 && d.before("2020"))) v.vidmz = 2;
    // Kinds 2 and 14 keep their choice as it stands; for 14 the rule on leaving "~Вид МП" decides
    // which codes it accepts. Kinds 4 and 10 go back to 0.
    const bool keep = in(v.vid, {2, 14}) || (((v.vid == 1 && d.from("2015")) || (v.vid == 3 && d.from("2020"))) &&
                                             in(v.vidstac, {0, 1, 3}));
    if (!keep) v.vidstac = 0;
}

std::string trimmed_node(const Dlg& d) { return text::alltrim(d.node_name); }

// Builds the form of one mode in one year from top to bottom. Mode and year decide here, once,
// whether a field exists; its when rule decides during the run whether it can be entered. The
// order of the steps is the order on the screen, because a field takes the next free row. The
// rules run after this function has returned: v and y are references into d and stay good, but a
// local such as m must not be captured by reference, so a later rule reads d.mode.
void lay_out(Dlg& d, Layout& L) {
    auto& v = d.v;
    const int m = d.mode;
    const auto& y = d.y;
    // The period.
    if (m != 8) {
        add_period_fields(L.fields, 1, v, true, false);
    } else {
        std::vector<Option> months;
        const char* names[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                               "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
        for (int i = 0; i < 12; ++i) months.push_back({i + 1, cp(names[i]), true});
        ui::PGFIELD k;
        k.label_row = 1;
        k.label_col = 1;
        k.label = cp("~За месяц         ");
        k.var = int_var(v.beg);
        k.reader = static_cast<int>(ui::RD_LIST);
        k.cargo = list_cargo(9, months);
        k.live = true;
        // Mode 8 works on a single month, so leaving the field copies the start into the end:
        // March gives the period 3 to 3. Month 0 is refused.
        k.valid = check([&v] {
            v.end = v.beg;
            return v.beg != 0;
        });
        L.fields.push_back(std::move(k));
    }
    // The selection.
    if (in(m, {1, 2, 4, 6, 12}) || (m == 7 && d.before("2010")) || in(m, {8, 9, 10, 11})) {
        // The name comes from the table already in the screen's code page, so it does not pass
        // through cp. With one byte to a letter, the cut to the list's 30 columns cannot split a
        // character.
        const std::string node = trimmed_node(d).substr(0, 30);
        // Mode 8 is tested first, so a top-level row does not get the label for territories there.
        // In the other modes the top level wins, and districts need both LRAION and parent 27.
        std::string all = m == 8 ? (d.lraion ? "Все районы" : "Все МО")
                                 : d.territory ? "Все территории"
                                 : (d.lraion && d.parent == 27) ? "Все районы" : "Все МО";
        std::vector<Option> o = {{0, node, true}, {1, cp(all.c_str()), true}};
        if (in(m, {9, 10, 11})) {
            // On a top-level row the label made above is already "Все территории", which is option
            // 2 in these modes, so option 1 gets its own label here.
            o[1].label = cp(d.lraion ? "Все районы" : "Все МО");
            o.push_back({2, cp("Все территории"), true});
        }
        L.add_list("~Выборка          ", int_var(v.typ), 30, o);
    }
    // The kind of care.
    const char* vid_label = "~Вид мед.помощи   ";
    // Closes a field while the out-of-region report is switched on.
    auto no_ext = [&v] { return v.vidext == 0; };
    // Taking 5 off the code gives the group for pick_doc: 6 to 9 become 1 to 4, so choosing
    // "стоматология" (8) makes group 3 current.
    if (m == 2)
        L.add_list(vid_label, int_var(v.vid), 30,
                   options({{6, "АПМП"}, {7, "стационар при пол-ке"}, {8, "стоматология"}, {9, "КС, ДС при КС"}}),
                   {}, true, [&v] {
                       // Leaving the kind of care makes its group current, without the list.
                       pick_doc(v.vid - 5, true);
                       return true;
                   });
    if (in(m, {1, 8, 9}))
        L.add_list(vid_label, int_var(v.vid), 30, options({{1, "поликлиника"}, {2, "стационар"}}), no_ext, true,
                   [&d] {
                       // None of these three values has a field of its own in modes 1, 8 and 9, so
                       // they are set from the kind of care here.
                       d.v.viewspec = d.v.vid == 2;
                       refit_vidpf(d);
                       d.v.vidstac = 0;
                       return true;
                   });
    // The leave rule corrects the dependent values and returns true, so leaving this field is not
    // refused; the comma is there because leave_vid_v4 itself returns nothing.
    if (m == 4)
        L.add_list(vid_label, int_var(v.vid), 30,
                   options({{1, "поликлиника"},
                            {2, "стационар"},
                            {15, "ДС всех типов", y >= "2013"},
                            {3, "параклиника"},
                            {11, "диспансеризация", y >= "2013"},
                            {12, "мед.осмотры", y >= "2013"},
                            {17, "объемы и суммы в АПП", y >= "2018"},
                            {18, "объемы и суммы в стомат.", y >= "2018"},
                            {13, "объемы МП(эксп.)", y >= "2013"}}),
                   no_ext, true, [&d] { return leave_vid_v4(d), true; });
    if (m == 6)
        L.add_list(vid_label, int_var(v.vid), 30,
                   options({{1, "поликлиника"},
                            {2, "стационар"},
                            {16, "АПП+стомат.", y >= "2013"},
                            {15, "ДС всех типов", y >= "2013"},
                            {3, "параклиника"},
                            {4, "скорая помощь", y >= "2013"},
                            {11, "диспансеризация", y >= "2013"},
                            {12, "мед.осмотры", y >= "2013"},
                            {5, "объемы в пол-ке"},
                            {17, "объемы и суммы в АПП", y >= "2018"},
                            {18, "объемы и суммы в стомат.", y >= "2018"},
                            {19, "объемы и суммы в АПП+стомат.", y >= "2018"}}),
                   no_ext, true, [&d] { return leave_vid_v6(d), true; });
    if (m == 10)
        L.add_list(vid_label, int_var(v.vid), 30,
                   options({{1, "поликлиника"},
                            {2, "стационар"},
                            {3, "параклиника", y >= "2015"},
                            {4, "скорая помощь", y >= "2013"},
                            {10, "пол.+стац.+скор.пом."},
                            {14, "вся МП (с 2015 г.)", y >= "2015"}}),
                   {}, true, [&d] { return leave_vid_v10(d), true; });
    if (m == 12)
        // The volumes read no paraclinic care: "параклиника" is not offered.
        L.add_list(vid_label, int_var(v.vid), 30, options({{1, "поликлиника"}, {2, "стационар"}}));
    // The choice also matters to the payment field further down: in 2011 and 2012 kind 3 can enter
    // that field just with purpose 20.
    if (m == 6) L.add_list("~Вид паракл.пом.  ", int_var(v.vidpar), 30, d.parlist, [&v] { return v.vid == 3; }, true);
    if (in(m, {4, 6, 10}) && d.from("2014")) {
        // Some options belong to a single year, such as 6 to 2015 and 9 to 2016, so these tests
        // ask for an equal year and not for a later one.
        const bool y15 = y == "2015", y16 = y == "2016";
        L.add_list("~Вид МП           ", int_var(v.vidstac), 30,
                   options({{0, "МП, вкл.ВМП,МП сверх БП ОМС,МП из МБТ(НСЗ) ФФОМС"},
                            {1, "МП за искл.ВМП,МП сверх БП ОМС,МП из МБТ(НСЗ) ФФОМС"},
                            {2, "ВМП"},
                            {7, "ВМП за искл. ВМП из МБТ ФФОМС", y16},
                            {8, "ВМП из МБТ ФФОМС", y16},
                            {3, "МП сверх БП ОМС"},
                            {4, "МП, вкл.ВМП,МП из МБТ(НСЗ) ФФОМС(за искл.МП сверх БП ОМС)"},
                            {5, "МП, вкл.МП из МБТ(НСЗ) ФФОМС(за искл.ВМП,МП сверх БП ОМС)", y15 || y16},
                            {6, "МП из НСЗ ФФОМС (2015 г.)", y15},
                            {9, "МП из МБТ ФФОМС (2016 г.)", y16}}),
                   [&d] {
                       // Kind 1 in 2014 finds this field closed, and the rules on leaving the kind
                       // of care have then put vidstac to 0.
                       const int vid = d.v.vid;
                       return in(vid, {2, 13, 14, 15}) || (vid == 1 && d.from("2015")) ||
                              ((in(vid, {3, 16}) || vid >= 18) && d.from("2020"));
                   },
                   true, [&d] {
                       // The rule first corrects the other fields that the new choice affects and
                       // then judges the choice itself. Vidtar 7 or 8 does not go with vidstac 2,
                       // 3 or 7 and above, so it falls back to 1.
                       auto& v = d.v;
                       if (in(v.vid, {14, 1}) && v.vidstac == 3) v.vidatt = 1;
                       if (in(v.vidtar, {7, 8}) && (in(v.vidstac, {2, 3}) || v.vidstac >= 7)) v.vidtar = 1;
                       if (in(v.vid, {2, 13})) return true;
                       // The list is made for the year and not for the kind, so unsuitable options
                       // stay visible and are refused on leaving. For kind 15 in 2018 codes 2, 4,
                       // 7 and 8 are refused; in 2023 codes 2 and 4 are accepted.
                       if (v.vid == 15)
                           return !in(v.vidstac, {7, 8}) && !(v.vidstac == 2 && d.before("2023")) &&
                                  !(v.vidstac == 4 && d.span("2017", "2022"));
                       if (v.vid == 14) return in(v.vidstac, {0, 1, 3, 4});
                       if (in(v.vid, {1, 3, 16}) || v.vid >= 18) return in(v.vidstac, {0, 1, 3});
                       return true;
                   });
    }
    if (in(m, {4, 6, 10}) && d.from("2013"))
        L.add_list("~Мед.организации  ", int_var(v.vidmo), 30,
                   options({{0, "все"}, {1, "участв.в подуш.фин."}, {2, "не участв.в подуш.фин"}}),
                   [&d] { return in(d.v.vid, {1, 5, 11, 12, 16, 17, 18, 19}) && d.wide_selection(); }, true);
    if (in(m, {4, 6}) && d.from("2013")) {
        ui::PGFIELD f;
        f.label_row = L.row++;
        f.label_col = 1;
        f.label = cp("~Оплата МП по тар.");
        f.var = int_var(v.vidpf);
        f.reader = static_cast<int>(ui::RD_USER);
        // The cargo is a pair of blocks, one that shows the choice and one that makes it. Both ask
        // vidpf_options again on every call, so they follow a kind of care changed a moment ago; a
        // list made during the layout would keep the options of the opening kind.
        f.cargo = Value::array({Value::block([&d](std::span<Value> a) {
                                    SAYVIDPF(static_cast<int>(a[0].num().to_int()), static_cast<int>(a[1].num().to_int()),
                                             vidpf_options(d.y, d.v.vid), static_cast<int>(a[2].num().to_int()));
                                    return Value();
                                }),
                                Value::block([&d](std::span<Value> a) {
                                    return Value(SETVIDPF(vidpf_options(d.y, d.v.vid),
                                                          static_cast<int>(a[0].num().to_int())));
                                })});
        f.when = check([&d] {
            // Kind 4 from 2016 opens the field whatever vidmo is; the other kinds need vidmo other
            // than 2. Kind 12 has it open up to 2014 and again from 2021, but closed from 2015 to
            // 2020.
            const int vid = d.v.vid;
            return (d.v.vidmo != 2 && (in(vid, {1, 5, 16, 17, 18, 19}) || (vid == 12 && d.y <= "2014") ||
                                       (in(vid, {11, 12}) && d.from("2021")))) ||
                   (vid == 4 && d.from("2016"));
        });
        f.live = true;
        L.fields.push_back(std::move(f));
    }
    // The list changes with the year: 2011 offers 1 to 3, 2012 offers 1 to 5, and 2013 offers 1
    // and 4. Mode 6 adds 6 from 2012.
    if (in(m, {4, 6, 10}) && d.span("2011", "2013"))
        L.add_list("~МП оплачена по   ", int_var(v.vidtar), 30,
                   options({{1, "Тер.программе"},
                            {2, "Программе модернизации", y <= "2012"},
                            {3, "Тер.пр-ме + ПМ(ТЕРФОН)", y <= "2012"},
                            {4, "Тер.пр-ме + однокан.фин.", y >= "2012"},
                            {5, "ТП + ПМ(ТЕРФОН) + ОКФ", y == "2012"},
                            {6, "Одноканальное финансир.", y >= "2012" && m == 6}}),
                   [&d] {
                       const int vid = d.v.vid;
                       return !in(vid, {3, 4, 11, 13}) || (vid == 3 && (d.v.vidpar == 20 || d.y == "2013"));
                   },
                   true);
    // Uses the same value as the field for 2011 to 2013, with codes 7 and 8 added. The years do
    // not overlap, so a form has one of the two at most.
    if (in(m, {4, 6, 10}) && y == "2015")
        L.add_list("~МП оплачена      ", int_var(v.vidtar), 30,
                   options({{1, "за искл. ДопФинОб ТП ОМС"},
                            {7, "вкл. ДопФинОб ТП ОМС"},
                            {8, "по ДопФинОб ТП ОМС", m != 4}}),
                   [&v] { return !in(v.vid, {3, 11, 12, 13}); }, true);
    // Before 2017 tariff choice 3 closes this field; from 2017 the tariff no longer matters to it.
    if (in(m, {4, 6, 10}) && d.from("2012"))
        L.add_list("~Объемы МП        ", int_var(v.vidmz), 30,
                   options({{0, "в рамках МЗ"}, {1, "сверх МЗ"}, {2, "все(кроме дог.ГПХ)"}, {3, "по дог.ГПХ", y == "2015"}}),
                   [&d] { return d.v.vidpf != 3 || d.from("2017"); });
    // The codes of vidoth change their meaning with the year: the choice by statements is 1 here
    // and 3 in the field for 2014 and later. A test of vidoth must therefore look at the year too,
    // as the rule of "~Иногородние" does.
    if (in(m, {4, 6, 9, 10, 11}) && d.span("2009", "2011"))
        L.add_list("~Вид отчета       ", int_var(v.vidoth), 30,
                   options({{1, "по расч.вед."}, {2, "по идентиф."}, {3, "по р/вед + идентиф."}}),
                   [&v] { return !(v.vid == 3 || v.vidtar == 2 || v.vidext == 1); }, true);
    if (in(m, {6, 9, 10}) && d.span("2009", "2010"))
        L.add_labelled_below("~Мед.помощь, оказанная", int_var(v.vidatt), 47,
                             options({{1, "МО всем гражданам (по перс.учету)"},
                                      {2, "всеми МО обл.гражд.,прикрепл.к МО-ФД(пилотам)"},
                                      {3, "МО в кач.МО-И гражд.,прикрепл.к МО-И(не пилотам)"},
                                      {4, "МО в кач.МО-И гражд.,прикрепл.к МО-ФД(пилотам)"}}),
                             [&d] {
                                 // The start month decides alone: year 2009 and month 3 give
                                 // "200903", which is compared as text with the bounds. The month
                                 // must be padded to two digits, or "20093" would sort after
                                 // "200912".
                                 const std::string p = d.y + strzero(Num(d.v.beg), 2);
                                 return p >= var_text("CBEGATTACH") && p <= var_text("CENDATTACH") && d.v.vidext != 1;
                             });
    if (in(m, {9, 10}) && y == "2009") {
        ui::PGFIELD f;
        f.label_row = L.row++;
        f.label_col = 1;
        f.label = cp("~Вкл.доплату за п/о неидент.Iкварт? ");
        f.input_col = 0;  // right after its long label
        f.col_is_offset = true;
        f.var = bool_var(v.doplnoiden);
        f.reader = static_cast<int>(ui::RD_LIST);
        f.cargo = bool_cargo(3, "да", "нет");
        f.when = check([&v] { return v.vid == 1; });
        f.live = true;
        L.fields.push_back(std::move(f));
    }
    if (in(m, {4, 6, 9, 10, 11}) && d.from("2014"))
        L.add_list("~Вид отчета       ", int_var(v.vidoth), 30,
                   options({{1, "по МП,оказанной в отч.периоде"}, {2, "по МП,оказанной ранее отч.пер."}, {3, "по р/вед"}}),
                   no_ext, true);
    if (in(m, {4, 6, 10}) && d.from("2013"))
        L.add_labelled_below("~Мед.помощь, оказанная", int_var(v.vidatt), 47,
                             options({{1, "МО по файлу перс.учета"},
                                      {2, "МО с учетом МП,оказанной МО-Исполнителями", m == 10},
                                      {3, "МО в кач.МО-И гражданам, не прикрепленным к ФД", m != 10},
                                      {4, "МО в кач.МО-И гражданам, прикрепленным к ФД", m != 10}}),
                             [&d] {
                                 // In modes 4 and 6 tariff choice 4 opens the field. Mode 10 has
                                 // no tariff field, so it has a branch of its own; that branch
                                 // excludes vidstac 3, in step with the rule that puts vidatt back
                                 // to 1 for it.
                                 const auto& v = d.v;
                                 return (in(v.vid, {1, 16, 17, 18, 19}) && v.vidpf == 4) ||
                                        (d.mode == 10 && v.vidmo != 2 && in(v.vid, {1, 10, 14}) && v.vidstac != 3);
                             });
    if (in(m, {1, 2, 4, 6})) {
        // The codes stay 1 to 3 in all years; the labels alone differ before 2009.
        const bool old = d.before("2009");
        L.add_list("~Финансирование   ", int_var(v.vidfin), 30,
                   options({{1, old ? "ч/з СМО" : "застрахованных"},
                            {2, old ? "ч/з филиал" : "незастрахованных"},
                            {3, old ? "общее" : "всех"}}),
                   {}, true);
    }
    if (in(m, {1, 2, 4, 6}) && d.span("2005", "2020"))
        L.add_list("~Население        ", int_var(v.vidpop), 30,
                   options({{1, "работающие"}, {2, "неработающие"}, {3, "все"}}), {}, true);
    if (m == 2) {
        ui::PGFIELD f;
        f.label_row = L.row++;
        f.label_col = 1;
        f.label = cp("~Врач/профиль коек");
        // The field's value is the code of the speciality on which `DOC` stands; the picker moves it.
        f.var = Value::block([](std::span<Value>) {
            // The block ignores its arguments, so writing to the field changes nothing; the
            // speciality changes by moving DOC. The value is 0 when DOC is closed or stands at its
            // end.
            dbf::Area* doc = ws().area("DOC");
            return Value(Num(doc && !doc->eof() ? fld::n(doc, "NPP") : 0));
        });
        f.reader = static_cast<int>(ui::RD_USER);
        f.cargo = Value::array({Value::block([](std::span<Value> a) {
                                    SAYDOCT(static_cast<int>(a[0].num().to_int()), static_cast<int>(a[1].num().to_int()));
                                    return Value();
                                }),
                                Value::block([&v](std::span<Value>) { return Value(pick_doc(v.vid - 5, false)); })});
        f.live = true;
        L.fields.push_back(std::move(f));
        // The rule reads the row on which the picker left DOC, so choosing another speciality
        // opens or closes this field.
        L.add_list("~В отчет?         ", int_var(v.feld), 30, options({{0, "Всех"}, {1, "Фельдшера"}}), [] {
            dbf::Area* doc = ws().area("DOC");
            return doc && !doc->eof() && fld::n(doc, "FUNICUM") == 1;
        });
    }
    if (in(m, {4, 6}) && d.span("2010", "2013")) {
        L.add_list("~Срок преб.в реан.", int_var(v.vidlong_r), 30,
                   options({{0, "все"},
                            {1, "до 1 суток"},
                            {2, "от 2 до 4 суток"},
                            {3, "более 4 суток"},
                            {4, "<1суток"},
                            {5, "1 сутки"},
                            {6, "2 суток"},
                            {7, "3 суток"},
                            {8, "4 суток"},
                            {9, ">4 суток"},
                            {10, "с преб.в реан."},
                            {11, "без пребывания в реан."},
                            {12, "все (б/указ.ср.преб.в реан.)", m == 4},
                            {13, "с преб.в реан.(б/указ.ср.преб.в реан.)", m == 4}}),
                   [&v] { return in(v.vid, {2, 13}); }, true);
    }
    // The out-of-region report can be switched on only while this choice is 0.
    if (m == 4 && d.span("2010", "2013"))
        L.add_list("~По тарифам для   ", int_var(v.vidfmba), 30,
                   options({{1, "всех МО(кроме ФМБА)"}, {2, "ФМБА"}, {0, "всех МО"}}), [&d] { return d.wide_selection(); });
    if (m == 4) {
        L.add_list("~Уровень оказан.МП", int_var(v.vidcateg), 30,
                   options({{0, "все уровни"}, {1, "I"}, {2, "II"}, {3, "III"}, {4, "IV"}}),
                   [&d] { return d.wide_selection(); });
        // Mode 4 keeps the network in feld, the same value in which mode 2 keeps its choice of
        // "Фельдшера". The codes of one mode mean nothing in the other.
        L.add_list("~Вид сети         ", int_var(v.feld), 30, options({{0, "Взрослая"}, {1, "Детская"}, {2, "Взр.+Дет."}}));
    }
    if (m == 6)
        L.add_list("~Вид МО(направ.)  ", int_var(v.vidlpu), 30,
                   options({{0, "поликлиника"}, {1, "стационар"}, {2, "пол-ка+стац."}}), [&v] { return v.vid == 3; },
                   true);
    // Choice 3 is accepted for kind 2 alone and refused on leaving for the rest. The field is
    // closed for kinds 4 and 5, whose leave rule has put the value to 0.
    if (m == 6 && d.span("2007", "2012") && flag("LSETVIDKOEF"))
        L.add_list("~Коэф.инд.        ", int_var(v.vidkoef), 30,
                   options({{0, "общий"}, {1, "терр."}, {2, "на тариф"}, {3, "на реан."}}),
                   [&v] { return !in(v.vid, {4, 5}); }, true, [&v] { return !(v.vidkoef == 3 && v.vid != 2); });
    if (m == 4)
        L.add_list("~Спец.(проф.коек) ", int_var(v.profil), 30,
                   options({{0, "по тарифам ТЕРФОН"},
                            {1, "по профилям МЗ"},
                            {2, "по профилям МП (V002)"},
                            {3, "по тарифам ТЕРФОН (без %)"},
                            {4, "по КПГ", y >= "2014"},
                            {5, "по КПГ/КСГ", y >= "2014"}}),
                   [&v] {
                       return v.vidtar != 2 &&
                              (in(v.vid, {1, 3, 17, 18}) || (in(v.vid, {2, 15}) && !in(v.vidstac, {2, 7, 8})));
                   },
                   true, [&v] {
                       // An unsuitable choice is replaced here and not refused: kind 3 with 5
                       // becomes 0, and kind 18 with 5 becomes 3.
                       if (v.vid == 3 && v.profil > 2) v.profil = 0;
                       else if (in(v.vid, {17, 18}) && (v.profil == 0 || v.profil > 3)) v.profil = 3;
                       return true;
                   });
    // These three fields work together: the first opens the other two. While it is on, it also
    // closes the kind of care and, where the form has it, "~Вид отчета", so the operator has to
    // switch it off before changing those.
    if (in(m, {4, 6}) && d.lextmain) {
        L.add_list("~Иногородние      ", int_var(v.vidext), 30, options({{0, "нет (все)"}, {1, "да"}}),
                   [&d] {
                       // Both year branches ask for the report by statements, whose code is 1
                       // before 2014 and 3 from 2014.
                       const auto& v = d.v;
                       return v.vid == 2 && v.vidatt == 1 && v.vidkoef == 0 && v.vidfmba == 0 &&
                              ((d.before("2014") && v.vidoth == 1) || (d.from("2014") && v.vidoth == 3));
                   },
                   true, [&v] {
                       // Switching the report off closes the breakdown field, so its value goes
                       // back to 1, the first choice in both modes.
                       if (v.vidext == 0) v.vidrazr = 1;
                       return true;
                   });
        L.add_list("~Др.рег.,безадр.  ", int_var(v.vidreg), 30, options({{0, "включать"}, {1, "не включать"}}),
                   [&v] { return v.vidext == 1; }, true);
        L.add_list("~В разрезе        ", int_var(v.vidrazr), 30,
                   m == 6 ? options({{1, "МО; МО,тер-рий"}, {2, "тер-рий; тер-рий,МО"}, {3, "СМО; СМО,тер-рий"}})
                          : options({{1, "Коек"}, {2, "Коек,тер-рий"}}),
                   [&v] { return v.vidext == 1; }, true);
    }
    // Vidtar 2 can be chosen up to 2012, so this field has no use in later years.
    if (in(m, {4, 6}) && d.span("2011", "2012"))
        L.add_list("~Тариф по МЭС     ", int_var(v.tarmes), 30,
                   options({{1, "полный"}, {2, "тариф ТЕРФОН"}, {3, "полный+тариф ТЕРФОН"}}),
                   [&v] { return v.vid == 2 && v.vidoth == 1 && v.vidext == 0 && v.vidtar == 2; }, true);
    if (m == 4 && d.span("2011", "2012")) {
        ui::PGFIELD f;
        f.label_row = L.row++;
        f.label_col = 1;
        // leave_vid_v4 sets this value anew, true for kind 2 and false for the others, so leaving
        // the kind of care again replaces a choice made here.
        f.label = cp("~По ПМ проф./спец.");
        f.var = bool_var(v.viewspec);
        f.reader = static_cast<int>(ui::RD_LIST);
        f.cargo = bool_cargo(30, "раскрывать", "не раскрывать");
        f.when = check([&v] { return v.vidoth == 1 && v.vidtar == 2; });
        f.live = true;
        L.fields.push_back(std::move(f));
    }
    if (m == 7) {
        ui::PGFIELD f;
        f.label_row = L.row++;
        f.label_col = 1;
        f.label = cp("Финанс.СМО");
        f.reader = static_cast<int>(ui::RD_BUTTON);
        // The code is kept in the dialog and passed to MAKEDOC apart from the other values. It is
        // not among those stored in REPORT, so it starts from 0 each time the dialog opens.
        f.cargo = Value::block([&d](std::span<Value>) {
            d.ncodsmo = GETSMO(d.ncodsmo);
            return Value(ui::PK_REFRESH);
        });
        // The rule is used for what it draws and lets the field be entered in any case. It takes
        // the row from the running form, because GETTIME may move the fields up after the layout
        // and a row remembered here would then be wrong.
        f.when = [&d](ui::Get& g) {
            if (const ui::PGFORMFIELD* ff = ui::form_field(g)) SAY_SMO(d.ncodsmo, ff->label_row);
            return true;
        };
        L.fields.push_back(std::move(f));
    }
    // Mode 10 gives vidrazr codes of its own, 0 and 1, unlike the breakdown codes of modes 4 and
    // 6, which start at 1.
    if (m == 10)
        L.add_list("~В разрезе        ", int_var(v.vidrazr), 30, options({{0, "Всех МО"}, {1, "Сам.поликлиник"}}),
                   [&v] { return v.typ >= 1 && v.vid == 1; }, true);
    if (in(m, {9, 10}) && d.before("2011")) {
        ui::PGFIELD f;
        f.label_row = L.row++;
        f.label_col = 1;
        f.label = cp("~Договора по СМО объединять ?       ");
        f.input_col = 0;  // right after its long label
        f.col_is_offset = true;
        f.var = bool_var(v.alldogsmo);
        f.reader = static_cast<int>(ui::RD_LIST);
        f.cargo = bool_cargo(3, "да", "нет");
        f.live = true;
        L.fields.push_back(std::move(f));
    }
}

// The tables the payment certificates read while their dialog is open (modes 8 to 11): the June 2006
// statements in 2006, the expertise database in 2010 and 2011.
class DialogTables {
public:
    // Modes 8 to 11 get the June table in 2006; modes 9 and 10 also get the expertise tables in
    // 2010 and 2011. The folders come from SETUP, and an empty setting or a missing file leaves
    // the tables closed, so a builder has to check that an alias exists.
    DialogTables(int mode, const std::string& year) {
        if (mode < 8 || mode > 11) return;
        if (year != "2006" && !((mode == 9 || mode == 10) && (year == "2010" || year == "2011"))) return;
        // Opening a table selects another area, so the current one is noted here and selected
        // again at the end.
        const int was = ws().selected();
        std::string ved0606, expertiz;
        {
            // Area 0 means a free area, as is usual in xBase, so SETUP does not take the place of
            // an open table.
            ws().select(0);
            shell::QuietErrors quiet;
            if (dbf::Area* setup = ws().use(shell::folders().dat + "SETUP", "SETUP_DAT", dbf::kShared)) {
                ved0606 = fld::trim(setup, "VED200606");
                expertiz = fld::trim(setup, "EXPERTIZ");
                ws().close("SETUP_DAT");
            }
        }
        if (year == "2006" && !ved0606.empty()) open_june(shell::FFULLPATH(ved0606) + "VED2006");
        if (year != "2006" && !expertiz.empty()) open_expertise(shell::FFULLPATH(expertiz));
        if (ws().area(was)) ws().select(was);
    }
    // Closing goes by alias and not by a record of what was opened, so it also fits a case where
    // some or none of the tables could be opened.
    ~DialogTables() {
        for (const char* alias : {"VED0606", "EXZ_HDR", "EXZ_KRT", "EXZ_HST"})
            if (ws().area(alias)) ws().close(alias);
    }
    // A copy would close the tables in its destructor while the original was still in use.
    DialogTables(const DialogTables&) = delete;
    DialogTables& operator=(const DialogTables&) = delete;

private:
    // Both spellings are tried because some file systems tell upper case from lower case.
    static bool table_exists(const std::string& base) {
        return sys::exists_file(base + ".DBF") || sys::exists_file(base + ".dbf");
    }
    static dbf::Area* open(const std::string& base, const char* alias) {
        ws().select(0);
        // The predicate limits the quiet handling to errors of opening; the caller learns of the
        // failure from the null result.
        shell::QuietErrors quiet([](const sys::RtError& e) { return e.gen == sys::EG_OPEN; });
        return ws().use(base, alias, dbf::kShared);
    }
    static void open_june(const std::string& path) {
        // A table that is not there is passed over in silence, while one that exists but cannot be
        // opened is reported to the operator.
        if (!table_exists(path)) return;
        dbf::Area* a = open(path, "VED0606");
        if (!a) {
            ui::PMSG("Сообщение|Невозможен коллективный доступ к файлу|"_cp + path);
            return;
        }
        a->order_add(path + "3");
    }
    static void open_expertise(const std::string& dir) {
        // The seven files are needed as a set: if one is missing, none of the three tables is
        // opened.
        for (const char* f : {"HEADER.DBF", "HEADER3.NTX", "HEADER6.NTX", "KARTA.DBF", "KARTA1.NTX", "HISTORY.DBF",
                              "HISTORY1.NTX"})
            if (!sys::exists_file(dir + f)) return;
        // The order of adding fixes the numbers: HEADER3 becomes order 1 and HEADER6 order 2.
        if (dbf::Area* h = open(dir + "HEADER", "EXZ_HDR")) h->order_add(dir + "HEADER3.NTX"), h->order_add(dir + "HEADER6.NTX");
        if (dbf::Area* k = open(dir + "KARTA", "EXZ_KRT")) k->order_add(dir + "KARTA1.NTX");
        if (dbf::Area* h = open(dir + "HISTORY", "EXZ_HST")) h->order_add(dir + "HISTORY1.NTX");
    }
};

}  // namespace

OpenEnv open_env(int mode) {
    OpenEnv e;
    e.year = var_text("CSETYEAR");
    e.lextmain = flag("LEXTMAIN");
    e.lsetvidkoef = flag("LSETVIDKOEF");
    // An element that is itself an array holds the label at 1 and the code at 2, counted from 1;
    // other elements are passed over.
    Value par = vars().get("APARPURPOSE");
    if (par.is_array())
        for (std::size_t i = 1; i <= par.len(); ++i)
            if (par.at(i).is_array()) e.parpurposes.push_back(static_cast<int>(par.at(i).at(2).num().to_int()));
    e.today_month = Date::today().month();
    if (mode == 2)
        if (dbf::Area* doc = ws().area("DOC"); doc && !doc->eof())
            e.doc_funicum = static_cast<int>(fld::n(doc, "FUNICUM"));
    return e;
}

// Runs the dialog from the stored values to storing them again. The values are loaded and fitted
// to the year before the layout, because the fields show them from the start. The text returned is
// empty when the operator leaves without building a report, or when the builder puts nothing into
// it.
std::vector<std::string> GETTIME(int mode) {
    Dlg d;
    d.mode = mode;
    const OpenEnv env = open_env(mode);
    d.y = env.year;
    d.lextmain = env.lextmain;
    d.lraion = flag("LRAION");
    dbf::Area* opr = ws().area("OPR");
    // Without a current operator row the values are loaded and stored under number 0.
    const int oper = opr && !opr->eof() ? static_cast<int>(fld::n(opr, "NPP")) : 0;
    dbf::Area* report = ws().area("REPORT");
    std::optional<ReportValues> stored;
    {
        dbf::KeepPlace keep(report);
        stored = load_values(report, oper, mode, d.y);
    }
    d.v = opening_values(mode, stored, env);
    if (dbf::Area* l = ws().area("LPU"); l && !l->eof()) {
        // With no current row in LPU these keep their defaults: no territory, parent 0 and an
        // empty name as the first option of "~Выборка".
        d.parent = fld::n(l, "NPPPREV");
        d.territory = d.parent == 0;
        d.node_name = fld::text(l, "NAME");
    }
    Value par = vars().get("APARPURPOSE");
    if (par.is_array())
        for (std::size_t i = 1; i <= par.len(); ++i)
            if (par.at(i).is_array())
                d.parlist.push_back({static_cast<int>(par.at(i).at(2).num().to_int()), par.at(i).at(1).text(), true});

    Layout L;
    lay_out(d, L);
    // The button "~Создание", centred in 30 columns of the common input column's width.
    const int width = mode == 2 ? 78 : 51;
    ui::PGFIELD b;
    b.label_row = L.row;
    const std::string label = cp("~Создание");
    // The size counts bytes, one to a letter in this code page, and the hot-key mark "~" is taken
    // off. Eight letters give 1 + (30 - 8) / 2 + 10, which is column 22.
    b.label_col = 1 + (30 - static_cast<int>(label.size() - 1)) / 2 + 10;
    b.label = label;
    b.reader = static_cast<int>(ui::RD_BUTTON);
    // The button stays closed until a period is given; whether its months are in order is checked
    // when the button is pressed, so that the operator gets a message.
    b.when = check([&d] { return period_given(d.v); });
    b.cargo = Value::block([&d](std::span<Value>) {
        if (!can_create(d.v)) {  // a start month after the end month: nothing is built
            ui::PMSG("Сообщение|Начальный месяц периода больше конечного !"_cp);
            return Value();
        }
        // The builder runs inside the form, while the tables of DialogTables are still open.
        MAKEDOC(d.mode, d.v, d.text, d.ncodsmo);
        return Value(ui::PK_SAVE);
    });
    L.fields.push_back(std::move(b));

    // The fields of some years need more rows than the desktop has: the two free rows below the period
    // are given up first.
    const int desktop = (term::installed() ? term::con().rows() : 25) - 2;
    // On a screen of 25 rows the desktop has 23. With the button on row 20 the box would need 24,
    // so the fields from row 4 down move up by one and the height becomes 23. At most two rows can
    // be gained, since the period's fields stay where they are.
    if (const int over = std::min(2, L.row + 4 - desktop); over > 0)
        for (auto& f : L.fields)
            if (f.label_row >= 4) f.label_row -= over;
    // Must follow the shift above, because the height is taken from the button's final row.
    const int height = L.fields.back().label_row + 4;

    const ReportMode* rm = report_mode(mode);
    // Held in an optional so that reset can close the tables as soon as the window is gone, while
    // an exception on the way still closes them through the destructor.
    std::optional<DialogTables> tables(std::in_place, mode, d.y);
    ui::PWDESC w = ui::centred_box(height, width, rm ? cp(rm->title) : std::string());
    ui::XPWOPEN(w);
    ui::PSTAT("");  // only the keys of help and exit
    ui::PGFORM form = ui::XPNEWGET(L.fields);
    ui::XPRUNGET(form);
    ui::XPWCLOSE();
    tables.reset();

    // Whatever closed the form, the values are kept for the next time.
    {
        // Storing may move REPORT, so its place is kept, as it was for loading. The result is
        // dropped: the report's text is returned whether or not the values could be stored.
        dbf::KeepPlace keep(report);
        (void)store_values(report, oper, mode, d.y, d.v, d.lextmain);
    }
    return d.text;
}

}  // namespace tarvel::reports
