#!/usr/bin/env bash
# Two operators on one installation (the report fixture, 2011, МО 1), each with November of the allowed
# paraclinic tariffs ("Пар-ка. Разрешенные коды…") open: operator 1 switches on 5001, 5030 and 5002, operator 2
# switches on 5001. Operator 1's Esc saves under strace, which kills it at one of its writes (the save makes 26:
# for each tariff a placeholder row, its row logs, the row and the index) or stalls it there, alive; then
# operator 2's Esc saves. Operator 2's 5001 is never lost without a word: either it is saved, or operator 2 is
# told "Данные захвачены другим пользователем !" (always so while operator 1's save still lives, its rows held).
# After each case a fresh start of operator 1 (which puts back what a dead save left) opens the grid, and
# python3-dbf reads LICENZ: 5001 covers November once (at most once when operator 2 was told), 5030 and 5002
# together or neither, and no live row twice. Operator 1 then switches the flags off for the next case.
set -u
src=${1:?usage: tariffs_dead_save_tmux.sh source-folder build-folder}
bld=${2:?usage: tariffs_dead_save_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
. "$(dirname "$0")/together.sh"
need_strace

# The faults, operator 1's save being the traced program's only writes: a kill at the 8th write (5001 written,
# its row log not yet closed), the 13th (5002's row), the 20th (5030's row log) and the 26th (the last, 5030's
# log closed, the group not ended); each then what operator 2 may see. A stall at the group's end (every row
# written, the appends let go, the group's log not yet removed): operator 2 meets operator 1's 5001 held, and
# is told.
faults=(
    "pwrite64:signal=KILL:when=8 any"
    "pwrite64:signal=KILL:when=13 any"
    "pwrite64:signal=KILL:when=20 any"
    "pwrite64:signal=KILL:when=26 any"
    "unlink:delay_enter=10000000:when=1 told"
)

# open_tariffs: in the МО list, F5, the paraclinic item, November: the grid of МО 1's three paraclinic tariffs.
open_tariffs() {
    k F5
    wait_for 'Пар-ка. Разрешенные коды'
    cursor_down_to 'Пар-ка. Разрешенные коды' 14 || fail "the paraclinic item not reached"
    k Enter
    wait_for 'Декабрь'
    k Home
    for _ in $(seq 10); do k Down; done
    k Enter
    wait_for 'Ноябрь,2011,'
    wait_for -x '.*│5002│'
}
# flag CODE: the pattern of CODE's row with its flag on.
flag() { echo ".*│$1│  √   │"; }
# close_to_list: Esc from the grid (saving) and from the parameter menu, back in the МО list; leave_menu: the
# grid's save ended, Esc from the parameter menu.
close_to_list() {
    k Escape
    leave_menu
}
leave_menu() {
    wait_for 'Пар-ка. Разрешенные коды'
    wait_gone 'Идет сохранение' || fail "the save did not end"
    k Escape
    wait_gone 'Пар-ка. Разрешенные коды' || fail "the parameter menu stayed"
    wait_for 'Городская поликлиника № 2'
}

# await_save: the pane's grid closed with Esc, until its save ends: $told is 1 when it said "Данные захвачены
# другим пользователем !" (answered), empty when it ended with nothing said; a question about the held appends
# on the way is answered with Esc. $stalled is 1 when operator 1's save was still going as it ended.
await_save() {
    told= stalled=
    while true; do
        soon save_turn || fail "the save did not end"
        case $turn in
            told)
                told=1
                k Enter
                wait_gone 'Данные захвачены'
                return 0
                ;;
            asked)
                k Escape
                wait_gone 'блокирован другим пользователем'
                ;;
            *)
                pane=test shows 'Идет сохранение данных' && stalled=1
                return 0
                ;;
        esac
    done
}
# save_turn: whether the save told of held data, asked about a held append or ended ($turn says which). It ended
# when the program waits for a key again with the menu alone on the screen (a save that waits for a lock paints
# over its box now and then, and the grid closes before the save paints its box: meanwhile it is at work).
save_turn() {
    if shows 'Данные захвачены другим пользователем !'; then
        turn=told
    elif shows 'блокирован другим пользователем'; then
        turn=asked
    elif shows 'Пар-ка. Разрешенные коды' && hides -x 'Ноябрь,2011,\|Идет сохранение' && keys_taken; then
        turn=ended
    else
        return 1
    fi
}
# stalled_first: operator 1's program stands stopped by its tracer in the save, its box on the screen.
stalled_first() {
    [ "$(sed 's/.*) //' "/proc/$first/stat" 2>/dev/null | cut -d' ' -f1)" = t ] && pane=test shows 'Идет сохранение данных'
}

cat >"$work/licenz.py" <<'PY'
import dbf, os, sys
from datetime import date
d = sys.argv[1]
t = dbf.Table(next(os.path.join(d, f) for f in os.listdir(d) if f.upper() == 'LICENZ.DBF'), codepage='cp866')
t.open(dbf.READ_ONLY)
keys, cover = [], {5001: 0, 5030: 0, 5002: 0}
for r in t:
    if dbf.is_deleted(r):
        continue
    keys.append((r.npplpu, r.nppdoctor, r.purpose, r.dtbegin))
    if r.npplpu == 1 and r.nppdoctor in cover and r.dtbegin and r.dtbegin <= date(2011, 11, 1) \
            and (r.dtend is None or r.dtend >= date(2011, 11, 30)):
        cover[r.nppdoctor] += 1
print(cover[5001], cover[5030], cover[5002], len(keys) - len(set(keys)))
PY

two_operators "$src" "$bld"
for entry in "${faults[@]}"; do
    read -r fault want <<<"$entry"
    # Both operators open November; operator 1 switches on the three tariffs, operator 2 5001.
    pane=test
    open_tariffs
    for c in 5001 5030 5002; do screen | grep -q -- "$(flag $c)" && fail "$fault: $c on before the case"; done
    pane=second
    open_tariffs
    # (Each switch once the one before shows: the rows are 5001, 5030, 5002.)
    pane=test
    k Right Right Right Enter
    wait_for -x "$(flag 5001)"
    k Down Enter
    wait_for -x "$(flag 5030)"
    k Down Enter
    wait_for -x "$(flag 5002)"
    pane=second
    k Right Right Right Enter
    wait_for -x "$(flag 5001)"

    # Operator 1 saves under the fault: killed, or stalled in its save (which shows for longer than it takes).
    fault_first "$fault"
    pane=test
    k Escape
    case $fault in
        *KILL*) first_killed ;;
        *)
            soon stalled_first || fail "$fault: operator 1 not stalled in its save"
            ;;
    esac

    # Operator 2 saves: told that the data are held (a question about the held appends on the way answered
    # with Esc), or the save ends with nothing said.
    pane=second
    k Escape
    await_save
    told2=$told
    leave_menu
    case $fault in
        *KILL*) told1= ; restart_first ;;
        *)
            [ -n "$told2" ] && [ -z "$stalled" ] ||
                fail "$fault: operator 2 saved beside operator 1's living save and was told nothing"
            # Operator 1's save goes on; it may meet operator 2's refused change and say so.
            pane=test
            await_save
            told1=$told
            leave_menu
            untrace
            ;;
    esac

    # A fresh look: operator 1's grid, and LICENZ as python3-dbf reads it then.
    pane=test
    open_tariffs
    read -r c5001 c5030 c5002 twice < <(/usr/bin/python3 "$work/licenz.py" "$work/demo/DAT")
    [ "$twice" = 0 ] || fail "$fault: $twice live rows of LICENZ repeat another's key"
    [ "$c5001" = 1 ] || [ -n "$told2" ] && [ "$c5001" -le 1 ] ||
        fail "$fault: 5001 covers November $c5001 times (operator 2 told: ${told2:-no})"
    # Operator 1's save is all or none; a living one that was told of a held change may lack 5030 (its last).
    case $fault in
        *KILL*) [ "$c5030" = "$c5002" ] && [ "$c5030" -le 1 ] ;;
        *) [ "$c5002" = 1 ] && { [ "$c5030" = 1 ] || { [ -n "$told1" ] && [ "$c5030" = 0 ]; }; } ;;
    esac || fail "$fault: operator 1's save: 5030 covers November $c5030 times, 5002 $c5002 times (told: ${told1:-no})"
    # The grid shows what the table holds; operator 1 switches off what is on.
    for c in 5001 5030 5002; do
        has=$(eval echo "\$c$c")
        got=0
        screen | grep -q -- "$(flag $c)" && got=1
        [ "$got" = "$has" ] || fail "$fault: the grid shows $c as $got, the table $has"
    done
    k Right Right Right
    for c in 5001 5030 5002; do
        [ "$(eval echo "\$c$c")" = 1 ] && k Enter
        wait_for -x ".*│$c│      │"
        k Down
    done
    close_to_list
    echo "$fault: ${told1:+operator 1 told, }${told2:+operator 2 told, }5001 $c5001, 5030 $c5030, 5002 $c5002"
done
echo ok
