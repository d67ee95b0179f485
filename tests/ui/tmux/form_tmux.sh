#!/usr/bin/env bash
# A form in a real terminal (form_prog in an 80 x 25 tmux pane): the operator types into a text, a number
# ("-", ".", "5" gives -0.50) and a date, ticks the check box, steps the drop-down list, jumps to the save
# button with Alt and its hot letter and presses it; the values come back. A second run ends with Esc, which
# presses the Esc button: cancelled, last key 27, nothing changed.
set -u
bin=${1:?usage: form_tmux.sh path/to/form_prog}
. "$(dirname "$0")/../../tmux/lib.sh"
home=$work
# keys KEYS...: sent, and taken by the form before the next ones go.
keys() { press "$@"; }
start_pane 80 25 "$home"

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
t send-keys -t test Enter
wait_for 'EXIT=0'
s=$(screen)
for want in 'SAVED=1 CANCELLED=0' 'NAME=Иванов П.' 'SUM=     -0.50' 'DAY=01.02.2024' 'PAID=1 KIND=2'; do
    printf '%s\n' "$s" | grep -qF -- "$want" || fail "after saving, not seen: $want"
done

# ---- cancelled with Esc
t send-keys -t test "clear; TARVEL_HOME=$home $bin; echo EXIT=\$?" Enter
wait_for ' Записать '
t send-keys -t test Escape
wait_for 'EXIT=0'
s=$(screen)
for want in 'SAVED=0 CANCELLED=1 LASTKEY=27' 'NAME=Иванов              |' 'DAY=31.01.2024' 'SUM=      0.00' 'PAID=0 KIND=1'; do
    printf '%s\n' "$s" | grep -qF -- "$want" || fail "after Esc, not seen: $want"
done
echo ok
