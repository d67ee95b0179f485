#!/usr/bin/env bash
# Runs tools/run-demo in an 80 x 25 tmux pane: the demo installation is laid out, tarvel starts on it and
# shows its title line ("Тарвел" centred, "v.25.02" from the third column) over the opened tables without
# creating any; the demo operator logs in with a first password (never shown), chooses the year, leaves the navigator and confirms the exit, which ends it with status 0. A second run with "R" rebuilds every table first. Nothing is left outside the
# demo folder.
set -u
src=${1:?usage: demo_tmux.sh source-folder build-folder}
bld=${2:?usage: demo_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"

for words in "" "R"; do
    t send-keys -t test "clear; TARVEL_BUILD=$bld TARVEL_DEMO=$work/demo $src/tools/run-demo $words; echo EXIT=\$?" Enter
    wait_for 'v.25.02'
    # The start-up's first wait for a key: a creation of tables would stand in its window then (for a second).
    settle
    # The installation holds every table: the first start creates none.
    if [ -z "$words" ] && shows 'Создание файлов'; then echo "tables created at start:"; screen; exit 1; fi
    # The login: the demo operator, whose first login stores the password typed (shown as stars only).
    wait_for 'Выбор оператора'
    settle
    first=$(screen | sed -n 1p)
    case "$first" in
        "  v.25.02"*"Тарвел"*) ;;
        *) echo "title line: $first"; exit 1 ;;
    esac
    # "Тарвел" centred over 80 columns: 37 columns before it.
    pre=${first%%Тарвел*}
    if [ ${#pre} -ne 37 ]; then echo "title not centred (${#pre}): $first"; exit 1; fi
    if screen | grep -q 'Сообщение\|Ошибка'; then echo "a message at start:"; screen; exit 1; fi
    t send-keys -t test Enter
    wait_for 'Введите пароль'
    t send-keys -t test -l 'tajna7'
    t send-keys -t test Enter
    wait_for 'ваш пароль сохранен'
    if screen | grep -q 'tajna7'; then echo "the password was shown:"; screen; exit 1; fi
    t send-keys -t test Enter
    # The year menu, the navigator of the chosen year, and Esc with the exit question answered "Да".
    wait_for 'Выберите год'
    t send-keys -t test Enter
    wait_for 'Города и районы области'
    t send-keys -t test Escape
    confirm_exit
    t send-keys -t test C-u
done
# The tables that start-up creates were made in the demo folder; nothing went to the home folder.
for f in DAT/EDIT.dbf DAT/EDIT1.ntx DAT/SMOHIST.dbf PRJ/list1.ntx ECO/MKB1.ntx; do
    [ -f "$work/demo/$f" ] || { echo "missing $f"; ls -R "$work/demo"; exit 1; }
done
if [ -n "$(ls -A "$work/home")" ]; then echo "left in home:"; ls -A "$work/home"; exit 1; fi
echo ok
