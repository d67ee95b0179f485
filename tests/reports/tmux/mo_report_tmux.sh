#!/usr/bin/env bash
# The one-МО monthly report in an 80 x 25 tmux pane over the demo installation: the polyclinic sample
# received for МО 1, then F8 in its statement browse opens the dialog "Отчет", its button shows the МО's
# document in the viewer, and Esc there comes back to the browse on its place and lines.
set -u
src=${1:?usage: mo_report_tmux.sh source-folder build-folder}
bld=${2:?usage: mo_report_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
start_demo "$src" "$bld"

# МО 1 by its code, its polyclinic browse, and the sample received and accepted.
open_mo_browse 1 'Северный район г. Светлограда'
receive_polyclinic_sample "$yymm"

# F8: the dialog, its button, the document in the viewer.
t send-keys -t test F8
wait_for 'Финансирование'
screen | grep -q 'Создание' || fail "no button"
t send-keys -t test PageDown Enter
wait_for 'Отчет по МО'
wait_for 'Специальность врача'
screen | grep -q 'Период времени: ' || fail "no period in the document"
# Esc closes the viewer: the browse is back on its place and lines.
t send-keys -t test Escape
wait_gone 'Отчет по МО'
wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
wait_for -x '.*Терапия *│в│100│Проф│ *1│ *432.60│ *432.60│'
to_mo_list
exit_from_mo_list
echo ok
