#!/usr/bin/env bash
# The operator's way in a real terminal: tools/run-demo in an 80 x 25 tmux pane, the login, the year, the МО
# found by its code, its statement browse (empty for the month), F7 with the file chooser over the import
# folder, the polyclinic sample received and accepted, and its lines in the browse for two insurers; then the
# faulty sample received, its protocol of rejected records offered and shown, and the statement's pointer
# naming that file. Meanwhile a second workstation cannot log in as the operator who is working, neither
# with Enter nor with F10. The browses' header lines end in the active frame's tees.
set -u
src=${1:?usage: reception_tmux.sh source-folder build-folder}
bld=${2:?usage: reception_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)

start_demo "$src" "$bld"
# The line under the headings meets the active frame in its tees.
screen | grep -q '╟─*╢' || fail "the header line of the territories"

# A second workstation on the same installation: the operator at work is refused by Enter and by F10, and no
# password is asked.
start_pane 80 25 "$work/home" second
t send-keys -t second "clear; cd $work/demo && TARVEL_HOME=$work/demo/ TMPDIR=$work/demo/tmp $bld/app/tarvel; echo EXIT=\$?" Enter
wait_for 'Выбор оператора'
for key in Enter F10; do
    t send-keys -t second "$key"
    wait_for 'Выбранный пользователь уже работает с программой'
    screen | grep -q 'Введите пароль' && fail "$key: the password was asked"
    t send-keys -t second Enter
    wait_gone 'уже работает'
    wait_for 'Выбор оператора'
done
t send-keys -t second Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t second Enter
wait_for -x '^EXIT='
pane=test

# The МО of code 1 by the code search; Enter opens its browses after the place menu.
open_mo_browse 1 'Северный район г. Светлограда'
wait_for 'АО "СК Надежда-Мед"'
screen | grep -q '╟[─┼]*┼[─┼]*╢' || fail "the header line of the statement browse"
screen | grep -q 'Терапия' && fail "lines before the reception"
# F7: the file chooser lists the import folder, lower-cased, folders first.
t send-keys -t test F7
wait_for 'Выбери файл'
wait_for "/demo/IMPORT"
wait_for "n001$yymm.dbf"
[ "$(screen | grep -o '║[.a-z0-9 ]*│' | head -2 | tr -d '║│ ' | tr '\n' ' ')" = ".. c001$yymm.dbf " ] || fail "the chooser's list"
receive_n001 "$yymm"
# The accepted line of the first insurer, then (F6) the line of the second.
wait_for -x '.*Терапия *│в│100│Проф│ *1│ *432.60│ *432.60│'
t send-keys -t test F6
wait_for 'Справочник СМО'
t send-keys -t test Down Enter
wait_for 'ООО "СМК Светлоград-Полис" '
wait_for -x '.*Терапия *│в│100│Леч.│ *1│ *548.90│ *548.90│'
# Esc leaves the browse, the МО list and the territories; "Да" ends the program.
to_mo_list
wait_for 'Северный район г. Светлограда'
# МО 2 and its statement browse.
open_mo_browse 2 'Городская поликлиника № 2'
# The faulty sample: after its statement the protocol of rejected records is offered and shown.
t send-keys -t test F7
wait_for 'Выбери файл'
wait_for "n002$yymm.dbf"
# Down to the file by its place in the list (the chooser starts on "..").
at=$(screen | grep -o '║[.a-z0-9 ]*│' | tr -d '║│ ' | grep -n "^n002$yymm.dbf\$" | cut -d: -f1)
[ -n "$at" ] || fail "n002$yymm.dbf not in the list"
for _ in $(seq $((at - 1))); do t send-keys -t test Down; done
settle
t send-keys -t test Enter
wait_for 'Расчетная ведомость по поликлинике'
close_statements 'Запрос'
wait_for 'Показать Список отбракованных записей ?'
t send-keys -t test Enter
wait_for 'Некорректно заполнен пол пациента'
screen | grep -q 'Список отбракованных записей .*/n0021' || fail "the protocol's title"
escape
# Other protocols are offered as well; they are not looked at. No acceptance is offered.
for _ in 1 2; do
  shows -x 'Запрос|Показать\|Показать' || break
  escape
done
shows 'Принять файл' && fail "acceptance offered for a file with errors"
# The statement points to the protocol by the path of the file on disk.
statement=$(find "$work/demo/tmp" -name 'n002.txt' | head -1)
[ -n "$statement" ] || fail "no statement n002.txt"
see=$(iconv -f cp866 -t utf-8 "$statement" | grep -m1 'см\.' | sed 's/^ *см\.//; s/\r$//')
[ -f "$see" ] && [ "$(basename "$see")" = n0021.txt ] || fail "the statement points to \"$see\""
to_mo_list
exit_from_mo_list
echo ok
