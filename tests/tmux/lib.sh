# Shared by the screen tests that run programs in tmux. Sourced after the script's own arguments are read:
#
#   . "$(dirname "$0")/../../tmux/lib.sh"
#   start_pane 80 25 "$work/home"     # a clean interactive bash (prompt "READY$") in a pane of that size
#   t send-keys -t test "..." Enter
#   wait_for 'text'; wait_for -x '^pattern'; fail "message"; cursor_at
#
# or, over the demo installation, the steps an operator takes (below): start_demo "$src" "$bld" (past the login
# into the navigator), open_mo_browse, receive_polyclinic_sample, to_mo_list, exit_from_mo_list, confirm_exit.
#
# It ends the script with status 77 (skipped) when tmux is missing, gives it a tmux server of its own ($sock)
# and a work folder ($work), and removes both when the script ends. `capture` (options of capture-pane) may be
# set after sourcing.
#
# Every wait looks again and again, within one budget of wall-clock time fit for a loaded machine
# (`wait_seconds`; a script's `wait_tries`, in tenths of a second, raises it), for what the next key needs: a
# text on the screen (wait_for, wait_gone), the cursor on a line (cursor_down_to), any state a command tells
# (wait_until, soon), a program back at its wait for a key (waits_for_key), every key sent taken and done
# (settle, press; escape for an Esc). Never a fixed pause: a key sent before its screen is there may find
# another one, and an Esc followed at once by a character or a key's sequence is read as Alt with it. A pause
# stays only where a test means time itself, and says so.
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

sock="tarvel-$(basename "$0" .sh)-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
wait_seconds=60
machine=$(uname -m)
wait_tries=0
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
# soon COMMAND...: runs the command every tenth of a second until it succeeds; false when the budget of a
# wait passes first.
soon() {
    local budget=$((wait_tries / 10 > wait_seconds ? wait_tries / 10 : wait_seconds))
    local end=$((SECONDS + budget))
    until "$@"; do
        [ "$SECONDS" -le "$end" ] || return 1
        sleep 0.1
    done
}
# wait_until WHAT COMMAND...: as soon, but the script fails ("not reached: WHAT") when the budget passes.
wait_until() {
    local what=$1
    shift
    soon "$@" || fail "not reached: $what"
}
# shows [-x] TEXT: whether the pane shows the text (with -x a pattern); hides: whether it does not.
shows() {
    local how=-qF
    if [ "$1" = -x ]; then how=-q; shift; fi
    screen | grep $how -- "$1"
}
hides() { ! shows "$@"; }
# Waits until the pane shows the text; with -x the text is a pattern (anchored with "^" to a line start).
wait_for() {
    local x=
    if [ "$1" = -x ]; then x=-x; shift; fi
    soon shows $x "$1" || fail "not seen: $1"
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
    demo_login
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
# demo_login: the program's login on the screen: the demo operator chosen and its password typed.
demo_login() {
    wait_for 'Выбор оператора'
    t send-keys -t test Enter
    wait_for 'Введите пароль'
    t send-keys -t test -l 'tajna7'
    t send-keys -t test Enter
}
# login_again: a start after the first, the program's login on the screen: the demo operator with the
# password stored at the first login, and the year menu left on the current year.
login_again() {
    demo_login
    wait_for 'Выберите год'
    t send-keys -t test Enter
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
    close_statements 'Принять файл перс.учета ?'
    wait_for 'Принять файл перс.учета ?'
    t send-keys -t test Enter
}

# close_statements TEXT: after a file is picked for reception, the statement of each of its parts (at most four)
# comes in the viewer and Esc closes it, until the pane shows TEXT (a pattern: the question that follows).
close_statements() {
    local shown
    for _ in 1 2 3 4; do
        wait_for -x "Протокол приема данных\\|$1"
        screen | grep -q -- "$1" && break
        shown=$(screen | grep -o 'Протокол приема данных [^ ]*')
        t send-keys -t test Escape
        wait_gone "$shown"
    done
}

# wait_gone TEXT: waits (as wait_for does, but without failing) until the pane no longer shows the text.
wait_gone() { soon hides "$1"; }

# alive PID: whether the process lives (a process killed and not yet waited for by its parent does not);
# gone PID: whether it does not.
alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
gone() { ! alive "$1"; }
# waits_for_key PID: whether the program sits in its wait for a key (blocked in poll or select on the terminal),
# as it does once all that a key began is done; a program at work, or waiting for anything else, does not.
waits_for_key() {
    local nr
    { read -r nr _ <"/proc/$1/syscall"; } 2>/dev/null || return 1
    case "$machine $nr" in
        "x86_64 7" | "x86_64 23" | "x86_64 270" | "x86_64 271") return 0 ;;
        "aarch64 72" | "aarch64 73") return 0 ;;
    esac
    return 1
}
# program_in PANE: the process id of the program (tarvel) that the pane's shell runs; empty when none runs.
program_in() { pgrep -P "$(t display-message -p -t "$1" '#{pane_pid}')" -x tarvel; }

# keys_taken [PANE]: whether the program that the pane's shell runs (in the pane looked at unless named) has
# read every key sent to it, its terminal holding none unread, and sits in its wait for the next one: all that
# the keys began is done. (An Esc is read at once but weighed a moment as the start of a key's sequence before
# it counts: after an Esc wait for its screen.)
keys_taken() {
    local p=${1:-${pane:-test}} pid tty
    pid=$(pgrep -n -P "$(t display-message -p -t "$p" '#{pane_pid}')") || return 1
    tty=$(t display-message -p -t "$p" '#{pane_tty}')
    waits_for_key "$pid" && [ "$(unread "$tty")" = 0 ] && waits_for_key "$pid"
}
# unread TTY: how many bytes the terminal holds that no program has read yet.
unread() {
    perl -MFcntl -e 'sysopen(my $f, $ARGV[0], O_RDONLY | O_NOCTTY | O_NONBLOCK) or exit 1;
        my $n = pack("i", 0); ioctl($f, 0x541B, $n) or exit 1; print unpack("i", $n), "\n"' "$1"  # FIONREAD
}
# settle [PANE]: waits until keys_taken; the script fails else. press KEYS...: the keys sent to the pane looked
# at, then settle.
settle() { wait_until "the keys taken in ${1:-${pane:-test}}" keys_taken "$@"; }
press() {
    t send-keys -t "${pane:-test}" "$@"
    settle
}

# The line of the pane (from 1) that first shows the text; the row of the cursor (from 0).
row_of() { screen | grep -n -- "$1" | head -1 | cut -d: -f1; }
cursor_row() { cursor_at | cut -d' ' -f1; }

# cursor_down_to TEXT [TRIES]: Down, a step at a time (at most TRIES, 12 unless given), each sent once the
# step before has moved the cursor, until the cursor stands on the line that shows the text; fails unless it
# got there.
cursor_down_to() {
    local row was
    row=$(row_of "$1")
    [ -n "$row" ] || return 1
    row=$((row - 1))
    for _ in $(seq "${2:-12}"); do
        was=$(cursor_row)
        [ "$was" = "$row" ] && return 0
        t send-keys -t "${pane:-test}" Down
        soon cursor_left "$was" || return 1
    done
    [ "$(cursor_row)" = "$row" ]
}
cursor_left() { [ "$(cursor_row)" != "$1" ]; }
# wait_cursor ROW: waits until the cursor of the pane looked at stands on ROW (from 0); the script fails else.
cursor_on() { [ "$(cursor_row)" = "$1" ]; }
wait_cursor() { wait_until "the cursor on row $1" cursor_on "$1"; }

# start_demo SRC BUILD: an 80 x 25 pane, and in it the demo past the login in the current year's navigator.
start_demo() {
    mkdir -p "$work/home"
    start_pane 80 25 "$work/home"
    demo_navigator "$1" "$2"
}

# need_python_dbf: ends the script as skipped unless python3 can read DBF files.
need_python_dbf() {
    [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dbf' 2>/dev/null || { echo "python3-dbf is not installed"; exit 77; }
}

# find_mo CODE: F7 in the navigator and the МО's code typed in its search.
find_mo() {
    t send-keys -t test F7
    wait_for 'Введите код МО'
    t send-keys -t test "$1" Enter Enter
}

# open_mo_browse CODE NAME: the МО found by its code in its territory (NAME, shown in the МО list), Enter on it
# and on the first place of visits: its statement browse.
open_mo_browse() {
    find_mo "$1"
    wait_for "$2"
    t send-keys -t test Enter
    wait_for 'выбери место посещений'
    t send-keys -t test Enter
    wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
}

# receive_polyclinic_sample YYMM: in МО 1's statement browse, F7 and the polyclinic sample "n001YYMM.dbf"
# received and accepted; its first insurer's line shows in the browse.
receive_polyclinic_sample() {
    t send-keys -t test F7
    wait_for "n001$1.dbf"
    receive_n001 "$1"
    wait_for -x '.*Терапия *│в│100│Проф│ *1│ *432.60│ *432.60│'
}

# to_mo_list: Esc leaves the browse or menu open in an МО list for the list.
to_mo_list() {
    t send-keys -t test Escape
    wait_for '7ПоискМО'
}

# exit_from_mo_list: Esc leaves the МО list and the territories, and the exit is confirmed. (The second Esc is
# sent once the first one's screen is there.)
exit_from_mo_list() {
    local before
    before=$(screen)
    t send-keys -t test Escape
    soon screen_is_not "$before" || fail "Esc did not leave the МО list"
    t send-keys -t test Escape
    confirm_exit
}
# screen_is_not SCREEN: whether the pane shows another screen than the one captured.
screen_is_not() { [ "$(screen)" != "$1" ]; }
# escape: Esc to the pane looked at, and waits until the screen has changed and the program has taken it.
escape() {
    local before
    before=$(screen)
    t send-keys -t "${pane:-test}" Escape
    soon screen_is_not "$before" || fail "Esc changed nothing"
    settle
}

# answer_questions COMMAND...: a report's questions, each a box that shows $question (a pattern, "Да.*Нет"
# unless set), answered by Esc (their highlighted answer) until the command succeeds (the document shown, say).
# Each Esc goes once its question shows; the script fails when neither a question nor the command's success
# comes within the budget.
answer_questions() {
    for _ in $(seq 30); do
        soon asked_or "$@" || fail "neither a question nor the end of the questions"
        "$@" && return 0
        escape
    done
    fail "the questions did not end"
}
asked_or() { "$@" || shows -x "${question:-Да.*Нет}"; }

# confirm_exit: the exit question answered "Да"; the program ends with status 0.
confirm_exit() {
    wait_for 'Подтвердите выход из программы'
    t send-keys -t test Enter
    wait_for -x '^EXIT=0'
}

# open_certificate_dialog: in the navigator, the second territory's МО list, F6 with the certificate menu and
# Enter on the item it starts on: the consolidated certificate's dialog.
open_certificate_dialog() {
    t send-keys -t test Down Enter
    wait_for 'Озерская'
    t send-keys -t test F6
    wait_for 'Сводная справка об оплате мед.услуг'
    t send-keys -t test Enter
    wait_for 'В разрезе'
}
