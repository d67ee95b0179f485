#!/usr/bin/env bash
# The calculator's export (F12 in a field, F10 in the calculator) in an 80 x 25 tmux pane over the demo
# installation with the report fixture's rows. In the report dialog of 2015 (F9) the start month refuses 123,
# wider than its two digits, and 13, which it refuses when typed, and keeps its 0; it takes 7; the program
# leaves its dialog and ends, and `REPORT` keeps the month 7. In the polyclinic's monthly plan of МО 1 in 2011
# (F5 in the МО list, second item) a visits cell refuses 12345678901 and takes 12345; the program ends and
# `PLANM` holds 12345 for January.
set -u
src=${1:?usage: calc_export_tmux.sh source-folder build-folder}
bld=${2:?usage: calc_export_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
need_python_dbf
wait_tries=300

# export KEYS: F12 in the field being edited, the calculator cleared and KEYS typed, F10; the calculator closes.
export_value() {
    t send-keys -t test F12
    wait_for 'Калькулятоp'
    t send-keys -t test C
    t send-keys -t test -l "$1"
    t send-keys -t test F10
    wait_gone 'Калькулятоp' || fail "the calculator stayed open"
    settle
    shows 'Ошибка' && fail "an error box after the export of $1"
}
# leave_dialog: Esc closes the dialog (its field unchanged), back in the navigator.
leave_dialog() {
    t send-keys -t test Escape
    wait_gone 'За период' || fail "the dialog stayed open"
    wait_for '9Итоги'
}
# table FILE SCRIPT: python over the rows `t` of the table FILE (in DAT of the demo).
table() {
    local f
    f=$(find "$work/demo/DAT" -maxdepth 1 -iname "$1")
    [ -n "$f" ] || fail "no table $1"
    /usr/bin/python3 - "$f" <<PY
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_ONLY)
$2
PY
}

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
demo_navigator "$src" "$bld" "$src/tests/reports/fixture" 2015

# The start month of the period totals: 123 and 13 are refused, 7 is taken.
t send-keys -t test F9
wait_for 'За период'
t send-keys -t test Enter
export_value 123
screen | grep -q 'С  0  По  0' || fail "the start month did not keep its 0 after 123"
t send-keys -t test Enter
leave_dialog
t send-keys -t test F9
wait_for 'За период'
t send-keys -t test Enter
export_value 13
screen | grep -q 'С  0  По  0' || fail "the start month did not keep its 0 after 13"
export_value 7
screen | grep -q 'С  7  По  0' || fail "the start month did not take 7"
t send-keys -t test Enter
leave_dialog
t send-keys -t test Escape
confirm_exit
table 'report.dbf' "
rows = [(r.mode, r.year, r.beg, r.end) for r in t]
assert rows == [(4, 2015, 7, 0)], rows" || fail "REPORT does not hold the month 7"

# The monthly plan of МО 1 in 2011: a visits cell refuses 12345678901 and takes 12345.
t send-keys -t test "clear" Enter
demo_navigator "$src" "$bld" "$src/tests/reports/fixture" 2011
t send-keys -t test -l 'г. С'
t send-keys -t test Enter
wait_for 'Северный район г. Светлограда'
t send-keys -t test -l 'Сев'
t send-keys -t test Enter
wait_for 'Городская клиническая больница № 1'
t send-keys -t test F5
wait_for 'Мес.план-задания'
t send-keys -t test Down Enter
wait_for -x '.*Январь *│ *0│'
t send-keys -t test Right
export_value 12345678901
press Enter
shows -x '.*Январь *│ *0│' || fail "the cell did not keep its 0"
export_value 12345
t send-keys -t test Enter
wait_for -x '.*Январь *│ *12345│'
t send-keys -t test Escape
wait_gone 'Январь' || fail "the grid stayed open"
for _ in 1 2 3 4; do
    shows 'Подтвердите выход из программы' && break
    escape
done
confirm_exit
table 'planm.dbf' "
rows = [(r.year, r.npplpu, r.month, r.vispol) for r in t if r.year == 2011 and r.npplpu == 1]
assert rows == [(2011, 1, 1, 12345)], rows" || fail "PLANM does not hold 12345 for January"
echo ok
