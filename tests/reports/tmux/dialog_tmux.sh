#!/usr/bin/env bash
# The report dialog in an 80 x 25 tmux pane over the demo installation: F9 in the territory list opens
# "Итоги"; the months typed are kept when Esc closes it and shown at the next opening; a start month of 13
# is refused; the button of a report not yet built says so; F6 in an МО list offers the certificates.
set -u
src=${1:?usage: dialog_tmux.sh source-folder build-folder}
bld=${2:?usage: dialog_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
demo_navigator "$src" "$bld"

# F9: the dialog of the period totals on its first use.
t send-keys -t test F9
wait_for 'Итоги'
wait_for 'За период'
screen | grep -q 'Произвольно' || fail "no period choice"
screen | grep -q 'Создание' || fail "no button"
# While it is open the status line offers only help and exit.
screen | tail -1 | grep -q '9Итоги' && fail "the navigator's keys in the status line"
screen | tail -1 | grep -q '1Помощь' || fail "no help key in the status line"
# A start month of 13 is refused: the field stays until it is mended.
t send-keys -t test Enter 1 3 Enter
sleep 0.3
screen | grep -q 'С 13  По  0' || fail "the start month 13 was not shown"
t send-keys -t test Home C-y 2 Enter 5 Enter
sleep 0.3
t send-keys -t test Escape
sleep 0.5
screen | grep -q 'За период' && fail "the dialog stayed open"
screen | tail -1 | grep -q '9Итоги' || fail "the navigator's status line did not come back"
# The next opening shows the months kept.
t send-keys -t test F9
wait_for 'За период'
screen | grep -q 'С  2  По  5' || fail "the months were not kept"
t send-keys -t test PageDown Enter
wait_for 'еще не строится'
t send-keys -t test Enter
sleep 0.5

# F6 in an МО list: the certificate menu and the dialog of its item.
t send-keys -t test Down Enter
wait_for 'Озерская'
t send-keys -t test F6
wait_for 'Сводная справка об оплате мед.услуг'
# From 2012 on the menu starts on its third item: the consolidated certificate's dialog.
t send-keys -t test Enter
wait_for 'В разрезе'
t send-keys -t test Escape
sleep 0.3
screen | grep -q 'Сводная справка' && fail "the dialog stayed open"
t send-keys -t test Escape Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^EXIT=0'
echo ok
