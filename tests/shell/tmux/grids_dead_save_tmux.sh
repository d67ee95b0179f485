#!/usr/bin/env bash
# Two operators on one installation (the report fixture, 2011, МО 1). Operator 1 changes January to March of a
# month grid, the factors on the tariff (F2 in the МО list) or the polyclinic's month plans (F5, "Пол-ка.
# Мес.план-задания…"), and its Esc saves under strace, which kills it at one of its first writes (or lets it
# finish, when the save makes fewer). Operator 2, logged in all along, then opens the same grid: it shows the
# three months as operator 1 typed them, or all three as they were before, never some of each.
set -u
src=${1:?usage: grids_dead_save_tmux.sh source-folder build-folder}
bld=${2:?usage: grids_dead_save_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
. "$(dirname "$0")/together.sh"
need_strace

# grid and the write operator 1 is killed at.
cases=("kft 4" "kft 6" "kft 8" "kft 11" "plans 4" "plans 7" "plans 10" "plans 13")

# open_grid GRID: from the МО list, the grid on the screen.
open_grid() {
    if [ "$1" = kft ]; then
        k F2
        wait_for 'Коэффициенты на тариф'
    else
        plans_grid
        wait_for 'Месяц'
    fi
    wait_for 'Декабрь'
}
# months: the first value column of January, February and March as the grid shows them; months_are VALUES:
# whether they are the values (each followed by a blank).
months() {
    local m
    for m in Январь Февраль Март; do
        screen | grep -m1 "$m" | sed "s/.*$m//" | grep -o '[0-9][0-9.]*' | head -1
    done | tr '\n' ' '
}
months_are() { [ "$(months)" = "$1" ]; }
months_begin() { case "$(months)" in "$1"*) return 0 ;; esac; return 1; }
# save_ended: operator 1's program is gone (killed in its save), or it waits for a key again with neither the
# grid nor the save's box on the screen. (The grid closes before the save paints its box: between the two the
# screen alone looks as after the save.)
save_ended() {
    gone "$first" && return 0
    waits_for_key "$first" && hides 'Декабрь' && hides 'Идет сохранение'
}
# close_grid GRID: Esc from the grid (saving), back in the МО list.
close_grid() {
    k Escape
    wait_gone 'Декабрь' || fail "the grid stayed"
    leave_menu "$1"
}
# leave_menu GRID: after the grid's save, back in the МО list (from the parameter menu of the month plans).
leave_menu() {
    if [ "$1" = plans ]; then
        wait_for 'Пол-ка. Мес.план-задания'
        wait_gone 'Идет сохранение' || fail "the save did not end"
        k Escape
        wait_gone 'Пол-ка. Мес.план-задания' || fail "the parameter menu stayed"
    fi
    wait_for 'Городская поликлиника № 2'
}

two_operators "$src" "$bld"
declare -A was=([kft]="1.000 1.000 1.000 " [plans]="0 0 0 ")
i=0
for entry in "${cases[@]}"; do
    read -r grid at <<<"$entry"
    i=$((i + 1))
    if [ "$grid" = kft ]; then
        typed=("1.${i}1" "1.${i}2" "1.${i}3")
        now_of=("1.${i}10" "1.${i}20" "1.${i}30")
    else
        typed=("${i}01" "${i}02" "${i}03")
        now_of=("${i}01" "${i}02" "${i}03")
    fi
    now="${now_of[*]} "

    # Operator 1 types the three months and saves under the kill.
    pane=test
    open_grid "$grid"
    soon months_are "${was[$grid]}" || fail "$grid $at: operator 1's grid shows $(months), not ${was[$grid]}"
    # Each month typed once the one before shows its value: the bar is then on the month's row.
    k Right
    shown=
    for n in 0 1 2; do
        k -l "${typed[$n]}"
        k Enter
        shown+="${now_of[$n]} "
        soon months_begin "$shown" || fail "$grid $at: operator 1 typed ${typed[$n]}, the grid shows $(months)"
        [ "$n" = 2 ] || k Down
    done
    months_are "$now" || fail "$grid $at: operator 1 typed $now, the grid shows $(months)"
    fault_first "pwrite64:signal=KILL:when=$at"
    k Escape
    wait_until "$grid $at: operator 1's save ended" save_ended
    # With strace gone no kill can come: a program that lives now has saved.
    untrace
    killed=
    gone "$first" && killed=1
    if [ -n "$killed" ]; then
        first_killed
    else
        leave_menu "$grid"
    fi

    # Operator 2 opens the grid: all three months of the save, or none.
    pane=second
    open_grid "$grid"
    shown=$(months)
    [ "$shown" = "$now" ] || [ "$shown" = "${was[$grid]}" ] ||
        fail "$grid $at: operator 2's grid shows $shown: neither $now nor ${was[$grid]}"
    echo "$grid $at: ${killed:+killed, }operator 2 sees $shown"
    was[$grid]=$shown
    close_grid "$grid"
    [ -n "$killed" ] && restart_first
done
echo ok
