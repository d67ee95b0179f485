#!/usr/bin/env bash
# Rows that another program added to a year's statement table behind its index files, in an 80 x 25 tmux
# pane over the demo installation: the polyclinic sample received for МО 1 and its one-МО report read; then
# python3-dbf appends a copy of each accepted row to the year's table, leaving the index files as they were.
# At the next start the year's opening names each index file in the error box, "Создать" builds it anew,
# and the one-МО report then counts the copies as well: its total is twice what it was.
set -u
src=${1:?usage: year_orders_tmux.sh source-folder build-folder}
bld=${2:?usage: year_orders_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
need_python_dbf
wait_tries=300

yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
year=20${yymm:0:2}
start_demo "$src" "$bld"
[ "$year" = "$(date +%Y)" ] || { echo "the sample's year is not the current one (January): not run"; exit 77; }

# report_total: F8 in МО 1's browse, the dialog's button, the report in the viewer; the total of the МО's line
# into `total`, then Esc closes the viewer.
report_total() {
    t send-keys -t test F8
    wait_for 'Финансирование'
    t send-keys -t test PageDown Enter
    wait_for 'Отчет по МО'
    wait_for -x '.*МО-Исполнитель.*[0-9]\.[0-9][0-9]|'
    total=$(screen | grep 'МО-Исполнитель' | head -1 | grep -o '[0-9][0-9]*\.[0-9][0-9]' | tail -1)
    t send-keys -t test Escape
    wait_gone 'Отчет по МО'
}

open_mo_browse 1 'Северный район г. Светлограда'
receive_polyclinic_sample "$yymm"
report_total
before=$total
to_mo_list
exit_from_mo_list

# Another program appends a copy of each row of the year's table (МО 1's accepted lines): the МО's amounts
# are counted twice from then on. It prints the number of the last row.
cat > "$work/append.py" <<'EOF'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_WRITE)
rows = [dict((name, r[name]) for name in t.field_names) for r in t if not dbf.is_deleted(r)]
for values in rows:
    t.append(values)
print(len(t))
t.close()
EOF
rows=$(/usr/bin/python3 "$work/append.py" "$work/demo/DAT/ved$year.dbf") || fail "python3-dbf could not append"

# The next start: the login, the year, and a box for each index file of the year's table.
t send-keys -t test "clear; cd $work/demo && TARVEL_HOME=$work/demo/ TMPDIR=$work/demo/tmp $bld/app/tarvel; echo DONE=\$?" Enter
login_again
for n in 1 2 3 4; do
    wait_for "ved$year$n.ntx"
    screen | grep -q "$rows таблицы в индексе .*/DAT/ved$year$n.ntx" || fail "the box of index $n"
    screen | grep -q 'Создать' || fail "no \"Создать\" for index $n"
    t send-keys -t test -l 'C'
    wait_gone "ved$year$n.ntx"
done
wait_for 'Города и районы области'

open_mo_browse 1 'Северный район г. Светлограда'
report_total
after=$total
[ "$after" = "$(awk -v b="$before" 'BEGIN { printf "%.2f", b * 2 }')" ] || fail "the report's total $after after the rebuild, $before before the copies"
to_mo_list
escape
t send-keys -t test Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^DONE=0'
echo ok
