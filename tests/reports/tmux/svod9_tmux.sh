#!/usr/bin/env bash
# The payment certificate of 2010 from the navigator in an 80 x 25 tmux pane over the demo installation with
# the report fixture's rows: 2010 chosen, the city's southern district, F6 on МО 116 and "Справка об оплате
# мед.услуг", January as the period, the button; the МО's general certificate comes in the viewer with its
# insurers' amounts and, scrolled right, their deductions and totals; Esc closes it, and the program ends.
set -u
src=${1:?usage: svod9_tmux.sh source-folder build-folder}
bld=${2:?usage: svod9_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
demo_navigator "$src" "$bld" "$src/tests/reports/fixture" 2010

# The lists are found by the first letters of their names; МО 116 is the first of its district.
t send-keys -t test -l 'г. С'
t send-keys -t test Enter
wait_for 'Северный район г. Светлограда'
t send-keys -t test -l 'Юж'
t send-keys -t test Enter
wait_for '│ 116│'
t send-keys -t test Home F6
wait_for 'Справка об оплате мед.услуг'
t send-keys -t test 2
wait_for 'Договора по СМО объединять ?'
screen | grep -q 'Выборка *ГБУЗ "Городская больница № 116' || fail "the dialog is not of МО 116"
# January, then the button.
t send-keys -t test Enter 1 Enter 1 Enter
sleep 0.3
screen | grep -q 'С  1  По  1' || fail "the month was not taken"
t send-keys -t test PageDown Enter

# One МО: its general certificate straight in the viewer, the МО's row and its insurers' rows.
wait_for 'Справка об оплате мед.услуг общ.'
wait_for 'ГБУЗ "Городская больница № 116"(г. Свет'
row() { screen | grep -qF -- "$1" || fail "not in the certificate: $1"; }
row '|ГБУЗ "Городская больни-  | 9900|     |     |      |     |      |      | 9900'
row '|-АО "Альфа-Мед"          | 8000|'
row '|       Итого по договорам| 9500|'
# Right to the deductions: "Всего" is the amount with the supplements less the deductions.
for _ in $(seq 8); do t send-keys -t test Right; done
wait_for '| 9900|     |   60|     |   50|   30|    20|  140| 9720| 3000|   60|'
row ' 116"(г. Светлоград), Январь 2010 г.,'
row '| 8000|     |     |     |   50|   30|    20|  100| 7800| 3000|     |'
row '| 9500|     |   60|     |   50|   30|    20|  140| 9320| 3000|   60|'

# Esc closes the viewer, back in the МО list; the document's file is gone.
t send-keys -t test Escape
wait_for 'МУЗ "Больница № 541'
screen | grep -q 'Справка об оплате мед.услуг общ.' && fail "the certificate stayed open"
left=$(find "$work/demo" -iname 'svod*.txt')
[ -z "$left" ] || fail "files left: $left"
for _ in $(seq 6); do
    t send-keys -t test Escape
    sleep 0.4
    screen | grep -q 'Подтвердите выход из программы' && break
done
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^EXIT=0'
echo ok
