#!/usr/bin/env bash
# Starts tarvel in an 80 x 25 tmux pane, finds the desktop and the status line, presses F10 and finds the
# shell prompt back with the terminal in its normal mode (icanon, echo). The program folder is empty, so the
# start-up ends the program after its message, with status 1.
set -u
bin=${1:?usage: desktop_tmux.sh path/to/tarvel}
. "$(dirname "$0")/../../tmux/lib.sh"
home=$work
start_pane 80 25 "$home"

t send-keys -t test "TARVEL_HOME=$home $bin; echo EXIT=\$?" Enter
wait_for '0Выход'

s=$(screen)
last=$(printf '%s\n' "$s" | sed -n 25p)
case "$last" in
    1Помощь*0Выход*) ;;
    *) echo "status line: $last"; exit 1 ;;
esac
first=$(printf '%s\n' "$s" | sed -n 1p)
case "$first" in
    ▒▒▒▒▒▒▒▒*) ;;
    *) echo "desktop row: $first"; exit 1 ;;
esac

t send-keys -t test F10
wait_for -x '^EXIT=1'
t send-keys -t test "echo \"MODES: \$(stty -a | tr ';' '\\n' | grep -wo -e -icanon -e icanon -e -echo -e echo | sort -u | tr '\\n' ' ')\"" Enter
wait_for -x '^MODES: '
modes=$(screen | grep '^MODES: ' | tail -1)
case " $modes " in
    *" icanon "*) ;;
    *) echo "terminal not canonical: $modes"; exit 1 ;;
esac
case " $modes " in
    *" echo "*) ;;
    *) echo "terminal without echo: $modes"; exit 1 ;;
esac
case " $modes " in
    *" -icanon "*|*" -echo "*) echo "terminal left raw: $modes"; exit 1 ;;
esac
echo "ok: $modes"
