#!/usr/bin/env bash
# A form in a real terminal (form_prog in an 80 x 25 tmux pane): the operator types into a text, a number
# ("-", ".", "5" gives -0.50) and a date, ticks the check box, steps the drop-down list, jumps to the save
# button with Alt and its hot letter and presses it; the values come back. A second run ends with Esc, which
# presses the Esc button: cancelled, last key 27, nothing changed.
set -u
bin=${1:?usage: form_tmux.sh path/to/form_prog}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

sock="tarvel-form-$$"
home=$(mktemp -d)
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t test; }
fail() { echo "$1"; echo "----- screen -----"; screen; exit 1; }
wait_for() {
    for _ in $(seq 150); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "not seen: $1"
}
keys() { t send-keys -t test "$@"; sleep 0.2; }

export LANG=C.UTF-8 LC_ALL=C.UTF-8
t -f /dev/null new-session -d -s test -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$home TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='READY\$ ' bash --norc --noprofile -i"
t set-option -t test status off >/dev/null
wait_for 'READY$'

# ---- saved
t send-keys -t test "clear; TARVEL_HOME=$home $bin; echo EXIT=\$?" Enter
wait_for ' Записать '
wait_for 'Фамилия'
keys End
keys -l ' П.'
keys Down
keys -l -- '-.5'
keys Down
keys -l '01022024'
keys Down
keys Space
keys Down
keys Space
wait_for '[√] Оплачено'
wait_for 'Стационар'
wait_for '-0.50'
wait_for '01.02.2024'
wait_for 'Иванов П.'
keys M-p
keys Enter
wait_for 'EXIT=0'
s=$(screen)
for want in 'SAVED=1 CANCELLED=0' 'NAME=Иванов П.' 'SUM=     -0.50' 'DAY=01.02.2024' 'PAID=1 KIND=2'; do
    printf '%s\n' "$s" | grep -qF -- "$want" || fail "after saving, not seen: $want"
done

# ---- cancelled with Esc
t send-keys -t test "clear; TARVEL_HOME=$home $bin; echo EXIT=\$?" Enter
wait_for ' Записать '
keys Escape
wait_for 'EXIT=0'
s=$(screen)
for want in 'SAVED=0 CANCELLED=1 LASTKEY=27' 'NAME=Иванов              |' 'DAY=31.01.2024' 'SUM=      0.00' 'PAID=0 KIND=1'; do
    printf '%s\n' "$s" | grep -qF -- "$want" || fail "after Esc, not seen: $want"
done
echo ok
