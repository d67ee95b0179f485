#!/usr/bin/env bash
# The one-МО monthly report in an 80 x 25 tmux pane over the demo installation: the polyclinic sample
# received for МО 1, then F8 in its statement browse opens the dialog "Отчет", its button shows the МО's
# document in the viewer, and Esc there comes back to the browse on its place and lines.
set -u
src=${1:?usage: mo_report_tmux.sh source-folder build-folder}
bld=${2:?usage: mo_report_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
demo_navigator "$src" "$bld"

# МО 1 by its code, its polyclinic browse, and the sample received and accepted.
t send-keys -t test F7
wait_for 'Введите код МО'
t send-keys -t test 1 Enter Enter
wait_for 'Северный район г. Светлограда'
t send-keys -t test Enter
wait_for 'выбери место посещений'
t send-keys -t test Enter
wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
t send-keys -t test F7
wait_for "n001$yymm.dbf"
receive_n001 "$yymm"
wait_for -x '.*Терапия *│в│100│Проф│ *1│ *432.60│ *432.60│'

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
for _ in $(seq "$wait_tries"); do screen | grep -q 'Отчет по МО' || break; sleep 0.1; done
wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
wait_for -x '.*Терапия *│в│100│Проф│ *1│ *432.60│ *432.60│'
t send-keys -t test Escape
wait_for '7ПоискМО'
t send-keys -t test Escape Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^EXIT=0'
echo ok
