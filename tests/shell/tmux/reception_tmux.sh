#!/usr/bin/env bash
# The operator's way in a real terminal: tools/run-demo in an 80 x 25 tmux pane, the login, the year, the МО
# found by its code, its statement browse (empty for the month), F7 with the file chooser over the import
# folder, the polyclinic sample received and accepted, and its lines in the browse for two insurers.
set -u
src=${1:?usage: reception_tmux.sh source-folder build-folder}
bld=${2:?usage: reception_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)

demo_navigator "$src" "$bld"
# The МО of code 1 by the code search; Enter opens its browses after the place menu.
t send-keys -t test F7
wait_for 'Введите код МО'
t send-keys -t test 1 Enter Enter
wait_for 'Северный район г. Светлограда'
t send-keys -t test Enter
wait_for 'выбери место посещений'
t send-keys -t test Enter
wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
wait_for 'АО "СК Надежда-Мед"'
screen | grep -q 'Терапия' && fail "lines before the reception"
# F7: the file chooser lists the import folder, lower-cased, folders first.
t send-keys -t test F7
wait_for 'Выбери файл'
wait_for "/demo/IMPORT"
wait_for "n001$yymm.dbf"
[ "$(screen | grep -o '║[.a-z0-9 ]*│' | head -2 | tr -d '║│ ' | tr '\n' ' ')" = ".. c001$yymm.dbf " ] || fail "the chooser's list"
t send-keys -t test Down Down Down
wait_for -x ".* n001$yymm.dbf *[0-9 ]* [0-9][0-9]\.[0-9][0-9]\.[0-9]\{4\}"
t send-keys -t test Enter
# The statement of each part of the file comes in the viewer first; Esc closes each.
wait_for 'Расчетная ведомость по поликлинике'
for _ in 1 2 3 4; do
  wait_for -x 'Протокол приема данных\|Принять файл перс.учета ?'
  screen | grep -q 'Принять файл перс.учета ?' && break
  shown=$(screen | grep -o 'Протокол приема данных [^ ]*')
  t send-keys -t test Escape
  for _ in $(seq "$wait_tries"); do
    screen | grep -qF -- "$shown" || break
    sleep 0.1
  done
done
wait_for 'Принять файл перс.учета ?'
t send-keys -t test Enter
# The accepted line of the first insurer, then (F6) the line of the second.
wait_for -x '.*Терапия *│в│100│Проф│ *1│ *432.60│ *432.60│'
t send-keys -t test F6
wait_for 'Справочник СМО'
t send-keys -t test Down Enter
wait_for 'ООО "СМК Светлоград-Полис" '
wait_for -x '.*Терапия *│в│100│Леч.│ *1│ *548.90│ *548.90│'
# Esc leaves the browse, the МО list and the territories; "Да" ends the program.
t send-keys -t test Escape
wait_for 'Северный район г. Светлограда'
wait_for '7ПоискМО'
t send-keys -t test Escape
sleep 0.5
t send-keys -t test Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^EXIT=0'
echo ok
