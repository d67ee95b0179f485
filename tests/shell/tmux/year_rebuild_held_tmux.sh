#!/usr/bin/env bash
# Two workstations on the demo installation, each in an 80 x 25 tmux pane; operator 1 keeps МО 1's statement
# browse open all along. Operator 2 starts with "R" (a rebuild of every table): the tables in use are skipped and
# told together, with one key. Then another process holds a row of the year's statement table (as a browse
# editing the row does) while operator 2's "Создать" builds an index file anew: the build waits, its box offers
# "Повтоpить", which builds once the row is let go, and the year opens. Then operator 2 is killed between the
# builds of two index files and operator 1 accepts a statement into the year: an automatic acceptance that
# follows is refused, the next opening offers to build the index files not built yet, and after that the
# acceptance passes; each index file, read by the Perl reader, names every row once. Last, operator 1's browse
# is repainted and shows the table as it stands.
set -u
src=${1:?usage: year_rebuild_held_tmux.sh source-folder build-folder}
bld=${2:?usage: year_rebuild_held_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
need_python_dbf
wait_tries=300

yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
year=20${yymm:0:2}
[ "$year" = "$(date +%Y)" ] || { echo "the sample's year is not the current one (January): not run"; exit 77; }
demo=$work/demo
dat=$demo/DAT

# Operator 1, with a second operator laid into the demo's operators, keeps МО 1's browse open from the start.
mkdir -p "$work/rows" "$work/home" "$work/sent"
cp "$src/data/demo/OPER.csv" "$work/rows/OPER.csv"
echo '2;Петрова Анна Ивановна;;1;0;;' >> "$work/rows/OPER.csv"
start_pane 80 25 "$work/home"
demo_navigator "$src" "$bld" "$work/rows"
open_mo_browse 1 'Северный район г. Светлограда'

# The demo's polyclinic statement and its companion, kept to be received again.
for f in "$demo"/IMPORT/*; do
    case "$(basename "$f" | tr a-z A-Z)" in N001$yymm.DBF|XN001$yymm.DBF) cp "$f" "$work/sent/" ;; esac
done
[ "$(ls "$work/sent" | wc -l)" -ge 1 ] || fail "no polyclinic sample"
put_back() { cp "$work/sent"/* "$demo/IMPORT/"; }
# accept: the statement received by an automatic run; its exit status.
accept() {
    put_back
    (cd "$demo" && env TARVEL_HOME="$demo/" TMPDIR="$demo/tmp" "$bld/app/tarvel" A "N001$yymm" 1 0 </dev/null >"$work/auto.txt" 2>&1)
}
cat > "$work/append.py" <<'PY'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_WRITE)
t.append({'npplpu': int(sys.argv[2]), 'month': 4})
t.close()
PY
cat > "$work/hold.py" <<'PY'
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1000000000 + int(sys.argv[2]))
print('held', flush=True)
time.sleep(600)
PY
# every_row_once: each index file of the year's statement table names every row once (Perl reader).
every_row_once() {
    perl -MXBase::Index -e 1 2>/dev/null || return 0
    local rows got n
    rows=$(/usr/bin/python3 -c "import dbf, sys; t = dbf.Table(sys.argv[1], codepage='cp866'); t.open(); print(len(t))" "$dat/ved$year.dbf")
    for n in 1 2 3 4; do
        got=$(perl "$src/tests/platform/dbf/ntx_dump.pl" "$dat/ved$year$n.ntx" | awk -F'\t' '{ print $NF }' | sort -n | tr '\n' ' ')
        [ "$got" = "$(seq -s ' ' 1 "$rows") " ] || fail "ved$year$n.ntx names the rows $got of $rows ($1)"
    done
}
# Operator 2 in a pane of its own (after the first login, below): tarvel started, logged in and the year
# chosen.
start_pane 80 25 "$work/home" second
start_year() {
    t send-keys -t second "stty sane; clear; cd $demo && TARVEL_HOME=$demo/ TMPDIR=$demo/tmp $bld/app/tarvel; echo EXIT=\$?" Enter
    wait_for 'Петрова Анна Ивановна'
    t send-keys -t second Down Enter
    wait_for 'Введите пароль'
    t send-keys -t second -l 'lipa42'
    t send-keys -t second Enter
    wait_for 'Выберите год'
    t send-keys -t second Enter
}
# create N: the box names the index file N and "Создать" builds it.
create() {
    wait_for "ved$year$1.ntx"
    t send-keys -t second -l 'C'
    wait_gone "ved$year$1.ntx"
}
leave() {
    wait_for 'Города и районы области'
    t send-keys -t second Escape
    wait_for 'Подтвердите выход из программы'
    t send-keys -t second Enter
    wait_for -x '^EXIT=0'
    [ -e "$demo/hb_err.txt" ] && fail "hb_err.txt: $(cat "$demo/hb_err.txt")"
    t send-keys -t second clear Enter
}

# 0. A rebuild of every table ("R") beside operator 1 at work: the tables in use are skipped, and told
# together at the end with one key.
pane=second
t send-keys -t second "cd $demo && TARVEL_HOME=$demo/ TMPDIR=$demo/tmp $bld/app/tarvel R; echo EXIT=\$?" Enter
wait_for 'НЕВОЗМОЖНА ДАЛЬНЕЙШАЯ  РАБОТА !'
skipped=$(screen | grep -c 'пропущен, т.к. уже')
[ "$skipped" -ge 2 ] || fail "the skipped tables are not told together ($skipped)"
t send-keys -t second Enter
# Operator 2's first login (the password typed is kept), and the year's tables, skipped too, told together.
wait_for 'Петрова Анна Ивановна'
t send-keys -t second Down Enter
wait_for 'Введите пароль'
t send-keys -t second -l 'lipa42'
t send-keys -t second Enter
wait_for 'ваш пароль сохранен'
t send-keys -t second Enter
wait_for 'Выберите год'
t send-keys -t second Enter
wait_for 'НЕВОЗМОЖНА ДАЛЬНЕЙШАЯ  РАБОТА !'
screen | grep -q "VED$year.DBF пропущен" || fail "the year's statement table is not told"
screen | grep -q "PAR$year.DBF пропущен" || fail "the year's paraclinic table is not told"
t send-keys -t second Enter
leave

accept || fail "the sample was not accepted: $(cat "$work/auto.txt")"
/usr/bin/python3 "$work/append.py" "$dat/ved$year.dbf" 9 || fail "python3-dbf could not append"

# 1. A row held by another process while "Создать" builds the first index file.
/usr/bin/python3 "$work/hold.py" "$dat/ved$year.dbf" 1 >"$work/hold.txt" &
holder=$!
soon grep -q held "$work/hold.txt" || fail "the row could not be held"
start_year
wait_for "ved${year}1.ntx"
t send-keys -t second -l 'C'
wait_for 'другим пользователем'
wait_for 'Код ошибки DOS = 32'
screen | grep -qF 'Повтоpить' || fail "no Повтоpить"
kill "$holder"
wait "$holder" 2>/dev/null
t send-keys -t second Enter
wait_gone 'Код ошибки DOS = 32' || fail "the build did not go on"
for n in 2 3 4; do create "$n"; done
leave
every_row_once "after the held row"

# 2. Killed between the builds of two index files; operator 1, whose year was open all along, then accepts.
/usr/bin/python3 "$work/append.py" "$dat/ved$year.dbf" 8 || fail "python3-dbf could not append"
start_year
create 1
wait_for "ved${year}2.ntx"
shell_pid=$(t display-message -p -t second '#{pane_pid}')
prog=$(pgrep -P "$shell_pid" -x tarvel)
[ -n "$prog" ] || fail "no tarvel under the pane's shell"
kill -9 "$prog"
wait_for -x '^EXIT=137'
pane=test
put_back
# (the file as sent that the automatic receptions kept aside would stand first in the file chooser)
rm -f "$demo/IMPORT/a001$yymm.dbf"
count_rows() { /usr/bin/python3 -c "import dbf, sys; t = dbf.Table(sys.argv[1], codepage='cp866'); t.open(); print(len(t))" "$dat/ved$year.dbf"; }
had=$(count_rows)
receive_polyclinic_sample "$yymm"
# (the browse showed the line before: the acceptance is over once its rows are appended and the browse is back)
rows_grew() { [ "$(count_rows)" -gt "$had" ]; }
soon rows_grew || fail "operator 1's reception appended nothing"
wait_gone 'Принять файл перс.учета'
wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
wait_until "operator 1's reception ended" waits_for_key "$(program_in test)"
pane=second
accept && fail "accepted over index files not built: $(cat "$work/auto.txt")"
grep -q "Не достроен индекс .*ved${year}2.ntx" "$work/auto.txt" || fail "the refusal does not name the index file: $(cat "$work/auto.txt")"
start_year
wait_for "ved${year}2.ntx"
for n in 2 3 4; do create "$n"; done
leave
accept || fail "not accepted after the build: $(cat "$work/auto.txt")"
every_row_once "after the cut-off build"

# 3. Operator 1's browse still stands on the line of its own reception, which that acceptance replaced: a
# repaint (the month menu opened and left) shows the table as it stands, the new line alone.
pane=test
t send-keys -t test F5
wait_for 'Январь'
t send-keys -t test Escape
wait_gone 'Январь'
one_line() { [ "$(screen | grep -c 'Терапия *│в│100│Проф│')" = 1 ]; }
soon one_line || fail "the browse shows $(screen | grep -c 'Терапия *│в│100│Проф│') lines of the statement"
to_mo_list
exit_from_mo_list
echo ok
