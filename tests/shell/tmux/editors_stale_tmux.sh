#!/usr/bin/env bash
# Two operators on one installation (the report fixture, 2011, МО 1), each in an 80 x 25 tmux pane of their own,
# each change saved onto the row as it stands now:
# - Insurers' sums, the month the browse offers: operator 2 deletes (F3) the row on which operator 1's browse
#   stands; operator 1's F4 on it, then his cell typed on the next row operator 2 deletes as well, write nothing
#   into a deleted row and tell him. (His browse repaints every two seconds and would show the table as it stands:
#   his program is held still while operator 2 deletes, and his keys are what it takes first.)
# - Operator 1 types in the withdrawal cell of a row (holding it) while operator 2 adds the same key by F2 with
#   200 and saves it: operator 2 is told the row is being edited and no second row stands; operator 1 ends with 50.
# - Month plans: operator 2's grid is open when operator 1 sets March's visits 300 -> 0 and saves (the month's row
#   goes); operator 2 then sets March's dental visits 0 -> 7 and saves: March holds 0 / 7, not 300 / 7.
# After the programs end python3-dbf reads the live rows.
set -u
src=${1:?usage: editors_stale_tmux.sh source-folder build-folder}
bld=${2:?usage: editors_stale_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
. "$(dirname "$0")/together.sh"

# The report fixture's rows; two sums rows of МО 1 in every month of 2011 (insurer 3 with 100, 53 with 70) and
# March's plan of МО 1 (300 visits).
rows="$work/rows"
cp -r "$src/tests/reports/fixture" "$rows"
for m in $(seq 12); do
    printf '2011;%d;1;0;0;2;3;3;0;0;0;0;0;100.00;0;0;0;0;0;0;0;0\n' "$m" >>"$rows/SUMSMO.csv"
    printf '2011;%d;1;0;0;2;53;53;0;0;0;0;0;70.00;0;0;0;0;0;0;0;0\n' "$m" >>"$rows/SUMSMO.csv"
done
printf '2011;1;3;300;0;0;0;0;0;0;0;0;0;0;0;0\n' >>"$rows/PLANM.csv"

# close_plans: Esc from the grid (saving) and from the parameter menu.
close_plans() {
    k Escape
    wait_for 'Пол-ка. Мес.план-задания'
    k Escape
    wait_gone 'Пол-ка. Мес.план-задания' || fail "the parameter menu stayed"
    wait_for 'Городская поликлиника № 2'
}

two_operators "$src" "$bld"

# met_deleted ROW KEYS...: operator 2 deletes (F3) the row on which both browses stand (the one that shows ROW),
# and operator 1's KEYS act on it: he meets the deleted row and is told (the box closed again). His program is
# held still from before the delete until his keys wait in its terminal: without a key his browse is repainted
# every two seconds, and a repaint that came between would show the table as it stands already.
met_deleted() {
    local row=$1
    shift
    pane=test
    settle
    hold_still "$(program_in test)"
    pane=second
    k F3
    wait_gone "$row" || fail "operator 2's deleted row stayed"
    settle
    pane=test
    k "$@"
    soon keys_wait || fail "operator 1's keys did not reach his terminal"
    let_go
    wait_for 'Запись удалена другим пользователем !'
    shows 'Суммы на снятие' && fail "a form opened"
    k Enter
    wait_gone 'Запись удалена' || fail "the box stayed"
}
keys_wait() { [ "$(unread "$(t display-message -p -t test '#{pane_tty}')")" -gt 0 ] 2>/dev/null; }

# 1. Both in the sums browse; operator 2 deletes the first row (insurer 3) and operator 1 opens its form (F4);
# then operator 2 deletes the row left (insurer 53) while operator 1 types in its withdrawal cell.
for p in test second; do
    pane=$p
    sums_browse
    wait_for -x '.* 100\.00'
done
met_deleted ' 100.00' F4
wait_gone ' 100.00' || fail "operator 1's browse still shows the deleted row"
press Right Right
met_deleted ' 70.00' 1
wait_gone ' 70.00' || fail "operator 1's browse still shows the second deleted row"

# 2. Operator 1 adds the insurer 3 row again (100) and types in its withdrawal cell, holding it.
k F2
wait_for 'Суммы на снятие'
press Down Down Down
k -l '100'
k Enter F10
wait_gone 'Суммы на снятие' || fail "operator 1's form stayed"
wait_for -x '.* 100\.00'
press Home
press Right Right
press -l '5'
# Operator 2 adds the same key with 200 and saves: refused.
pane=second
k F2
wait_for 'Суммы на снятие'
press Down Down Down
k -l '200'
k Enter F10
wait_for 'Кто-то редактирует эту запись'
k Enter
wait_gone 'Кто-то редактирует' || fail "the box stayed"
screen | grep -q ' 200\.00' && fail "operator 2's refused row shows"
# Operator 1 ends his cell with 50.
pane=test
k -l '0'
k Enter
wait_for -x '.* 50\.00'
screen | grep -q 'является дублем' && fail "operator 1's cell taken for a twin"
for p in test second; do
    pane=$p
    k Escape
    wait_for 'Пол-ка. Мес.суммы по СМО и филиалу'
    k Escape
    wait_gone 'Пол-ка. Мес.суммы по СМО и филиалу' || fail "the parameter menu stayed"
    wait_for 'Городская поликлиника № 2'
done

# 3. Operator 2's month plans open; operator 1 empties March and saves.
pane=second
plans_grid
pane=test
plans_grid
press Right Down Down
k -l '0'
press Enter
close_plans
# Operator 2 sets March's dental visits (the fourth value column) and saves.
pane=second
press Right Right Right Right Down Down
k -l '7'
press Enter
shows 'Данные' && fail "operator 2 was told something"
close_plans

# Both programs end.
for p in second test; do
    pane=$p
    k Escape Escape Escape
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
live, gone = {}, []
for r in table('SUMSMO.DBF'):
    if r.year == 2011 and r.npplpu == 1:
        row = '%d/%d/%d %.2f' % (r.smofin, r.pop, r.smo, float(r.mee or 0))
        if dbf.is_deleted(r):
            gone.append(row)
        else:
            live.setdefault(r.month, []).append(row)
# The rows deleted under operator 1's browse keep what they held; operator 2's refused row held nothing.
print('DELETED', ' '.join(sorted(gone)))
# The month the browses showed: the one whose rows changed.
for m, rs in sorted(live.items()):
    if rs != ['3/2/3 100.00', '53/2/53 70.00']:
        print('SUMSMO', ' '.join(sorted(rs)))
for r in table('PLANM.DBF'):
    if not dbf.is_deleted(r) and r.year == 2011 and r.npplpu == 1:
        print('PLANM', r.month, r.vispol, r.visuet)
PY
)
want="DELETED 3/2/3 0.00 3/2/3 100.00 53/2/53 70.00
SUMSMO 3/2/3 50.00
PLANM 3 0 7"
[ "$got" = "$want" ] || { echo "rows"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }
echo ok
