#!/usr/bin/env bash
# Two operators on one installation (the report fixture, 2011, МО 1 of the city's northern district), each in
# an 80 x 25 tmux pane of their own. The coefficient grids: while another process holds the lock of January's
# row, operator 1 changes January and March of the factors on the tariff (F2) and January and February of
# the territorial factors (F7); each grid, closed, names January as held, and writes the other month. The
# insurers' sums: operator 2's F2 leaves its new row's form open while operator 1 adds a row of the same key
# with 100 and saves it; that row stays, and operator 2's Esc deletes only its own empty row. After the
# programs end python3-dbf reads every saved value where it should be and no key twice.
set -u
src=${1:?usage: editors_together_tmux.sh source-folder build-folder}
bld=${2:?usage: editors_together_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
. "$(dirname "$0")/together.sh"

# The report fixture's rows, and January's coefficients of МО 1 (each its table's row 1).
rows="$work/rows"
cp -r "$src/tests/reports/fixture" "$rows"
printf 'YEAR;MONTH;NPPLPU;PLACE;PURPOSE;PARAM_EX;TYP_CARE;KOEFF\n2011;1;1;1;;;0;1.100\n' >"$rows/KFT.csv"
printf 'COD_TER;YEAR;MONTH;KOEFF;KOEFFS;KOEFFR;KOEFLOWS\n1;2011;1;1.100;1.000;1.000;F\n' >"$rows/KOEFF.csv"

two_operators "$src" "$bld"

# Another process holds January's rows of both coefficient tables by their lock bytes (row 1).
/usr/bin/python3 - "$work/demo/DAT" "$work/held" <<'PY' &
import fcntl, os, sys, time
held = []
for name in ('KFT.DBF', 'KOEFF.DBF'):
    path = next(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.upper() == name)
    f = open(path, 'r+b')
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1000000000 + 1)
    held.append(f)
open(sys.argv[2], 'w').close()
while os.path.exists(sys.argv[2]):
    time.sleep(0.1)
PY
holder=$!
# (The holder makes the file once it holds both locks.)
soon test -e "$work/held" || fail "the lock holder did not start"

# Operator 1, factors on the tariff: January and March of the first column, then Esc saves the grid.
pane=test
k F2
wait_for 'Коэффициенты на тариф'
press Right
k -l '1.5'
press Enter Down Down
k -l '1.9'
press Enter
k Escape
wait_for 'Данные захвачены другим пользователем !'
screen | grep -q 'Январь' || fail "the held month not named"
screen | grep -q 'Март' && fail "March named as held"
k Enter
wait_gone 'Данные захвачены'
wait_for 'Городская поликлиника № 2'

# Territorial factors: January and February of the polyclinic column.
k F7
wait_for 'Коэффициенты терр.(ЛПУ)'
press Right
k -l '1.5'
press Enter Down
k -l '1.9'
press Enter
k Escape
wait_for 'Данные захвачены другим пользователем !'
screen | grep -q 'Январь' || fail "the held month not named"
screen | grep -q 'Февраль' && fail "February named as held"
k Enter
wait_gone 'Данные захвачены'
wait_for 'Городская поликлиника № 2'
rm -f "$work/held"
wait "$holder"

# Insurers' sums: operator 2 adds a row and keeps its form open.
pane=second
sums_browse
k F2
wait_for 'Суммы на снятие'
# Operator 1 adds a row of the same key, 100 in the third amount down, and saves it.
pane=test
sums_browse
k F2
wait_for 'Суммы на снятие'
press Down Down Down
k -l '100'
k Enter F10
wait_gone 'Суммы на снятие'
settle
shows 'является дублем' && fail "the row saved beside a form still open was taken for a twin"
wait_for -x '.* 100\.00'
# Operator 2 leaves its form: its empty row goes, and it sees operator 1's row.
pane=second
k Escape
wait_gone 'Суммы на снятие'
wait_for -x '.* 100\.00'

# Both programs end.
for p in second test; do
    pane=$p
    k Escape
    wait_for 'Пол-ка. Мес.суммы по СМО и филиалу'
    k Escape Escape Escape Escape
    wait_for 'Подтвердите выход из программы'
    k Enter
    wait_for -x '^EXIT=0'
done

got=$(/usr/bin/python3 - "$work/demo/DAT" <<'PY'
import dbf, os, sys
def table(name):
    path = next(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.upper() == name)
    t = dbf.Table(path, codepage='cp866')
    t.open(dbf.READ_ONLY)
    return t
for r in table('KFT.DBF'):
    if not dbf.is_deleted(r) and r.year == 2011:
        print('KFT', r.month, r.npplpu, r.place, '%.3f' % r.koeff, r.nppoper or 0)
for r in table('KOEFF.DBF'):
    if not dbf.is_deleted(r) and r.year == 2011:
        print('KOEFF', r.month, r.cod_ter, '%.3f %.3f' % (r.koeff, r.koeffs), r.nppoper or 0)
for r in table('SUMSMO.DBF'):
    if not dbf.is_deleted(r) and r.year == 2011:
        amounts = sum(float(r[f] or 0) for f in ('avans', 'dolgprev', 'mee', 'nopurp', 'fss', 'nolicen'))
        print('SUMSMO', r.npplpu, r.stac, r.pop, r.smofin, r.smo, '%.2f' % amounts, r.nppoper)
PY
)
want="KFT 1 1 1 1.100 0
KFT 3 1 1 1.900 1
KOEFF 1 1 1.100 1.000 0
KOEFF 2 1 1.900 1.000 1
SUMSMO 1 0 2 3 3 100.00 1"
[ "$got" = "$want" ] || { echo "rows"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }
echo ok
