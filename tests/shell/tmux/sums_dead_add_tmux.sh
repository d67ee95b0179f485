#!/usr/bin/env bash
# Two operators on one installation (the report fixture, 2011, МО 1), each in an 80 x 25 tmux pane of their own,
# in the insurers' sums of the month the browse offers, where insurer 3 holds ВККМП 100. Operator 1 presses F2
# and is killed (SIGKILL) inside the new row's form. Operator 2 edits the row holding 100 (F4, 150, F10): he is
# told nothing and the row stays with 150. Neither operator 2's browse opened again nor operator 1's after his
# restart shows a row of 0.00. After the programs end python3-dbf reads one live row of the key, with 150 (the
# killed add's row deleted), and the NTX reader finds every row of the table once in the key order, the live row
# under its key.
set -u
src=${1:?usage: sums_dead_add_tmux.sh source-folder build-folder}
bld=${2:?usage: sums_dead_add_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
. "$(dirname "$0")/together.sh"

# The report fixture's rows and a sums row of МО 1 in every month of 2011: insurer 3 with 100.
rows="$work/rows"
cp -r "$src/tests/reports/fixture" "$rows"
for m in $(seq 12); do
    printf '2011;%d;1;0;0;2;3;3;0;0;0;0;0;100.00;0;0;0;0;0;0;0;0\n' "$m" >>"$rows/SUMSMO.csv"
done

# sums_rows: the rows the sums browse shows (each names its population "р+н").
sums_rows() { screen | grep -c 'р+н'; }
# leave_sums: Esc from the sums browse and from the parameter menu, back in the МО list.
leave_sums() {
    k Escape
    wait_for 'Пол-ка. Мес.суммы по СМО и филиалу'
    k Escape
    wait_gone 'Пол-ка. Мес.суммы по СМО и филиалу' || fail "the parameter menu stayed"
    wait_for 'Городская поликлиника № 2'
}

two_operators "$src" "$bld"
for p in test second; do
    pane=$p
    sums_browse
    wait_for -x '.* 100\.00'
done

# Operator 1: F2, and killed inside the new row's form.
pane=test
k F2
wait_for 'Суммы на снятие'
first=$(pgrep -P "$(t display-message -p -t test '#{pane_pid}')" -x tarvel)
[ -n "$first" ] || fail "no program in operator 1's pane"
kill -9 "$first"
wait_for -x '^EXIT=137'

# Operator 2: F4 on the row holding 100 (the browse's first row), the withdrawal 150, F10. (Were the killed add's
# row live, F4 on it would end in the duplicate's message as well.)
pane=second
k Home F4
wait_for 'Суммы на снятие'
k Down Down
wait_cursor "$(( $(row_of 'ВККМП  *100\.00') - 1 ))"
k -l '150'
k Enter F10
wait_gone 'Суммы на снятие' || fail "the form stayed"
wait_for -x '.* 150\.00\|.*является дублем'
screen | grep -q 'является дублем' && fail "the row with the amounts was taken for the killed add's twin"
leave_sums
sums_browse
wait_for -x '.* 150\.00'
[ "$(sums_rows)" = 1 ] || fail "operator 2's browse shows $(sums_rows) rows"
leave_sums

# Operator 1 starts again: one row, 150.
restart_first
sums_browse
wait_for -x '.* 150\.00'
[ "$(sums_rows)" = 1 ] || fail "operator 1's browse shows $(sums_rows) rows after his restart"
leave_sums

# Both programs end.
for p in second test; do
    pane=$p
    k Escape Escape Escape
    wait_for 'Подтвердите выход из программы'
    k Enter
    wait_for -x '^EXIT=0'
done

dat="$work/demo/DAT"
got=$(/usr/bin/python3 - "$dat" <<'PY'
import dbf, os, sys
path = next(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.upper() == 'SUMSMO.DBF')
t = dbf.Table(path, codepage='cp866')
t.open(dbf.READ_ONLY)
live, gone = {}, []
for r in t:
    if r.year == 2011 and r.npplpu == 1:
        row = '%d/%d/%d %.2f' % (r.smofin, r.pop, r.smo, float(r.mee or 0))
        if dbf.is_deleted(r):
            gone.append(row)
        else:
            live.setdefault(r.month, []).append(row)
print('DELETED', ' '.join(sorted(gone)))
for m, rs in sorted(live.items()):
    if rs != ['3/2/3 100.00']:
        print('LIVE', ' '.join(sorted(rs)))
PY
)
want="DELETED 3/2/3 0.00
LIVE 3/2/3 150.00"
[ "$got" = "$want" ] || { echo "rows"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }

# Order 1 as the Perl reader sees it: every row once, in the key order, the row with 150 under its own key.
if perl -MXBase::Index -e 1 2>/dev/null; then
    ntx=$(find "$dat" -maxdepth 1 -iname 'sumsmo1.ntx' | head -1)
    [ -n "$ntx" ] || fail "no index file of order 1"
    /usr/bin/python3 - "$dat" "$ntx" "$src/tests/platform/dbf/ntx_dump.pl" <<'PY' || exit 1
import dbf, os, subprocess, sys
path = next(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.upper() == 'SUMSMO.DBF')
t = dbf.Table(path, codepage='cp866')
t.open(dbf.READ_ONLY)
out = subprocess.run(['perl', sys.argv[3], sys.argv[2]], capture_output=True, check=True).stdout
entries = [l.rsplit(b'\t', 1) for l in out.splitlines()]
recs = sorted(int(r) for _, r in entries)
keys = [k for k, _ in entries]
def key(r):
    return '%4d%4d%2d%1d%1d%1d%2d%2d' % (r.year, r.npplpu, r.month, r.stac, r.typ_stac, r.pop, r.smofin, r.smo)
bad = []
if recs != list(range(1, len(t) + 1)):
    bad.append('the entries name the rows %s of %d' % (recs, len(t)))
if keys != sorted(keys):
    bad.append('the entries are out of key order')
for k, r in entries:
    row = t[int(r) - 1]
    if k.decode('cp866') != key(row):
        bad.append('row %s under %r' % (r.decode(), k))
print('\n'.join(bad))
sys.exit(1 if bad else 0)
PY
fi
echo ok
