#!/usr/bin/env bash
# The report dialog in an 80 x 25 tmux pane over the demo installation: F9 in the territory list opens
# "Итоги"; the months typed are kept when Esc closes it and shown at the next opening; a start month of 13
# is refused; the cursor follows the active field from the button into the period list; a quarter shows its
# months and keeps them in REPORT and the button builds the period totals; a start month after the end month
# is taken, but the button refuses it and nothing is built; F6 in an МО list offers the certificates. F2 in the territory
# list opens the grid of tariff coefficients of all МО with its copy (F5) and report (F9) keys.
set -u
src=${1:?usage: dialog_tmux.sh source-folder build-folder}
bld=${2:?usage: dialog_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
need_python_dbf
wait_tries=300

start_demo "$src" "$bld"

# F9: the dialog of the period totals on its first use.
t send-keys -t test F9
wait_for 'Итоги'
wait_for 'За период'
screen | grep -q 'Произвольно►' || fail "no period choice"
screen | grep -q 'Создание' || fail "no button"
# While it is open the status line offers only help and exit.
screen | tail -1 | grep -q '9Итоги' && fail "the navigator's keys in the status line"
screen | tail -1 | grep -q '1Помощь' || fail "no help key in the status line"
# A start month of 13 is refused: the field stays until it is mended.
t send-keys -t test Enter 1 3 Enter
soon shows 'С 13  По  0' || fail "the start month 13 was not shown"
press Home C-y 2 Enter 5 Enter
t send-keys -t test Escape
wait_gone 'За период' || fail "the dialog stayed open"
status_shows() { screen | tail -1 | grep -q "$1"; }
soon status_shows '9Итоги' || fail "the navigator's status line did not come back"
# The next opening shows the months kept.
t send-keys -t test F9
wait_for 'За период'
screen | grep -q 'С  2  По  5' || fail "the months were not kept"
# The cursor stands in the active field: on the button, then (Down round the ring, or PgUp) in the period list.
period_row=$(( $(row_of 'За период') - 1 ))
button_row=$(( $(row_of 'Создание') - 1 ))
for keys in "PageDown Down" "PageDown PageUp"; do
    t send-keys -t test PageDown
    soon cursor_on "$button_row" || fail "the cursor is not on the button"
    t send-keys -t test ${keys#PageDown }
    soon cursor_on "$period_row" || fail "after $keys the cursor is not in the period list: $(cursor_at)"
done
# A quarter, shown whole in the list, sets its months on the screen and for the report.
t send-keys -t test Space Space
soon shows '2-й Квартал►' || fail "the quarter's name is cut"
soon shows 'С  4  По  6' || fail "the quarter's months are not shown"
t send-keys -t test PageDown Enter
# The period totals: each question takes its highlighted answer (Esc), then the document is shown.
answer_questions shows 'Итоги за период'
t send-keys -t test Escape
wait_gone 'Итоги за период' || fail "the document stayed open"
report=$(find "$work/demo/DAT" -maxdepth 1 -iname 'report.dbf')
/usr/bin/python3 - "$report" <<'PY' || fail "REPORT does not hold the quarter's months"
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_ONLY)
rows = [(r.kvart, r.beg, r.end) for r in t if r.mode == 4]
assert rows == [(2, 4, 6)], rows
PY
# A start month after the end month is taken; the button says why it builds nothing.
t send-keys -t test F9
wait_for 'За период'
t send-keys -t test Space Space Space
soon shows -x '.*Произвольно► *С 10  По 12' || fail "the fourth quarter's months"
t send-keys -t test Down Home C-y 2 Enter Home C-y 5 Enter Up Up
soon shows 'С  2  По  5' || fail "the months 2 to 5"
press Home C-y 7 Enter
shows 'С  7  По  5' || fail "the start month 7 was not taken"
t send-keys -t test PageDown Enter
wait_for 'Начальный месяц периода больше конечного'
screen | grep -q 'Итоги за период\|Запрос' && fail "a report was started for the months 7 to 5"
screen | grep -q 'За период' || fail "the dialog closed"
screen | grep -q 'По  5' || fail "the end month changed"
escape
shows 'За период' && t send-keys -t test Escape
wait_gone 'За период' || fail "the dialog stayed open"

# F2: the grid of all МО, for an operator with every right, offers the copy and the report.
t send-keys -t test F2
wait_for 'Коэффициенты на тариф'
screen | tail -1 | grep -q '5Копир .*9Отчет' || fail "no copy and report keys in the grid of all МО"
t send-keys -t test F5
wait_for 'Копирование коэфф. на тариф для всех ЛПУ и исключений'
# The copy form: each month with its year beside it, on the row of its label.
screen | grep -q 'С  месяца Январь    ► *Год [0-9]\{4\}' || fail "the copy form's first row"
screen | grep -q 'На месяц  Февраль   ► *Год [0-9]\{4\}' || fail "the copy form's second row"
t send-keys -t test Escape
wait_gone 'Копирование коэфф.' || fail "the copy form stayed open"
t send-keys -t test F9
wait_for 'Месяц'
wait_for 'Создание'
t send-keys -t test Escape
wait_gone 'Создание' || fail "the report dialog of the grid stayed open"
t send-keys -t test Escape
wait_gone 'Коэффициенты на тариф' || fail "the grid stayed open"

# F6 in an МО list: the certificate menu and the dialog of its item.
# From 2012 on the menu starts on its third item: the consolidated certificate's dialog.
open_certificate_dialog
t send-keys -t test Escape
wait_gone 'Сводная справка' || fail "the dialog stayed open"
exit_from_mo_list
echo ok
