/*
 * Chooses the columns, captions and header groups of a summary table for a run and turns them into
 * grid descriptions. Constant tables and builder functions list numbered columns, some with
 * several variants under one number, and groups that refer to those numbers. column_set picks the
 * table from the kind of care and its sub-choices; build_set then keeps the first variant of a
 * number whose condition applies and converts the captions to code page 866. set_width goes the
 * same way to find the width. Order inside a table therefore matters: a variant without a
 * condition has to follow the conditional ones, or it hides them.
 */
#include "reports/summary/svod6_sets.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/text/cp866.hpp"

// The tables below leave the trailing fields of an entry to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvel::reports::summary {

namespace {

// Holds for a one-month run of any period. In kind 4, column 6 is then a narrow sum beside its
// rate in column 5, and a group with this same condition names the source above both. A longer run
// loses that group, so the fallback variant of column 6 is wider and names the source in its own
// caption. The column and group conditions have to stay alike.
constexpr Cond one{0, 999999, Span::OneMonth};
constexpr Cond months{0, 999999, Span::Months};
// The bound is a year and month and is inclusive: upto(201702) takes 201702 and refuses 201703.
// The fields after it keep the defaults of Cond.
constexpr Cond upto(int p) { return Cond{0, p}; }
// Inclusive too. Placed before a plain entry of the same number, it splits time in two: column 2
// of kind 4 has one decimal from 202301 and none up to 202212.
constexpr Cond since(int p) { return Cond{p}; }

// Kinds 17 to 19: volumes and sums of the polyclinic and stomatology.
const ColumnSet kVolumesAndSums{
    "17-19",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Пос.c|проф.|целью", 6, 0, "ZTH", "v: OBR_VIS 0, not \"Л\", not NEOTLOG, not REABIL=2"},
        {3, "Пос.c|проф.|целью|УЕТ", 6, 2, "ZTH", "u of 2"},
        {4, "Однократ.|пос.с л/д|целью", 9, 0, "ZTH", "v: the same with \"Л\""},
        {5, "Однократ.|пос.с л/д|целью|УЕТ", 9, 2, "ZTH", "u of 4"},
        {6, "Всего|посещ.", 6, 0, "ZTH", "v of 2-5"},
        {7, "Всего|УЕТ", 6, 2, "ZTH", "u of 2-5"},
        {8, "Неотлож.|помощь|посещ.", 8, 0, "ZTH", "v: NEOTLOG"},
        {9, "Неотлож.|помощь|УЕТ", 8, 2, "ZTH", "u: NEOTLOG"},
        {10, "Посещ.", 6, 0, "ZTH", "v: OBR_VIS not 0 or 1, or REABIL=2"},
        {11, "УЕТ", 6, 2, "ZTH", "u of 10"},
        {12, "Обращ.", 6, 0, "ZTH", "v: OBR_VIS 1 (REABIL=2 read as or)"},
        {13, "Итого|посещ.", 6, 0, "ZTH", "v: OBR_VIS not 1"},
        {14, "Итого|УЕТ", 6, 2, "ZTH", "u: OBR_VIS not 1"},
        {15, "Сумма|подуш.|финанс.", 7, 2, "TH", "a"},
        {16, "В т.ч. сумма|по доп.тар.|в АПП из ср-в|МБТ ФФОМС|(индикативы)", 12, 2, "ZTH",
         "fround(r4 x q) in 202311, 202411", Cond{202301, 202412}},
        {16, "В т.ч.|по доп.фин.|обесп.АПП|из средств|МБТ субъекта", 12, 2, "ZTH", "fround(r4 x q)"},
        {17, "Пос.c|проф.|целью", 6, 2, "ZTH", "s1 of 2-3"},
        {18, "Однократ.|пос.с л/д|целью", 9, 2, "ZTH", "s1 of 4-5"},
        {19, "Всего", 6, 2, "ZTH", "s1 of 2-5"},
        {20, "Неотлож.|помощь", 8, 2, "ZTH", "s1: NEOTLOG"},
        {21, "МП|в связи с|заболеван.", 10, 2, "ZTH", "s1 of 10-11"},
        {22, "Итого", 6, 2, "ZTH", "s1: OBR_VIS not 1; a"},
        {23, "В т.ч. сумма|на финанс.|обеспеч.|ФП/ФАП", 12, 2, "ZTH", "fround(r1 x q); t1 with extra funds",
         since(202001)},
        {23, "В т.ч. сумма|по доп.тар.|из ср-в|МБТ субъекта", 12, 2, "ZTH", "fround(r1 x q); t1 with extra funds"},
        {24, "В т.ч. сумма|на финанс.|обеспеч.|стимулир.|выплат|по резуль-|тативности|МО", 12, 2, "ZTH",
         "fround(r2 x q) from 202212"},
        {25, "В т.ч. сумма|по доп.тар.|в АПП из ср-в|МБТ ФФОМС|(индикативы)", 12, 2, "ZTH",
         "fround(r4 x q) in 202311, 202411; t1 with extra funds in 2024"},
    },
    {
        {1, "Объемы", 2, 14},
        {1, "Суммы", 15, 22},
        {2, "МП с проф. и иной целью", 2, 7},
        {2, "МП в связи с заболеванием (л/д цель)", 10, 12},
        {2, "МП с проф. и иной целью", 17, 19},
    },
};

// Pairs of "Случ." and the sum from column `first`, `count` pairs.
std::vector<SetCol> pairs(int first, int count, const char* credit) {
    // Column 1 is taken by the name, so `first` must be above 1. Counts fall on first + 2i and
    // sums on the number after it: pairs(2, 17, ...) gives 2 to 35 and pairs(2, 9, ...) gives 2 to
    // 19. The groups of kinds 11 and 12 are written by hand against these numbers, so a new pair
    // in the middle shifts the columns under the later headings.
    std::vector<SetCol> v{{1, "{name}", 31, 0, "", "name"}};
    for (int i = 0; i < count; ++i) {
        v.push_back({first + 2 * i, "Случ.", 5, 0, "ZTH", credit});
        // The placeholder is replaced in build_set by the caption the run carries, so one table
        // serves both captions that sum_caption can give.
        v.push_back({first + 2 * i + 1, "{sum}", 5, 2, "ZTH", credit});
    }
    return v;
}

// Kind 11: dispensarisation.
const ColumnSet kDispensarisation{
    "11",
    pairs(2, 17, "v, s1 of the pair of DISP_TYP and DISP_LEVEL"),
    {
        {1, "Диспансеризация взрослого населения", 2, 5},
        {2, "I этап", 2, 3},
        {2, "II этап", 4, 5},
        {1, "в т.ч. диспансеризация студентов, обучающихся по очной форме", 6, 9},
        {2, "I этап", 6, 7},
        {2, "II этап", 8, 9},
        {1, "Диспансеризация детей-сирот и детей, находящихся в трудной жизненной ситуации", 10, 13},
        {2, "I этап", 10, 11},
        {2, "I и II этапы", 12, 13},
        {1, "Диспансеризация детей-сирот и детей без попечения родителей", 14, 17},
        {2, "I этап", 14, 15},
        {2, "I и II этапы", 16, 17},
        {1, "Диспансеризация участников ВОВ", 18, 21},
        {2, "I этап", 18, 19},
        {2, "II этап", 20, 21},
        {1, "Итого", 22, 23},
        {1, "Кроме того по углубл. дисп. взр. нас. из ср-в МБТ субъекта (БП ОМС)", 24, 29},
        {2, "I этап", 24, 25},
        {2, "II этап", 26, 27},
        {2, "I+II эт.", 28, 29},
        {1, "Кроме того по дисп. по оценке репродук. здоровья взр. нас.", 30, 35},
        {2, "I этап", 30, 31},
        {2, "II этап", 32, 33},
        {2, "I+II эт.", 34, 35},
    },
};

// Kind 12: examinations.
const ColumnSet kExaminations{
    "12",
    pairs(2, 9, "v, s1 of the pair of DISP_TYP and DISP_LEVEL"),
    {
        {1, "Проф.|мед.осмотры|взр.нас.", 2, 5},
        {2, "всего", 2, 3},
        {2, "в т.ч. студентов, обучающихся по очной форме", 4, 5},
        {1, "Профилактические|мед.осмотры|несовершеннолетних", 6, 9},
        {2, "I этап", 6, 7},
        {2, "I и II этапы", 8, 9},
        {1, "Предварительные|мед.осмотры|несовершеннолетних", 10, 13},
        {2, "I этап", 10, 11},
        {2, "I и II этапы", 12, 13},
        {1, "Периодические|мед.осмотры|несовершеннолетних", 14, 15},
        {1, "Всего по|мед.осмотрам|несовершеннолетних", 16, 17},
        {1, "Итого", 18, 19},
    },
};

// Kind 4, `NVIDPF` 8: thrombolysis by drug.
const ColumnSet kThrombolysis{
    "4/8",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "проуро-|киназы", 9, 0, "TH", "v: 2052"},
        {3, "алте-|плазы", 9, 0, "TH", "v: 2053"},
        {4, "тенекте-|плазы", 9, 0, "TH", "v: 2054"},
        {5, "рекомбин.|белка", 9, 0, "TH", "v: 2902"},
        {6, "Итого|вызовов|с пров.|ТЛТ", 7, 0, "TH", "v"},
        {7, "Сумма,|предъяв.|к оплате|за вызов|с пров.|ТЛТ", 9, 2, "TH", "s1"},
        {8, "проуро-|киназы", 9, 2, "TH", "s1: 2052"},
        {9, "алте-|плазы", 9, 2, "TH", "s1: 2053"},
        {10, "тенекте-|плазы", 9, 2, "TH", "s1: 2054"},
        {11, "рекомбин.|белка", 9, 2, "TH", "s1: 2902"},
    },
    {
        {1, "Число вызовов с проведением ТЛТ с применением ", 2, 5},
        {1, "В т.ч. за вызов с проведением ТЛТ с применением ", 8, 11},
    },
};

// Kind 4, `NVIDPF` 9: medical evacuation by brigade.
const ColumnSet kEvacuation{
    "4/9",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "выездная|реан.бригада|(дети до 1 г.)", 14, 0, "TH", "v"},
        {3, "выездная|спец.бригада|(дети до 1 г.)", 14, 0, "TH", "v"},
        {4, "выездная|реан.бригада|(дети от 1 г.|до 18 лет, взр.)", 16, 0, "TH", "v"},
        {5, "выездная|спец.бригада|(дети от 1 г.|до 18 лет, взр.)", 16, 0, "TH", "v"},
        {6, "Итого|вызовов|с пров.|мед.эвак.", 9, 0, "TH", "v"},
        {7, "Сумма,|предъяв.|к оплате|за вызов|с пров.|мед.эвак.", 9, 2, "TH", "s1"},
        {8, "выездная|реан.бригада|(дети до 1 г.)", 14, 2, "TH", "s1"},
        {9, "выездная|спец.бригада|(дети до 1 г.)", 14, 2, "TH", "s1"},
        {10, "выездная|реан.бригада|(дети от 1 г.|до 18 лет, взр.)", 16, 2, "TH", "s1"},
        {11, "выездная|спец.бригада|(дети от 1 г.|до 18 лет, взр.)", 16, 2, "TH", "s1"},
    },
    {
        {1, "Число вызовов с проведением мед.эвакуации", 2, 5},
        {1, "В т.ч. за вызов с проведением мед.эвакуации", 8, 11},
    },
};

// applies skips a negative selector, so -1 leaves that choice open while the 8 must match. In
// columns 12 to 19 of the table below, the v8 variants come before the plain ones and differ from
// them by the H flag, which sets hide_empty. Column 19 has upto(201702) ahead of v8, so up to that
// month it gets H whatever the other choices of the run are.
constexpr Cond v8{0, 999999, Span::Any, -1, 8};

// Kind 4, other payment choices: the per-capita part and the calls by brigade.
const ColumnSet kAmbulance{
    "4",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Числен.|обслуж.|насел.", 7, 1, "TH", "q", since(202301)},
        {2, "Числен.|обслуж.|насел.", 7, 0, "TH", "q"},
        {3, "Подуш.|нормат.|финанс.", 7, 2, "H", "r"},
        {4, "Сумма|подуш.|финанс.", 7, 2, "TH", "a"},
        {5, "Доп.|подуш.|нормат.|финанс.", 7, 2, "H", "r4"},
        {6, "Сумма|подуш.|финанс.", 7, 2, "TH", "fround(r4 x q)", one},
        {6, "В т.ч. сумма|по доп.фин.|обесп.|из средств|МБТ ФФОМС|(индикативы)", 12, 2, "TH", "fround(r4 x q)"},
        {7, "Число|вызовов|с пров.|ТЛТ", 7, 0, "TH", "v: DATE_TAR, TLT"},
        {8, "Сумма,|предъяв.|к оплате|за вызов|с пров.|ТЛТ", 8, 2, "TH", "s1: DATE_TAR, TLT"},
        {9, "Число|вызовов|с пров.|мед.эвак.", 9, 0, "TH", "v: other DATE_TAR"},
        {10, "Сумма,|предъяв.|к оплате|за вызов|с пров.|мед.эвак.", 9, 2, "TH", "s1: other DATE_TAR"},
        {11, "Итого|за|СМП", 7, 2, "TH", "s1 of DATE_TAR; a from 201608"},
        {12, "Всего", 10, 0, "ZTH", "v", v8},
        {12, "Всего(вкл.|вызовы|с пров.|ТЛТ и|мед.эвак.)", 10, 0, "ZT", "v", Cond{201608, 999999, Span::Any, 2}},
        {12, "Всего", 10, 0, "ZT", "v"},
        {13, "Врачеб. |бригада", 8, 0, "ZTH", "v: SP_SPEC 1, 10, 3", v8},
        {13, "Врачеб. |бригада", 8, 0, "ZT", "v: SP_SPEC 1, 10, 3"},
        {14, "Фельдш. |бригада", 8, 0, "ZTH", "v: KVAL Ф", v8},
        {14, "Фельдш. |бригада", 8, 0, "ZT", "v: KVAL Ф"},
        {15, "Специал.|бригада", 8, 0, "ZTH", "v: other", v8},
        {15, "Специал.|бригада", 8, 0, "ZT", "v: other"},
        {16, "Кардиол.|бригада", 8, 0, "ZTH", "v: SP_SPEC 2", v8},
        {16, "Кардиол.|бригада", 8, 0, "ZT", "v: SP_SPEC 2"},
        {17, "Реанимац|бригада", 8, 0, "ZTH", "v: SP_SPEC 6", v8},
        {17, "Реанимац|бригада", 8, 0, "ZT", "v: SP_SPEC 6"},
        {18, "Невролог|бригада", 8, 0, "ZTH", "v: SP_SPEC 5", v8},
        {18, "Невролог|бригада", 8, 0, "ZT", "v: SP_SPEC 5"},
        {19, "Педиатр.|бригада", 8, 0, "ZTH", "v: SP_SPEC 9", upto(201702)},
        {19, "Педиатр.|бригада", 8, 0, "ZTH", "v: SP_SPEC 9", v8},
        {19, "Педиатр.|бригада", 8, 0, "ZT", "v: SP_SPEC 9"},
        {20, "Выездная|реаним. |с пров.|мед.эвак.|(конс.)", 9, 0, "ZTH", "v: SP_SPEC 7"},
        {21, "Выездная|специал.|с пров.|мед.эвак.|(конс.)", 9, 0, "ZTH", "v: SP_SPEC 8"},
    },
    {
        {1, "В т.ч.|по доп.фин.обесп.|из средств|МБТ ФФОМС|(индикативы)", 5, 6, one},
        {1, "Количество вызовов бригад СМП", 12, 21},
        {2, "В том числе", 13, 21},
    },
};

// Kind 3, `VIDTAR` 2: the payment by sources.
const ColumnSet kParaclinicSources{
    "3/tar2",
    {
        {1, "{name}", 35, 0, "", "name"},
        {2, "Кол-во|обслед", 6, 0, "ZTH", "v"},
        {3, "Кол-во|УЕ", 6, 2, "ZTH", "u"},
        {4, "ФФОМС", 8, 2, "ZT", "s1 (FF)"},
        {5, "ТЕРФОН", 8, 2, "ZT", "tf"},
    },
    {{1, "Итого к оплате по р/в", 4, 5}},
};

// The three builders below read entry i - 1 as the heading of care group i, for i from 1 to 4.
// Reordering the entries would move the headings while the columns and their credits stay where
// they are, and dropping one would make the loops read past the end.
const char* const kDirections[] = {"АПП", "Дневной стационар при АПП", "Круглосуточный стационар",
                                   "Дневной стационар при КС"};

// Kind 3, any other purpose: totals and the four care groups of the direction.
ColumnSet paraclinic_standard() {
    // The totals take four columns because s0 is shown here but not per care group; a care group
    // has three. The loop appends its columns and groups behind these.
    ColumnSet s{"3", {{1, "{name}", 35, 0, "", "name"},
                      {2, "Кол-во|обслед", 6, 0, "ZTH", "v"},
                      {3, "Кол-во|УЕ", 6, 2, "ZTH", "u"},
                      {4, "Сумма|б/инд", 7, 2, "ZTH", "s0"},
                      {5, "{sum}", 7, 2, "ZTH", "s1"}},
                {{1, "Итого", 2, 5}}};
    for (int i = 1; i <= 4; ++i) {
        // Group i starts at 3i + 3, so group 1 takes columns 6 to 8 and group 4 takes 15 to 17,
        // with no gap after the totals. A further column per group needs the factor, the offsets
        // and the group's end changed together. Otherwise two columns share a number, and
        // build_set silently keeps the first.
        s.cols.push_back({3 * i + 3, "Кол-во|обслед", 6, 0, "ZTH", "v of the care group"});
        s.cols.push_back({3 * i + 4, "Кол-во|УЕ", 6, 2, "ZTH", "u of the care group"});
        s.cols.push_back({3 * i + 5, "{sum}", 7, 2, "ZTH", "s1 of the care group"});
        s.groups.push_back({1, kDirections[i - 1], 3 * i + 3, 3 * i + 5});
    }
    return s;
}

// Kind 3, `VIDPAR` 18: computed and magnetic resonance tomography, in total and by direction.
ColumnSet paraclinic_ct_mri() {
    // The totals reach column 8 because the closing part holds a count and two sums, s0 and s1.
    // The blocks per direction have no s0 and are one column shorter, which is why their numbers
    // cannot be derived from the totals by a plain shift.
    ColumnSet s{"3/18",
                {{1, "{name}", 31, 0, "", "name"},
                 {2, "Кол-во|обслед", 6, 0, "ZTH", "CT: v"},
                 {3, "{sum}", 7, 2, "ZTH", "CT: s1"},
                 {4, "Кол-во|обслед", 6, 0, "ZTH", "MRI: v"},
                 {5, "{sum}", 7, 2, "ZTH", "MRI: s1"},
                 {6, "Кол-во|обслед", 6, 0, "ZTH", "v"},
                 {7, "Cумма|б/инд", 7, 2, "ZTH", "s0"},  // the first letter is Latin
                 {8, "{sum}", 7, 2, "ZTH", "s1"}},
                {{1, "Итого", 2, 8}, {2, "КТ", 2, 3}, {2, "МРТ", 4, 5}, {2, "Всего", 6, 8}}};
    for (int i = 1; i <= 4; ++i) {
        // First column of the direction's block of six: 9 for i = 1, so the block is 9 to 14, and
        // 27 for i = 4, which ends at 32.
        const int b = 6 * i + 3;
        s.cols.push_back({b, "Кол-во|обслед", 6, 0, "ZTH", "CT of the direction: v"});
        s.cols.push_back({b + 1, "{sum}", 7, 2, "ZTH", "CT of the direction: s1"});
        s.cols.push_back({b + 2, "Кол-во|обслед", 6, 0, "ZTH", "MRI of the direction: v"});
        s.cols.push_back({b + 3, "{sum}", 7, 2, "ZTH", "MRI of the direction: s1"});
        s.cols.push_back({b + 4, "Кол-во|обслед", 6, 0, "ZTH", "the direction: v"});
        s.cols.push_back({b + 5, "{sum}", 7, 2, "ZTH", "the direction: s1"});
        // The level 1 heading covers the whole block, and the three level 2 headings divide it
        // into pairs without overlap. Their ends are inclusive, so b to b + 1 is two columns.
        s.groups.push_back({1, kDirections[i - 1], b, b + 5});
        s.groups.push_back({2, "КТ", b, b + 1});
        s.groups.push_back({2, "МРТ", b + 2, b + 3});
        s.groups.push_back({2, "Всего", b + 4, b + 5});
    }
    return s;
}

// Kind 3, `VIDPAR` 19: haemodialysis and peritoneal dialysis, in total and by direction.
ColumnSet paraclinic_dialysis() {
    // Sessions and exchanges are different units, so the totals have no common count: columns 6
    // and 7 hold sums only. The blocks per direction follow the same rule and close with one sum.
    ColumnSet s{"3/19",
                {{1, "{name}", 31, 0, "", "name"},
                 {2, "Кол-во|сеанс.", 6, 0, "ZTH", "haemodialysis: v"},
                 {3, "{sum}", 7, 2, "ZTH", "haemodialysis: s1"},
                 {4, "Кол-во|обменов", 7, 0, "ZTH", "peritoneal: v"},
                 {5, "{sum}", 7, 2, "ZTH", "peritoneal: s1"},
                 {6, "Cумма|б/инд", 7, 2, "ZTH", "s0"},  // the first letter is Latin
                 {7, "{sum}", 7, 2, "ZTH", "s1"}},
                {{1, "Итого", 2, 7}, {2, "Гемодиализ", 2, 3}, {2, "Перитонеальный диализ", 4, 5}, {2, "Всего", 6, 7}}};
    for (int i = 1; i <= 4; ++i) {
        // A block has five columns: 8 to 12 for i = 1 and 23 to 27 for i = 4.
        const int b = 5 * i + 3;
        s.cols.push_back({b, "Кол-во|сеанс.", 6, 0, "ZTH", "haemodialysis of the direction: v"});
        s.cols.push_back({b + 1, "{sum}", 7, 2, "ZTH", "haemodialysis of the direction: s1"});
        s.cols.push_back({b + 2, "Кол-во|обменов", 7, 0, "ZTH", "peritoneal of the direction: v"});
        s.cols.push_back({b + 3, "{sum}", 7, 2, "ZTH", "peritoneal of the direction: s1"});
        s.cols.push_back({b + 4, "{sum}", 7, 2, "ZTH", "the direction: s1"});
        s.groups.push_back({1, kDirections[i - 1], b, b + 4});
        // The two subgroups end at b + 3. The direction's own sum at b + 4 stands directly under
        // the level 1 heading, unlike the totals, where a subgroup also covers columns 6 and 7.
        s.groups.push_back({2, "Гемодиализ", b, b + 1});
        s.groups.push_back({2, "Перитонеальный диализ", b + 2, b + 3});
    }
    return s;
}

// Kind 15: care in day hospitals of all types.
std::vector<SetCol> five(int first, const char* days, const char* credit) {
    // Returns a block that fills first to first + 4. The days caption is a parameter because one
    // block counts statistical days. The credit text describes the first two columns; the other
    // three have fixed credits, the same in each block.
    return {{first, "Случ.", 5, 0, "ZTH", credit},
            {first + 1, days, 7, 0, "ZTH", credit},
            {first + 2, "Кол-во|усл.|диализа", 7, 0, "ZTH", "w"},
            {first + 3, "{sum}", 5, 2, "ZTH", "s1"},
            {first + 4, "В т.ч.|за усл.|диализа", 8, 2, "ZTH", "ns"}};
}
ColumnSet day_hospitals() {
    // Starts with the name column alone. The rest is appended in number order for the reader's
    // sake, since build_set sorts by number anyway.
    ColumnSet s{"15", {{1, "{name}", 31, 0, "", "name"}}, {}};
    auto add = [&s](std::vector<SetCol> cols) { s.cols.insert(s.cols.end(), cols.begin(), cols.end()); };
    // The starts 2, 7, 12 and 17 step by the block length of five. The last block ends at 21, so
    // the columns written out below begin at 22. A sixth column in five() would collide with the
    // start of the next block.
    add(five(2, "Дни|лечения", "place 6, purpose Д: v, d"));
    add(five(7, "Дни|лечения", "place 6, other purposes: v, d"));
    add(five(12, "Дни|лечения|(стат.)", "hospital rows without HMP_ID or DETAIL 3: d, cd"));
    add(five(17, "Дни|лечения", "ЭКО rows, OVER_BASE not 9: v, d"));
    // Columns 31 and 32 have two variants with the same credit: from 201901 the caption says that
    // dialysis cases are left out, before that it does not. The values credited do not change with
    // the caption. The dated variant must stay first, as the plain one applies to every period.
    add({{22, "Случ.", 5, 0, "ZTH", "dialysis: v (place 6) or d"},
         {23, "Кол-во|услуг", 7, 0, "ZTH", "dialysis DETAIL 3: w"},
         {24, "Сумма", 5, 2, "ZTH", "dialysis: ns + Dop"},
         {25, "Кол-во|пролеч.|больных", 7, 0, "ZTH", "ЭКО OVER_BASE 9: v"},
         {26, "Дни|лечения", 7, 0, "ZTH", "ЭКО OVER_BASE 9: d"},
         {27, "Сумма", 5, 2, "ZTH", "ЭКО OVER_BASE 9: s1"},
         {28, "Случ.", 5, 0, "ZTH", "HMP_ID, DETAIL not 3: d"},
         {29, "Дни|лечения|(стат.)", 7, 0, "ZTH", "HMP_ID, DETAIL not 3: cd"},
         {30, "{sum}", 5, 2, "ZTH", "HMP_ID, DETAIL not 3: s1"},
         {31, "Случаи|(без сл.|диализа)", 8, 0, "ZTH", "non-dialysis: v or d", since(201901)},
         {31, "Случаи", 8, 0, "ZTH", "non-dialysis: v or d"},
         {32, "Дни|лечения|(без сл.|диализа)", 8, 0, "ZTH", "non-dialysis: d or cd", since(201901)},
         {32, "Дни|лечения", 8, 0, "ZTH", "non-dialysis: d or cd"},
         {33, "Сумма|б/инд", 5, 2, "ZTH", "s0"},
         {34, "{sum}", 5, 2, "ZTH", "s1"},
         {35, "В т.ч.|за усл.|диализа|(при опл.|по КСГ,|ВМП)", 8, 2, "ZTH", "ns of non-dialysis rows with w"},
         {36, "Случ.", 5, 0, "ZTH", "extra funds, OVER_BASE 4: d"},
         {37, "Дни|лечения|(стат.)", 7, 0, "ZTH", "extra funds, OVER_BASE 4: cd"},
         {38, "{sum}", 5, 2, "ZTH", "extra funds, OVER_BASE 4: s1"},
         {39, "Случ.", 5, 0, "ZTH", "OVER_BASE 10 or 12: v or d"},
         {40, "Дни|лечения", 7, 0, "ZTH", "OVER_BASE 10 or 12: d or cd"},
         {41, "{sum}", 5, 2, "ZTH", "OVER_BASE 10 or 12: s1"}});
    // Column 35 belongs to no group and stands alone between the totals and the extra-funds block.
    // Range 39 to 41 is listed twice with periods that meet without overlap: a run of 202312 takes
    // the second heading and a run of 202401 the first. A new period needs both bounds moved, or
    // some months get no heading.
    s.groups = {{1, "ДС при АПП", 2, 6},
                {1, "СД при АПП", 7, 11},
                {1, "ДС при КС", 12, 16},
                {1, "ЭКО", 17, 21},
                {1, "Диализ в ДС", 22, 24},
                {1, "ЭКО криоперенос в ДС (сверх БП ОМС)", 25, 27},
                {1, "ВМП в ДС", 28, 30},
                {1, "Итого", 31, 34},
                {1, "В т.ч. по ВМП|из средств|МБТ субъекта|сверх БП ОМС", 36, 38},
                {1, "В т.ч. за МП в ДС|по профилю|'Онкология'|лек.тер.ЗНО|(кроме лимф.и|кров.тканей)|из средств|МБТ субъекта|сверх БП ОМС",
                 39, 41, since(202401)},
                {1, "В т.ч. за МП в ДС|по профилям|'Онкология',|'Радиология'|из средств|МБТ субъекта|сверх БП ОМС", 39, 41,
                 upto(202312)}};
    return s;
}

// Both ends are inclusive. Column 34 of the hospital table shows how variants stack: 201506 fits
// between(201501, 201512), 201601 falls through to upto(201712), 201801 to upto(202312), and
// 202401 to the plain entry. 201412 also lands on upto(201712), because the first variant has a
// lower bound. Putting the wider upto first would hide the narrower ones behind it.
constexpr Cond between(int a, int b) { return Cond{a, b}; }
// Joins a lower bound with a one-month run. The polyclinic table uses it for the group over
// columns 5 and 6, ahead of a group with `one` over the same range. A one-month run of 202003 gets
// the first heading, one of 201912 the second, and a longer run gets neither, since column 6 then
// names its source itself.
constexpr Cond one_since(int p) { return Cond{p, 999999, Span::OneMonth}; }

// Kinds 1 and 16: the polyclinic (`FTITLE61`).
const ColumnSet kPolyclinic{
    "1",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Числен.|обслуж.|насел.", 7, 1, "TH", "q (one month)", since(202301)},
        {2, "Числен.|обслуж.|насел.", 7, 0, "TH", "q (one month)"},
        {3, "Подуш.|нормат.|финанс.", 7, 2, "H", "r"},
        {4, "Сумма|подуш.|финанс.", 7, 2, "TH", "a"},
        {5, "Доп.|подуш.|нормат.|финанс.", 7, 2, "H", "r1"},
        {6, "Сумма|подуш.|финанс.", 7, 2, "TH", "fround(r1 x q)", one},
        {6, "В т.ч. сумма|на финанс.|обеспеч.|ФП/ФАП", 12, 2, "ZTH", "fround(r1 x q)", since(202001)},
        {6, "В т.ч. сумма|по доп.фин.|обесп.АПП|из средств|МБТ субъекта", 12, 2, "ZTH", "fround(r1 x q)"},
        {7, "Доп.|подуш.|нормат.|финанс.", 7, 2, "H", "r2"},
        {8, "Сумма|подуш.|финанс.", 7, 2, "ZTH", "fround(r2 x q)", one},
        {8, "В т.ч. сумма|на финанс.|обеспеч.|стимулир.|выплат|по резуль-|тативности|МО", 12, 2, "ZTH",
         "fround(r2 x q)"},
        {9, "Доп.|подуш.|нормат.|финанс.", 7, 2, "H", "r4"},
        {10, "Сумма|подуш.|финанс.", 7, 2, "ZTH", "fround(r4 x q)", one},
        {10, "В т.ч. сумма|по доп.фин.|обесп.АПП|из средств|МБТ ФФОМС|(индикативы)", 12, 2, "ZTH", "fround(r4 x q)"},
        {11, "Л.-д.|посещ", 5, 0, "ZTH", "place 1, OBR_VIS not 1, purpose Л: v"},
        {12, "Проф.|посещ", 5, 0, "ZTH", "place 1, OBR_VIS not 1, other purposes: v"},
        {13, "Обращ.|(кроме|обращ.|с|одно-|крат.|пос.)", 6, 0, "ZTH", "nothing"},
        {14, "Л.-д.|посещ", 5, 0, "ZTH", "place 2, as 11"},
        {15, "Проф.|посещ", 5, 0, "ZTH", "place 2, as 12"},
        {16, "Обращ.|(кроме|обращ.|с|одно-|крат.|пос.)", 6, 0, "ZTH", "nothing"},
        {17, "Посещ", 5, 0, "ZTH", "places 1-2, OBR_VIS not 1: v"},
        {18, "Обращ.", 6, 0, "ZTH", "places 1-2, OBR_VIS 1 or REABIL=2: v"},
        {19, "{sum}", 5, 2, "ZTH", "places 1-2, OBR_VIS not 1: s1"},
        {20, "Случ.", 5, 0, "ZTH", "dialysis of places 1-2: v"},
        {21, "Кол-во|услуг/|дней|обмена", 7, 0, "ZTH", "dialysis DETAIL 3: w"},
        {22, "Сумма", 5, 2, "ZTH", "dialysis: ns + Dop"},
        {23, "Случ.", 5, 0, "ZTH", "place 6, purpose Д: v"},
        {24, "Дни|лечен", 5, 0, "ZTH", "d"},
        {25, "Кол-во|усл.|диализа", 7, 0, "ZTH", "w", since(201701)},
        {25, "Кол-во|процед.|диализа|(услуг|/дней|обмена)", 7, 0, "ZTH", "w"},
        {26, "{sum}", 5, 2, "ZTH", "s1"},
        {27, "В т.ч.|за усл.|диализа", 8, 2, "ZTH", "ns", since(201701)},
        {27, "В т.ч. за|процед.|диализа|(услуги|/дни|обмена)", 9, 2, "ZTH", "ns"},
        {28, "Случ.", 5, 0, "ZTH", "place 6, other purposes: v"},
        {29, "Дни|лечен", 5, 0, "ZTH", "d"},
        {30, "Кол-во|усл.|диализа", 7, 0, "ZTH", "w", since(201701)},
        {30, "Кол-во|процед.|диализа|(услуг|/дней|обмена)", 7, 0, "ZTH", "w"},
        {31, "{sum}", 5, 2, "ZTH", "s1"},
        {32, "В т.ч.|за усл.|диализа", 8, 2, "ZTH", "ns", since(201701)},
        {32, "В т.ч. за|процед.|диализа|(услуги|/дни|обмена)", 9, 2, "ZTH", "ns"},
        {33, "Случ.", 5, 0, "ZTH", "place 6 dialysis: v"},
        {34, "Кол-во|услуг", 7, 0, "ZTH", "w"},
        {35, "Сумма", 5, 2, "ZTH", "ns + Dop"},
        {36, "Посещ", 5, 0, "ZTH", "stomatology, OBR_VIS not 1: v"},
        {37, "УЕТ", 3, 2, "ZTH", "u"},
        {38, "Обращ.", 7, 0, "ZTH", "stomatology, OBR_VIS 1: v"},
        {39, "{sum}", 5, 2, "ZTH", "s1"},
        {40, "Посещ", 5, 0, "ZTH", "kind 16: OBR_VIS not 1: v"},
        {41, "Обращ.", 7, 0, "ZTH", "kind 16: OBR_VIS 1 or REABIL=2: v"},
        {42, "Сумма|б/инд", 5, 2, "ZTH", "s0; a"},
        {43, "{sum}", 5, 2, "ZTH", "s1; a"},
        {44, "В т.ч. сумма|по доп.тар.|в АПП из ср-в|МБТ ФФОМС|(индикативы)", 12, 2, "ZTH", "t1", since(202401)},
        {44, "В т.ч. сумма|по доп.тар.|в АПП из ср-в|МБТ субъекта", 12, 2, "ZTH", "t1"},
        {45, "Случ.", 5, 0, "ZTH", "DISP_TYP 9: v"},
        {46, "{sum}", 5, 2, "ZTH", "DISP_TYP 9: s1"},
        {47, "Посещ", 5, 0, "ZTH", "DS1_ITOG=U07.1, OBR_VIS not 1: v"},
        {48, "Обращ.", 6, 0, "ZTH", "DS1_ITOG=U07.1, OBR_VIS 1: v"},
        {49, "{sum}", 5, 2, "ZTH", "DS1_ITOG=U07.1: s1"},
        {50, "Случ.", 5, 0, "ZTH", "DISP_TYP 10: v"},
        {51, "{sum}", 5, 2, "ZTH", "DISP_TYP 10: s1"},
        {52, "Доп.|оплата|25%", 5, 2, "ZTH", "the pensioner surcharge"},
        {53, "Всего|с доп.|оплат.", 6, 2, "ZTH", "43 + 52"},
    },
    {
        {1, "В т.ч.|на финанс.|обеспеч.|ФП/ФАП", 5, 6, one_since(202001)},
        {1, "В т.ч.|по доп.фин.обесп.|АПП из средств|МБТ субъекта", 5, 6, one},
        {1, "В т.ч.|на финанс.|обеспеч.|стимулир.|выплат|по резуль-|тативности|МО", 7, 8, one},
        {1, "В т.ч.|по доп.фин.обесп.|АПП из средств|МБТ ФФОМС|(индикативы)", 9, 10, one},
        {1, "Поликлиника", 11, 13},
        {1, "На дому", 14, 16},
        {1, "Всего|(Криоперенос в АПП)", 17, 19, Cond{202401, 999999, Span::Any, -1, -1, false, 3}},
        {1, "Всего", 17, 19},
        {1, "Диализ в АПП", 20, 22},
        {1, "Дневной стационар", 23, 27},
        {1, "Стационар на дому", 28, 32},
        {1, "Диализ в ДС", 33, 35},
        {1, "Стоматология по УЕТ", 36, 39},
        {1, "Итого", 40, 43},
        {1, "в т.ч.|по углубл. дисп. взр. нас. (БП ОМС)", 45, 46},
        {1, "в т.ч.|АПП обр. с МКБ-10: U07.1,U07.2, РП РФ №109-р (БП ОМС)", 47, 49},
        {1, "в т.ч.|по дисп. по оценке репродукт. здоровья взр. нас. (БП ОМС)", 50, 51},
    },
};

// Kind 2: the hospital (`FTITLE62`).
const ColumnSet kHospital{
    "2",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Кол-во ", 7, 0, "ZTH", "treated: v"},
        {3, "К/дни", 7, 0, "ZTH", "d"},
        {4, "Кол-во|(стат)", 7, 0, "ZTH", "c"},
        {5, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {6, "Кол-во|усл.|диализа", 7, 0, "ZTH", "w"},
        {7, "{sum}", 5, 2, "ZTH", "s1"},
        {8, "В т.ч.|за усл.|диализа", 8, 2, "ZTH", "ns"},
        {9, "К/дни", 5, 0, "ZTH", "k"},
        {10, "{sum}", 5, 2, "ZTH", "ks1"},
        {11, "Кол-во", 6, 0, "ZTH", "reanimation: d"},
        {12, "К/дни ", 6, 0, "ZTH", "v"},
        {13, "Кол-во|(стат)", 7, 0, "ZTH", "c"},
        {14, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {15, "Кол-во|усл.|диализа", 7, 0, "ZTH", "w"},
        {16, "{sum}", 5, 2, "ZTH", "s1"},
        {17, "В т.ч.|за усл.|диализа", 8, 2, "ZTH", "ns"},
        {18, "Кол-во", 7, 0, "ZTH", "day stay: d"},
        {19, "Койко-|дни", 6, 0, "ZTH", "v"},
        {20, "Кол-во|(стат)", 7, 0, "ZTH", "c"},
        {21, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {22, "Кол-во|усл.|диализа", 7, 0, "ZTH", "w", since(201701)},
        {22, "Кол-во|процед.|диализа|(услуг|/дней|обмена)", 7, 0, "ZTH", "w"},
        {23, "{sum}", 5, 2, "ZTH", "s1"},
        {24, "В т.ч.|за усл.|диализа", 8, 2, "ZTH", "ns", since(201701)},
        {24, "В т.ч. за|процед.|диализа|(услуги|/дни|обмена)", 9, 2, "ZTH", "ns"},
        {25, "Случ.", 5, 0, "ZTH", "dialysis: d"},
        {26, "Кол-во|услуг", 7, 0, "ZTH", "dialysis DETAIL 3: w"},
        {27, "Сумма", 5, 2, "ZTH", "ns + Dop"},
        {28, "Кол-во|пролеч.", 7, 0, "ZTH", "before 2011: v of treated"},
        {29, "Койко-|дни", 6, 0, "ZTH", "before 2011: v of reanimation and day stay"},
        {30, "Сумма|б/инд", 5, 2, "ZTH", "s0 + ks"},
        {31, "{sum}", 5, 2, "ZTH", "s1 + ks1"},
        {32, "Кол-во|пролеч.", 7, 0, "ZTH", "before 2011: c"},
        {33, "Койко-|дни", 6, 0, "ZTH", "before 2011: cd"},
        {34, "В т.ч. сумма|по доп.тар.|за счет НСЗ|на лек.обес.", 12, 2, "ZTH", "t1", between(201501, 201512)},
        {34, "В т.ч. сумма|по доп.тар.|в КС из ср-в|МБТ субъекта", 12, 2, "ZTH", "t1", upto(201712)},
        {34, "по профилю|\"мед.реаб.\"", 12, 2, "ZTH", "t1", upto(202312)},
        {34, "В т.ч. сумма|по доп.тар.|в КС из ср-в|МБТ ФФОМС|на идикатив.", 12, 2, "ZTH", "t1"},
        {35, "Гр.30", 12, 2, "ZTH", "t2", upto(201712)},
        {35, "по профилю|\"ССХ\"|(тромбоэк-|стракция)", 12, 2, "ZTH", "t2", upto(202312)},
        {35, "Гр.35", 12, 2, "ZTH", "t2"},
        {36, "Кол-во", 6, 0, "ZTH", "extra funds, OVER_BASE 4: v or d"},
        {37, "К/дни ", 6, 0, "ZTH", "d or v"},
        {38, "Кол-во|(стат)", 7, 0, "ZTH", "c"},
        {39, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {40, "Cумма", 8, 2, "ZTH", "s1"},
        {41, "В т.ч.|за усл.|диализа|(при опл.|по КСГ,|ВМП)", 8, 2, "ZTH", "ns of rows with w"},
    },
    {
        {1, "Пролеченные", 2, 8},
        {1, "По уходу   ", 9, 10},
        {1, "Реанимация", 11, 17},
        {1, "Стац.дневн.пребыв.", 18, 24},
        {1, "Диализ в ДС", 25, 27},
        {1, "Итого", 28, 33},
        {2, "Р/ведомость", 28, 31, upto(201012)},
        {2, "Статистика", 32, 33},
        {1, "В т.ч. сумма|по доп.тар.|в КС из ср-в|МБТ субъекта", 34, 35, between(201801, 202312)},
        {1, "В т.ч. по ВМП|из средств|МБТ субъекта|сверх БП ОМС", 36, 40},
    },
};

// Kind 2, `VIDSTAC` 9: the care paid from the federal fund's transfer (2016).
const ColumnSet kHospitalTransfer{
    "2/9",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Случаи", 6, 0, "ZTH", "К without HMP_ID: v (place 5) or d"},
        {3, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {4, "Случаи", 6, 0, "ZTH", "К with HMP_ID: v (place 5) or d"},
        {5, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {6, "Случаи", 6, 0, "ZTH", "Д: d"},
        {7, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {8, "КС|за|искл.|ВМП", 5, 2, "ZTH", "s1"},
        {9, "ВМП", 5, 2, "ZTH", "s1"},
        {10, "ДС", 5, 2, "ZTH", "s1"},
        {11, "Итого", 5, 2, "ZTH", "s1"},
    },
    {
        {1, "Объемы МП", 2, 7},
        {1, "Предъявлено к оплате", 8, 11},
        {2, "КС за искл. ВМП", 2, 3},
        {2, "ВМП", 4, 5},
        {2, "ДС", 6, 7},
    },
};

// Kinds 1 and 16, `VIDTAR` 2: the modernisation programme's visits and their sums by source.
const ColumnSet kPolyclinicModernisation{
    "1/tar2",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Диспан.|14-|летних|подрост.", 8, 0, "ZT", "v: specialities 1400-1403"},
        {3, "Центр|кризис.|берем-|менности", 8, 0, "ZTH", "v: specialities 1414, 1415", upto(201112)},
        {3, "Центр|кризис.|берем-|менности", 8, 0, "ZT", "v: specialities 1414, 1415"},
        {4, "Врачи-|специал.", 8, 0, "ZT", "v: other specialities"},
        {5, "Диспан.|14-|летних|подрост.|(ФФОМС)", 8, 2, "ZT", "FF: 1400-1403"},
        {6, "Центр|кризис.|берем-|менности|(ФФОМС)", 8, 2, "ZTH", "FF: 1414, 1415", upto(201112)},
        {6, "Центр|кризис.|берем-|менности|(ФФОМС)", 8, 2, "ZT", "FF: 1414, 1415"},
        {7, "ФФОМС", 8, 2, "ZT", "FF: other specialities"},
        {8, "ТЕРФОН", 8, 2, "ZT", "TF: other specialities"},
        {9, "Всего", 8, 2, "ZT", "7 + 8"},
        {10, "Доп.|оплата|25%", 5, 2, "ZTH", "the pensioner surcharge"},
        {11, "Всего|с доп.|оплат.", 6, 2, "ZTH", "9 + 10"},
    },
    {
        {1, "Кол-во посещений", 2, 4},
        {1, "Суммы по р/вед., руб", 5, 9},
        {2, "Врачи-специалисты", 7, 9},
    },
};

// Kind 2, `VIDTAR` 2: the modernisation programme's stays by the standards and their sums by source.
const ColumnSet kHospitalModernisation{
    "2/tar2",
    {
        {1, "{name}", 31, 0, "", "name"},
        {2, "Кол-во ", 7, 0, "ZTH", "treated: v"},
        {3, "К/дни", 7, 0, "ZTH", "d"},
        {4, "Кол-во|(стат)", 7, 0, "ZTH", "c"},
        {5, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {6, "ФФОМС", 8, 2, "ZT", "FF"},
        {7, "ТЕРФОН", 8, 2, "ZT", "TF"},
        {8, "Кол-во", 6, 0, "ZTH", "reanimation: d"},
        {9, "К/дни ", 6, 0, "ZTH", "v"},
        {10, "Кол-во|(стат)", 7, 0, "ZTH", "c"},
        {11, "К/дни|(стат)", 6, 0, "ZTH", "cd"},
        {12, "ФФОМС", 8, 2, "ZT", "FF"},
        {13, "ТЕРФОН", 8, 2, "ZT", "TF"},
        {14, "ФФОМС", 8, 2, "ZT", "FF of every line"},
        {15, "ТЕРФОН", 8, 2, "ZT", "TF of every line"},
        {16, "Всего", 8, 2, "ZT", "FF + TF of every line"},
    },
    {
        {1, "Пролеченные по МЭС", 2, 7},
        {1, "Реанимация", 8, 13},
        {1, "Итого", 14, 16},
        {2, "Сумма", 6, 7},
    },
};

// Kind 5: volumes of the polyclinic, no sums (`FTITLE65`).
ColumnSet polyclinic_volumes() {
    // The columns are added by number in code while the groups at the end are literals, so a
    // change to a block's start or length has to be repeated in the groups and in the blocks after
    // it.
    ColumnSet s{"5", {{1, "{name}", 31, 0, "", "name"}}, {}};
    // Supplies the flags common to the numbered columns of this kind, so a column that must stay
    // visible when empty cannot be added through it. The number is passed in full, not counted up,
    // and a repeated one would be dropped by build_set.
    auto c = [&s](int no, const char* caption, int width, int dec, const char* credit) {
        s.cols.push_back({no, caption, width, dec, "ZTH", credit});
    };
    // Two blocks of five with the same captions: 2 to 6 for doctors and 7 to 11 for feldshers.
    // Only the start and the credit differ, so the captions cannot drift apart; the level 2 groups
    // tell the reader which is which.
    for (int b : {2, 7}) {
        const char* who = b == 2 ? "doctors" : "feldshers";
        c(b, "Л.-д.", 5, 0, who), c(b + 1, "Проф.", 5, 0, who), c(b + 2, "На дому", 7, 0, who);
        c(b + 3, "Всего", 5, 0, who), c(b + 4, "Обращ", 5, 0, who);
    }
    c(12, "Врачеб.|в пол.", 7, 0, "NEOTLOG"), c(13, "Фельдш.|в пол.", 7, 0, "NEOTLOG");
    c(14, "Врачеб.|на дому", 7, 0, "NEOTLOG"), c(15, "Фельдш.|на дому", 7, 0, "NEOTLOG");
    c(16, "Посещ", 5, 0, "places 1-2"), c(17, "Обращ", 5, 0, "places 1-2");
    // Stomatology blocks have seven columns, as the three kinds of visits are each followed by
    // their UET with two decimals: 18 to 24 and 25 to 31. Column b + 6 has a count without UET.
    for (int b : {18, 25}) {
        const char* who = b == 18 ? "stomatology doctors" : "stomatology feldshers";
        c(b, "Л.-д.|посещ", 5, 0, who), c(b + 1, "Л.-д.| УЕТ ", 5, 2, who), c(b + 2, "Проф.|посещ", 5, 0, who);
        c(b + 3, "Проф.| УЕТ ", 5, 2, who), c(b + 4, "Всего|посещ", 5, 0, who), c(b + 5, "Всего| УЕТ ", 5, 2, who);
        c(b + 6, "Обращ", 5, 0, who);
    }
    c(32, "Врачеб.|посещ", 7, 0, "NEOTLOG"), c(33, "Врачеб.| УЕТ ", 7, 2, "NEOTLOG");
    c(34, "Фельдш.|посещ", 7, 0, "NEOTLOG"), c(35, "Фельдш.| УЕТ ", 7, 2, "NEOTLOG");
    c(36, "Посещ", 5, 0, "stomatology"), c(37, " УЕТ ", 5, 2, "stomatology"), c(38, "Обращ", 5, 0, "stomatology");
    // The credits here refer to columns 16 and 17 of this same table, so renumbering those means
    // changing the texts too.
    c(39, "Посещ", 5, 0, "16 + stomatology"), c(40, "Обращ", 5, 0, "17 + stomatology");
    // Blocks of three, 41 to 43 and 44 to 46. Both credits say place 6; the two are told apart by
    // the groups below, day hospital first and hospital at home second.
    for (int b : {41, 44}) {
        c(b, "Случ.", 5, 0, "place 6"), c(b + 1, "Дни|лечен", 5, 0, "place 6");
        c(b + 2, "Кол-во|усл.|диализа", 7, 0, "place 6");
    }
    c(47, "Случ.", 5, 0, "dialysis of places 1-2: v"), c(48, "Кол-во|услуг/|дней|обмена", 6, 0, "w");
    c(49, "Случ.", 5, 0, "dialysis of place 6: v"), c(50, "Кол-во|услуг", 6, 0, "w");
    // Ranges are inclusive and follow the numbers given above. The level 2 ranges split 2 to 17
    // and 18 to 38 completely, while the groups from 39 on have no subgroups.
    s.groups = {{1, "Посещения в поликлинике и на дому", 2, 17},
                {2, "Врачебные", 2, 6},
                {2, "Фельдшерские", 7, 11},
                {2, "Неотложная помощь", 12, 15},
                {2, "Всего", 16, 17},
                {1, "Посещения в стоматологии", 18, 38},
                {2, "Врачебные", 18, 24},
                {2, "Фельдшерские", 25, 31},
                {2, "Неотложная помощь", 32, 35},
                {2, "Всего", 36, 38},
                {1, "Итого", 39, 40},
                {1, "Дневной|стационар", 41, 43},
                {1, "Стационар|на дому", 44, 46},
                {1, "Диализ в АПП", 47, 48},
                {1, "Диализ в ДС", 49, 50}};
    return s;
}

// A condition holds when none of its tests fails, so the parts are joined by "and"; alternatives
// are written as separate entries with the same number. Columns and groups go through this same
// test, which lets a heading follow its columns when both carry the same condition.
bool applies(const Cond& c, const SetRun& r) {
    if (r.period < c.from || r.period > c.to) return false;
    // Span::Any matches neither line and so takes runs of either length.
    if (c.span == Span::OneMonth && !r.one_month) return false;
    if (c.span == Span::Months && r.one_month) return false;
    // Zero is a real choice and is compared; only a negative value means that the selector is not
    // looked at. The same holds for the `VIDTAR` and `VIDSTAC` tests below.
    if (c.nvidpf >= 0 && c.nvidpf != r.nvidpf) return false;
    if (c.vidtar >= 0 && c.vidtar != r.vidtar) return false;
    // One-sided: a condition without `extra` also holds for a run that has it. A variant meant for
    // extra funds must therefore come before the general one.
    if (c.extra && !r.extra) return false;
    if (c.vidstac >= 0 && c.vidstac != r.vidstac) return false;
    return true;
}

}  // namespace

// The text is already converted here. build_set converts the captions of the tables but copies the
// run's sum caption as it is, so a caption passed in SetRun has to be in code page 866. The bar
// separates the caption's parts, as in the tables.
std::string sum_caption(int vidtar) {
    return text::to_cp866(vidtar == 6 || vidtar == 8 ? "Сумма" : "Сумма|с/инд");
}

// Gives a pointer to a table with static storage: the caller does not own it, and it stays valid
// between calls. Choices that have no table of their own fall to the general table of the kind. A
// kind outside the switch gives null, so the result must be tested before it is passed to
// build_set, as set_width does.
const ColumnSet* column_set(const SetRun& r) {
    // The sets made by functions are built once, on the first call, whatever kind that call asks
    // for. Keeping them static is what makes returning their address valid; as plain locals they
    // would be gone on return.
    static const ColumnSet standard = paraclinic_standard();
    static const ColumnSet ct_mri = paraclinic_ct_mri();
    static const ColumnSet dialysis = paraclinic_dialysis();
    static const ColumnSet day = day_hospitals();
    static const ColumnSet volumes = polyclinic_volumes();
    switch (r.vid) {
    case 3:
        // `VIDTAR` 2 is tested before `VIDPAR`, so a run with `VIDTAR` 2 and `VIDPAR` 18 gets the
        // table by sources and not the tomography one.
        if (r.vidtar == 2) return &kParaclinicSources;
        return r.vidpar == 18 ? &ct_mri : r.vidpar == 19 ? &dialysis : &standard;
    // Payment choices 8 and 9 leave the general ambulance table, so conditions on those two values
    // inside kAmbulance would have no effect.
    case 4: return r.nvidpf == 8 ? &kThrombolysis : r.nvidpf == 9 ? &kEvacuation : &kAmbulance;
    case 15: return &day;
    case 5: return &volumes;
    // Kind 16 shares both tables with kind 1. Columns meant for one of them are present for the
    // other too, and carry the H flag, as columns 40 and 41 do.
    case 1: case 16: return r.vidtar == 2 ? &kPolyclinicModernisation : &kPolyclinic;
    // `VIDTAR` 2 wins over `VIDSTAC` 9: with both set, the modernisation table is returned.
    case 2: return r.vidtar == 2 ? &kHospitalModernisation : r.vidstac == 9 ? &kHospitalTransfer : &kHospital;
    case 11: return &kDispensarisation;
    case 12: return &kExaminations;
    case 17: case 18: case 19: return &kVolumesAndSums;
    default: return nullptr;
    }
}

// Builds the set in full and throws it away, so the width always follows the same conditions as
// the table shown. The price is a whole build with caption conversion on each call, which matters
// if this is called per row.
int set_width(const SetRun& r) {
    if (const ColumnSet* s = column_set(r)) {
        // n is the highest column number that applied, not a count of the columns. The two agree
        // while the numbers run from 1 without a gap.
        const int n = build_set(*s, r).n;
        // Both tables of kinds 1 and 16 end with the pensioner surcharge and the total including
        // it, and these two are not part of the width: 53 gives 51, and with `VIDTAR` 2 the 11
        // gives 9. A column added behind them would make this subtraction drop the wrong ones.
        return r.vid == 1 || r.vid == 16 ? n - 2 : n;
    }
    return 1;  // a kind of care without a summary set
}

// Works in two passes: first the columns, then the groups over them. The run must already carry
// its `word` and `sum_caption` in code page 866. The credit texts of the tables are not copied
// into the result.
BuiltSet build_set(const ColumnSet& set, const SetRun& r) {
    // Keyed by column number, so the result comes out in number order however the table is sorted.
    // The pointers refer to entries of `set`, which outlives this function's use of them.
    std::map<int, const SetCol*> chosen;
    // The first entry that applies claims its number and later ones are passed over. For kind 4 in
    // 202305, column 2 takes the since(202301) entry with one decimal; in 202212 that entry fails
    // and the plain one with none is taken. A number whose entries all fail is left out, and the
    // positions of the later columns then no longer equal their number minus one.
    for (const auto& c : set.cols)
        if (!chosen.count(c.no) && applies(c.when, r)) chosen[c.no] = &c;
    BuiltSet out;
    for (const auto& [no, c] : chosen) {
        shell::MGCOLUMN m;
        // The two placeholders must be the whole caption to be recognised. Inside a longer text
        // they would be printed as they stand.
        const std::string cap = c->caption;
        if (cap == "{name}") {
            // Only the fixed part is converted; `word` is appended as the run gives it. Converting
            // the joined text would treat bytes already in code page 866 as unconverted text.
            m.caption = text::to_cp866("Наименование ") + r.word;
        } else if (cap == "{sum}") {
            m.caption = r.sum_caption;
        } else {
            m.caption = text::to_cp866(cap);
        }
        m.width = c->width;
        m.decimals = c->dec;
        // Flags are found by letter, so their order does not matter, and the empty string of the
        // name columns switches all three off. A letter other than Z, T or H is ignored without
        // notice.
        const std::string f = c->flags;
        m.show_zero = f.find('Z') != std::string::npos;
        m.total = f.find('T') != std::string::npos;
        m.hide_empty = f.find('H') != std::string::npos;
        out.columns.push_back(std::move(m));
        // The map runs in ascending order, so the last column sets the result. The groups play no
        // part in n.
        out.n = std::max(out.n, no);
    }
    // Of groups over one range at one level the first that applies holds.
    std::vector<std::tuple<int, int, int>> taken;
    for (const auto& g : set.groups) {
        // The condition is tested before the range is claimed, so a group that does not apply
        // cannot block the next one. Over columns 17 to 19 of the polyclinic, a run of 202312
        // fails the first heading and gets the plain one.
        if (!applies(g.when, r)) continue;
        // The level is part of the key, so a heading and a subheading may cover the same columns.
        // Ranges that merely overlap are not compared: both groups are kept, and keeping them
        // apart is up to the tables.
        const auto range = std::make_tuple(g.level, g.first, g.last);
        if (std::find(taken.begin(), taken.end(), range) != taken.end()) continue;
        taken.push_back(range);
        shell::MGGROUP m;
        m.caption = text::to_cp866(g.caption);
        // Spells the range out with both ends: 17 to 19 gives 17, 18, 19. These are column numbers
        // from the table, not positions in out.columns, and they are not checked against the
        // columns that were chosen.
        for (int i = g.first; i <= g.last; ++i) m.columns.push_back(i);
        (g.level == 1 ? out.groups : out.subgroups).push_back(std::move(m));
    }
    // Groups keep the order of the table inside their level. Anything but level 1 has gone to the
    // subgroups, so a third level would be mixed in with the second.
    return out;
}

}  // namespace tarvel::reports::summary
