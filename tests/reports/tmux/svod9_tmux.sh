#!/usr/bin/env bash
# The payment certificate of the years before 2012 from the navigator in an 80 x 25 tmux pane over the demo
# installation with the report fixture's rows: in the city's southern district F6 on an МО and "Справка об
# оплате мед.услуг", a month as the period, the button; the МО's general certificate comes in the viewer with
# its insurers' amounts and, scrolled right, their deductions and totals; Esc closes it. January 2010 of МО
# 116, then (back through the year menu) March 2011 of the children's hospital, and the program ends.
set -u
src=${1:?usage: svod9_tmux.sh source-folder build-folder}
bld=${2:?usage: svod9_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
demo_navigator "$src" "$bld" "$src/tests/reports/fixture" 2010

# certificate MO MONTH: in the МО list of the southern district, the bar on MO's line (Down from the first),
# F6 and "Справка об оплате мед.услуг", the month as the period and the button; the МО's general certificate
# comes straight into the viewer.
certificate() {
    t send-keys -t test Home
    [ "$1" -gt 0 ] && for _ in $(seq "$1"); do t send-keys -t test Down; done
    t send-keys -t test F6
    wait_for 'Справка об оплате мед.услуг'
    t send-keys -t test 2
    wait_for 'Вид отчета        по расч.вед.'
    t send-keys -t test Enter "$2" Enter "$2" Enter
    wait_for "С  $2  По  $2"
    t send-keys -t test PageDown Enter
    wait_for 'Справка об оплате мед.услуг общ.'
}
# The territory and its district are found by the first letters of their names.
south() {
    t send-keys -t test -l 'г. С'
    t send-keys -t test Enter
    wait_for 'Северный район г. Светлограда'
    t send-keys -t test -l 'Юж'
    t send-keys -t test Enter
    wait_for '│ 116│'
}
row() { screen | grep -qF -- "$1" || fail "not in the certificate: $1"; }
# Esc closes the viewer, back in the МО list, and the document's file is gone; Esc through the district and
# territory lists to the question of leaving the program.
leave() {
    t send-keys -t test Escape
    wait_for 'МУЗ "Больница № 541'
    screen | grep -q 'Справка об оплате мед.услуг общ.' && fail "the certificate stayed open"
    local left
    left=$(find "$work/demo" -iname 'svod*.txt')
    [ -z "$left" ] || fail "files left: $left"
    t send-keys -t test Escape
    wait_gone 'МУЗ "Больница № 541'
    wait_for 'Северный район г. Светлограда'
    t send-keys -t test Escape
    wait_gone 'Северный район г. Светлограда'
    wait_for 'Пустой район'
    t send-keys -t test Escape
    wait_for 'Подтвердите выход из программы'
}

# January 2010 of МО 116 (the first of the district): its row and its insurers' rows, then to the right the
# deductions, and "Всего" as the amount with the supplements less the deductions.
south
certificate 0 1
wait_for '|ГБУЗ "Городская больни-  | 9900|     |     |      |     |      |      | 9900'
row '|-АО "Альфа-Мед"          | 8000|'
row '|       Итого по договорам| 9500|'
for _ in $(seq 8); do t send-keys -t test Right; done
wait_for '| 9900|     |   60|     |   50|   30|    20|  140| 9720| 3000|   60|'
row ' 116"(г. Светлоград), Январь 2010 г.,'
row '| 8000|     |     |     |   50|   30|    20|  100| 7800| 3000|     |'
row '| 9500|     |   60|     |   50|   30|    20|  140| 9320| 3000|   60|'
leave

# "Нет" goes back to the years: March 2011 of the children's hospital, with the dentistry deduction.
t send-keys -t test -l 'Н'
pick_year 2011
south
certificate 1 3
wait_for '|ГБУЗ "Детская городская  |50000|'
row '|-АО "Альфа-Мед"          |50000|'
for _ in $(seq 8); do t send-keys -t test Right; done
wait_for '"(г. Светлоград), Март 2011 г.,'
row '|50000|     | 4000|     |     |      |     |46000|'
leave

t send-keys -t test Enter
wait_for -x '^EXIT=0'
echo ok
