#!/usr/bin/env bash
# Two workstations on the demo installation, each in an 80 x 25 tmux pane. Operator 1 keeps the year open in
# МО 1's statement browse; another program appends a row to the year's statement table behind its index files;
# operator 2's opening of the year names each index file in the error box, and "Создать" builds it anew in
# the old one's place. Operator 1 then receives and accepts the polyclinic sample from the browse it kept
# open: the accepted lines show there, and each index file, read by the Perl reader, names every row of the
# table once.
set -u
src=${1:?usage: year_rebuilt_tmux.sh source-folder build-folder}
bld=${2:?usage: year_rebuilt_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
need_python_dbf
wait_tries=300

yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
year=20${yymm:0:2}
[ "$year" = "$(date +%Y)" ] || { echo "the sample's year is not the current one (January): not run"; exit 77; }
dat=$work/demo/DAT

# Operator 1, with a second operator laid into the demo's operators, keeps МО 1's browse open.
mkdir -p "$work/rows" "$work/home"
cp "$src/data/demo/OPER.csv" "$work/rows/OPER.csv"
echo '2;Петрова Анна Ивановна;;1;0;;' >> "$work/rows/OPER.csv"
start_pane 80 25 "$work/home"
demo_navigator "$src" "$bld" "$work/rows"
open_mo_browse 1 'Северный район г. Светлограда'
screen | grep -q 'Терапия' && fail "lines before the reception"
old_inodes=$(stat -c %i "$dat/ved$year"[1-4].ntx)

# Another program appends a row of another МО and month behind the index files.
cat > "$work/append.py" <<'EOF'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_WRITE)
t.append({'npplpu': 9, 'month': 4})
t.close()
EOF
/usr/bin/python3 "$work/append.py" "$dat/ved$year.dbf" || fail "python3-dbf could not append"

# Operator 2 logs in (the first time: the password typed is kept) and opens the year: a box for each index
# file, and "Создать" builds it anew.
start_pane 80 25 "$work/home" second
t send-keys -t second "clear; cd $work/demo && TARVEL_HOME=$work/demo/ TMPDIR=$work/demo/tmp $bld/app/tarvel; echo EXIT=\$?" Enter
wait_for 'Петрова Анна Ивановна'
t send-keys -t second Down Enter
wait_for 'Введите пароль'
t send-keys -t second -l 'lipa42'
t send-keys -t second Enter
wait_for 'ваш пароль сохранен'
t send-keys -t second Enter
wait_for 'Выберите год'
t send-keys -t second Enter
for n in 1 2 3 4; do
    wait_for "ved$year$n.ntx"
    t send-keys -t second -l 'C'
    wait_gone "ved$year$n.ntx"
done
wait_for 'Города и районы области'
[ "$(stat -c %i "$dat/ved$year"[1-4].ntx)" != "$old_inodes" ] || fail "the index files were not made anew"
t send-keys -t second Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t second Enter
wait_for -x '^EXIT=0'
pane=test

# Operator 1 receives the sample from the browse kept open: its accepted line shows there.
receive_polyclinic_sample "$yymm"

# Each index file names every row of the table once, as the Perl reader sees them.
if perl -MXBase::Index -e 1 2>/dev/null; then
    rows=$(/usr/bin/python3 -c "import dbf, sys; t = dbf.Table(sys.argv[1], codepage='cp866'); t.open(); print(len(t))" "$dat/ved$year.dbf")
    for n in 1 2 3 4; do
        got=$(perl "$src/tests/platform/dbf/ntx_dump.pl" "$dat/ved$year$n.ntx" | awk -F'\t' '{ print $NF }' | sort -n | tr '\n' ' ')
        [ "$got" = "$(seq -s ' ' 1 "$rows") " ] || fail "ved$year$n.ntx names the rows $got of $rows"
    done
fi
to_mo_list
exit_from_mo_list
echo ok
