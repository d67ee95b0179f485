#!/usr/bin/env bash
# The framework's help and calculator in a terminal: from the navigator of the demo, F1 opens the help window
# "Помощь" with its status line and Esc closes it; F11 opens the calculator, which adds 5 and 3, and Esc
# closes it; at the end of the run the calculator's state file is in the program folder.
set -u
src=${1:?usage: help_calc_tmux.sh source-folder build-folder}
bld=${2:?usage: help_calc_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

start_demo "$src" "$bld"

t send-keys -t test F1
wait_for 'Помощь'
wait_for 'Индекс'
wait_for 'Пpедыд.'
t send-keys -t test Escape
wait_gone 'Пpедыд.' || fail "the help did not close"
wait_for 'Города и районы области'

t send-keys -t test F11
wait_for 'Калькулятоp'
wait_for 'Копейки'
t send-keys -t test -l '5+3='
wait_for '8.00'
t send-keys -t test Escape
wait_gone 'Калькулятоp' || fail "the calculator did not close"

t send-keys -t test Escape
confirm_exit
[ "$(stat -c %s "$work/demo/lumbo.set" 2>/dev/null)" = 600 ] || fail "no calculator state file of 600 bytes"
# A visit of the help writes no help file.
[ -e "$work/demo/lumbo.hlp" ] && fail "a view wrote the help file"
echo ok
