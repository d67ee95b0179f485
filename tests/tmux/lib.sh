# Shared by the screen tests that run programs in tmux. Sourced after the script's own arguments are read:
#
#   . "$(dirname "$0")/../../tmux/lib.sh"
#   start_pane 80 25 "$work/home"     # a clean interactive bash (prompt "READY$") in a pane of that size
#   t send-keys -t test "..." Enter
#   wait_for 'text'; wait_for -x '^pattern'; fail "message"; cursor_at
#
# It ends the script with status 77 (skipped) when tmux is missing, gives it a tmux server of its own ($sock)
# and a work folder ($work), and removes both when the script ends. `wait_tries` (tenths of a second) and
# `capture` (options of capture-pane) may be set after sourcing.
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

sock="tarvel-$(basename "$0" .sh)-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
wait_tries=150
capture=(-p)
export LANG=C.UTF-8 LC_ALL=C.UTF-8

t() { tmux -L "$sock" "$@"; }
# The pane looked at: the session "test" unless `pane` names another (a second workstation, say).
screen() { t capture-pane "${capture[@]}" -t "${pane:-test}"; }
# The cursor's place in the pane as "row col" (from 0).
cursor_at() { t display-message -p -t "${pane:-test}" '#{cursor_y} #{cursor_x}'; }
fail() {
    echo "$1"
    echo "----- screen -----"
    screen
    exit 1
}
# Waits until the pane shows the text; with -x the text is a pattern (anchored with "^" to a line start).
wait_for() {
    local how=-qF
    if [ "$1" = -x ]; then how=-q; shift; fi
    for _ in $(seq "$wait_tries"); do
        screen | grep $how -- "$1" && return 0
        sleep 0.1
    done
    fail "not seen: $1"
}
# start_pane COLS ROWS HOME [SESSION]: the session "test" (or SESSION, which then becomes the pane looked at)
# with a bash that reads nothing of the user's.
start_pane() {
    local s=${4:-test}
    t -f /dev/null new-session -d -s "$s" -x "$1" -y "$2" "env -i ${LD_PRELOAD:+LD_PRELOAD=$LD_PRELOAD} PATH=/usr/bin:/bin HOME=$3 TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='READY\$ ' bash --norc --noprofile -i"
    t set-option -t "$s" status off >/dev/null
    pane=$s
    wait_for 'READY$'
}
# demo_navigator SRC BUILD [ROWS [YEAR]]: the demo started in the pane (its folder under $work, with the rows
# of the folder ROWS laid over the demo's when given), the demo operator's first login, and the navigator of
# YEAR (the current year when not given) on the screen.
demo_navigator() {
    local rows=${3:+TARVEL_ROWS=$3 }
    t send-keys -t test "clear; ${rows}TARVEL_BUILD=$2 TARVEL_DEMO=$work/demo $1/tools/run-demo; echo EXIT=\$?" Enter
    wait_for 'Выбор оператора'
    t send-keys -t test Enter
    wait_for 'Введите пароль'
    t send-keys -t test -l 'tajna7'
    t send-keys -t test Enter
    wait_for 'ваш пароль сохранен'
    t send-keys -t test Enter
    if [ -n "${4:-}" ]; then
        pick_year "$4"
    else
        wait_for 'Выберите год'
        t send-keys -t test Enter
        wait_for 'Города и районы области'
    fi
}
# pick_year YEAR: in the year menu, the year chosen and its navigator on the screen.
pick_year() {
    wait_for 'Выберите год'
    # The years are listed in order: Home, then down to the year's line.
    local at
    at=$(screen | grep -o ' [0-9]\{4\} год ' | grep -nF " $1 год " | cut -d: -f1)
    [ -n "$at" ] || fail "the year $1 is not offered"
    t send-keys -t test Home
    for _ in $(seq $((at - 1))); do t send-keys -t test Down; done
    t send-keys -t test Enter
    wait_for "Города и районы области - $1год"
}

# receive_n001 YYMM: in the file chooser over the demo's IMPORT, picks "n001YYMM.dbf"; the statement of each
# part of the file comes in the viewer first and Esc closes each; then the file is accepted.
receive_n001() {
    t send-keys -t test Down Down Down
    wait_for -x ".* n001$1.dbf *[0-9 ]* [0-9][0-9]\.[0-9][0-9]\.[0-9]\{4\}"
    t send-keys -t test Enter
    wait_for 'Расчетная ведомость по поликлинике'
    local shown
    for _ in 1 2 3 4; do
        wait_for -x 'Протокол приема данных\|Принять файл перс.учета ?'
        screen | grep -q 'Принять файл перс.учета ?' && break
        shown=$(screen | grep -o 'Протокол приема данных [^ ]*')
        t send-keys -t test Escape
        for _ in $(seq "$wait_tries"); do
            screen | grep -qF -- "$shown" || break
            sleep 0.1
        done
    done
    wait_for 'Принять файл перс.учета ?'
    t send-keys -t test Enter
}
