#!/usr/bin/env bash
# The insurers' sums of an МО entered in a real terminal: the demo in an 80 x 25 tmux pane, МО 1 found by its
# code, F5 with its parameter menu, the last enabled item (the sums of all care; End lands on the disabled
# one below it), the first part of care and the month offered; F2 adds a row whose withdrawal is typed in the
# form and saved with F10; then the debt cell of that row is typed in place, its column's total following in
# the footer. Then the paraclinic tariffs of the month: one found by its code and disallowed. After the
# program ends an independent reader sees the one sums row with both amounts under the operator's stamp and
# the tariff's interval ended before the month.
set -u
src=${1:?usage: sums_tmux.sh source-folder build-folder}
bld=${2:?usage: sums_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
need_python_dbf
wait_tries=300

start_demo "$src" "$bld"
year=$(screen | grep -o 'Города и районы области - [0-9]\{4\}год' | grep -o '[0-9]\{4\}')
[ -n "$year" ] || fail "the navigator's year"

# МО 1 by the code search, its parameter menu, the sums of all care (the item above the last, disabled one).
find_mo 1
wait_for '7ПоискМО'
t send-keys -t test F5
wait_for 'Снятие по пр.№36 по СМО и долг пред.периода ФД'
t send-keys -t test End Up Enter
wait_for 'МП сверх БП ОМС по пар-ке'
t send-keys -t test Enter
wait_for 'Декабрь'
t send-keys -t test Enter
wait_for '2Добавит3Удалить4Редакт 5ЗакрВво'
wait_for 'Городская клиническая больница № 1'
screen | grep -q '│пр.№36' || fail "the withdrawal's column"

# F2: the form starts on the contract kind; Down reaches the withdrawal (three steps), F10 saves.
t send-keys -t test F2
wait_for 'Суммы на снятие'
wait_for 'Снятие по пр.№36'
cursor_down_to 'Снятие по пр.№36' 3 || fail "the withdrawal field not reached"
t send-keys -t test -l '125.50'
t send-keys -t test Enter F10
wait_for -x '.*АО "СК Надежда-│р+н  │ *0\.00│ *125\.50│ *0\.00║'
wait_for 'СМП:фин.СМО'

# The debt of the previous period typed in its cell: the footer shows the column's total before and after.
# (The program reads its keys in turn: each finds the screen the one before left.)
t send-keys -t test Right Right
t send-keys -t test -l '4'
wait_for -x '.*СМП:фин\.СМО  *0\.00 '
t send-keys -t test -l '0'
t send-keys -t test Enter
wait_for -x '.*АО "СК Надежда-│р+н  │ *40\.00│ *125\.50│ *0\.00║'
wait_for -x '.*СМП:фин\.СМО  *40\.00 '

# Esc leaves the browse for the parameter menu, on the item it opened. The item above the separator: the
# paraclinic tariffs allowed in the month offered; F5 to the code order, the code typed digit by digit finds
# its row, Enter on the flag disallows it, and Esc saves the grid.
t send-keys -t test Escape
wait_for 'Пол-ка. Плановые ср/месячные показатели'
t send-keys -t test Up Enter
wait_for 'Декабрь'
t send-keys -t test Enter
wait_for '5Порядок'
wait_for -x '.*Ультразвуковая диагностика *│взр│5002│  √   │'
t send-keys -t test F5
t send-keys -t test -l '5002'
t send-keys -t test Right Right Right Enter
wait_for -x '.*Ультразвуковая диагностика *│взр│5002│      │'
t send-keys -t test Escape
wait_for 'Пол-ка. Плановые ср/месячные показатели'

# Esc leaves the parameter menu, the МО list and the territories; "Да" ends the program.
to_mo_list
exit_from_mo_list

got=$(/usr/bin/python3 - "$work/demo/DAT/SUMSMO.dbf" <<'PY'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_ONLY)
for r in t:
    print('*' if dbf.is_deleted(r) else '', r.year, r.month > 0, r.npplpu, r.stac, r.typ_stac, r.pop, r.smofin, r.smo,
          '%.2f %.2f %.2f' % (r.dolgprevfd, r.mee, r.deldolgfd), r.nppoper, r.datezap is not None)
PY
)
want=" $year True 1 9 0 2 3 3 40.00 125.50 0.00 1 True"
[ "$got" = "$want" ] || { echo "SUMSMO rows"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }

# The tariff allowed since 2022 ends on the last day of the month before the one edited, stamped.
month=$(date -d "$(date +%Y-%m-01) -1 day" +%m)
got=$(/usr/bin/python3 - "$work/demo/DAT/LICENZ.DBF" <<'PY'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_ONLY)
for r in t:
    if r.npplpu == 1 and r.nppdoctor in (5001, 5002):
        print('*' if dbf.is_deleted(r) else '', r.nppdoctor, r.dtbegin, r.dtend, r.nppoper)
PY
)
want=" 5001 2022-01-01 None None
 5002 2022-01-01 $(date -d "$year-$month-01 -1 day" +%Y-%m-%d) 1"
[ "$got" = "$want" ] || { echo "LIC rows"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }
echo ok
