#!/usr/bin/env bash
# tarvel in a tmux pane that changes its size: started in a pane smaller than 80 x 25 it says so instead of
# showing a cut desktop; the desktop appears once the pane is large enough, the message comes back when it
# shrinks again, and a larger pane shows the whole desktop again; F10 still ends the program (the program
# folder is empty, so the start-up ends it after its message, with status 1).
set -u
bin=${1:?usage: resize_tmux.sh path/to/tarvel}
. "$(dirname "$0")/../../tmux/lib.sh"
home=$work
# The whole desktop: its fill from the first row and the status line on row 25.
desktop() {
    wait_for '0Выход'
    local s
    s=$(screen)
    case "$(printf '%s\n' "$s" | sed -n 1p)" in ▒▒▒▒▒▒▒▒*) ;; *) fail "desktop row missing" ;; esac
    case "$(printf '%s\n' "$s" | sed -n 25p)" in 1Помощь*0Выход*) ;; *) fail "status line not on row 25" ;; esac
    if printf '%s\n' "$s" | grep -q 'Окно терминала'; then fail "the message stayed"; fi
}

start_pane 70 20 "$home"

t send-keys -t test "clear; TARVEL_HOME=$home $bin; echo EXIT=\$?" Enter
wait_for 'Окно терминала 70x20'
wait_for 'меньше нужного 80x25.'
if screen | grep -q '▒'; then fail "a cut desktop is shown"; fi

t resize-window -t test -x 80 -y 25
desktop
t resize-window -t test -x 60 -y 20
wait_for 'Окно терминала 60x20'
if screen | grep -q '▒'; then fail "a cut desktop is shown"; fi
t resize-window -t test -x 100 -y 30
desktop

t send-keys -t test F10
wait_for -x '^EXIT=1'
echo ok
