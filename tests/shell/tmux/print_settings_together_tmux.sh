#!/usr/bin/env bash
# Two operators on one installation (the report fixture, 2011, МО 1), each in an 80 x 25 tmux pane of their own,
# each with the period totals of МО 1 in the viewer, open its print settings (F3, "Настройки печати") at once.
# Operator 1 sets "Отступ слева" 5 and leaves the dialog; operator 2 then changes only the orientation and leaves:
# the margin stays 5 and operator 2's document is formatted with it (the margin's control string at its start).
# After the programs end python3-dbf reads the document's one format row with both changes, and the NTX reader
# finds every format row once under its number.
set -u
src=${1:?usage: print_settings_together_tmux.sh source-folder build-folder}
bld=${2:?usage: print_settings_together_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
. "$(dirname "$0")/together.sh"

# cursor_to TEXT: waits until the cursor stands on the line that shows TEXT (a pattern).
cursor_to() {
    local at
    at=$(row_of "$1")
    [ -n "$at" ] || fail "not seen: $1"
    wait_cursor $((at - 1))
}
# period_totals: from the МО list, F9 and the period totals of МО 1 for January to December in the viewer; each
# question on the way is answered with Esc once its box shows, the next look waiting for the screen to change.
period_totals() {
    k F9
    wait_for 'За период'
    k Enter 1 Enter 1 2 Enter
    wait_for 'С  1  По 12'
    k PageDown Enter
    question='►Да◄\|►Нет◄' answer_questions shows '3Настрой'
}
# leave_settings: Enter on the dialog's button "Выxод", and the viewer shown again.
leave_settings() {
    cursor_to 'Выxод'
    k Enter
    wait_gone 'Настройки печати' || fail "the print settings stayed"
    wait_for '3Настрой'
}

two_operators "$src" "$bld"
for p in test second; do
    pane=$p
    period_totals
    k F3
    wait_for 'Настройки печати'
    wait_for 'Отступ слева          0'
done

# Operator 1: the margin 5, out through the button.
pane=test
k Down Down Down
cursor_to 'Отступ слева'
k -l '5'
wait_for 'Отступ слева         5'
k Down Down Down Down
leave_settings

# Operator 2: the orientation only (Space steps it to landscape), out through the button.
pane=second
k Down Down
cursor_to 'Ориентация листа'
k Space
wait_for 'Альбомная'
k Down Down Down Down Down
leave_settings
# The document begins with the margin's control string (ESC "l" and the byte 5, shown as "←l♣").
wait_for '║←l♣'

# Both programs end: Esc leaves the viewer for the МО list, then the МО list, the district and the territories.
for p in second test; do
    pane=$p
    k Escape
    wait_for '7КоэфТер'
    k Escape
    wait_gone 'ГАУЗ "Городская клиническая больница № 1"' || fail "the МО list stayed"
    k Escape
    wait_gone 'Северный район г. Светлограда' || fail "the district list stayed"
    k Escape
    wait_for 'Подтвердите выход из программы'
    k Enter
    wait_for -x '^EXIT=0'
done

dat="$work/demo/DAT"
got=$(/usr/bin/python3 - "$dat" <<'PY'
import dbf, os, sys
path = next(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.upper() == 'FRM.DBF')
t = dbf.Table(path, codepage='cp866')
t.open(dbf.READ_ONLY)
for r in t:
    if not dbf.is_deleted(r) and (r.left or r.ornt_paper):
        print('FRM left %d orientation %d' % (r.left, r.ornt_paper))
PY
)
want="FRM left 5 orientation 1"
[ "$got" = "$want" ] || { echo "rows"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }

# Order 1 as the Perl reader sees it: every format row once, under its number.
if perl -MXBase::Index -e 1 2>/dev/null; then
    ntx=$(find "$dat" -maxdepth 1 -iname 'frm1.ntx' | head -1)
    [ -n "$ntx" ] || fail "no index file of the formats"
    /usr/bin/python3 - "$dat" "$ntx" "$src/tests/platform/dbf/ntx_dump.pl" <<'PY' || exit 1
import dbf, os, subprocess, sys
path = next(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.upper() == 'FRM.DBF')
t = dbf.Table(path, codepage='cp866')
t.open(dbf.READ_ONLY)
out = subprocess.run(['perl', sys.argv[3], sys.argv[2]], capture_output=True, check=True).stdout
entries = [l.rsplit(b'\t', 1) for l in out.splitlines()]
bad = []
if sorted(int(r) for _, r in entries) != list(range(1, len(t) + 1)):
    bad.append('the entries name the rows %s of %d' % (sorted(int(r) for _, r in entries), len(t)))
for k, r in entries:
    if k.decode('cp866') != '%4d' % t[int(r) - 1].npp:
        bad.append('row %s under %r' % (r.decode(), k))
print('\n'.join(bad))
sys.exit(1 if bad else 0)
PY
fi
echo ok
