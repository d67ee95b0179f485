#!/usr/bin/env bash
# The summary report in an 80 x 25 tmux pane over the demo installation: the polyclinic sample received for
# МО 1, then F8 in the navigator opens the report's dialog, the sample's month is typed and the payment by every
# tariff chosen, the button (each question taking its highlighted answer) shows the summary of the polyclinic in
# the viewer, and Esc closes it.
set -u
src=${1:?usage: summary_tmux.sh source-folder build-folder}
bld=${2:?usage: summary_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
last=$(date -d "$(date +%Y-%m-01) -1 day" +%Y%m)
[ "${last:0:4}" = "$(date +%Y)" ] || { echo "the sample's month lies in the previous year"; exit 77; }
yymm=${last:2:4}
month=$((10#${last:4:2}))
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
t send-keys -t test Escape
wait_for '7ПоискМО'

# F8: the summary report's dialog; the sample's month as the period; the button.
t send-keys -t test F8
wait_for 'За период'
screen | grep -q 'Создание' || fail "no button"
t send-keys -t test Enter $(echo "$month" | sed 's/./& /g') Enter $(echo "$month" | sed 's/./& /g') Enter
sleep 0.3
screen | grep -q "С *$month  По *$month" || fail "the period was not typed"
# The payment by every tariff (the sample's lines are paid by the holder of their patients' attachment).
row_of() { screen | grep -n -- "$1" | head -1 | cut -d: -f1; }
pay_row=$(( $(row_of 'Оплата МП по тар.') - 1 ))
for _ in $(seq 12); do
    [ "$(cursor_at | cut -d' ' -f1)" = "$pay_row" ] && break
    t send-keys -t test Down
    sleep 0.2
done
[ "$(cursor_at | cut -d' ' -f1)" = "$pay_row" ] || fail "the cursor did not reach the payment field"
t send-keys -t test Enter
wait_for 'прям.+подуш.+д/взаим.'
t send-keys -t test Down Down Down Down Enter
sleep 0.3
screen | grep -q 'Оплата МП по тар. прям.+подуш.+д/взаим.' || fail "the payment by every tariff was not chosen"
t send-keys -t test PageDown Enter
for _ in 1 2 3 4 5 6 7 8; do
    sleep 0.5
    screen | grep -q 'Сводный отчет в разрезе МО ' && break
    screen | grep -q 'Нет данных по выбранным критериям' && fail "no data for the sample's month"
    screen | grep -q 'Да.*Нет' && t send-keys -t test Escape
done
# The menu of the run's documents: the first one, by МО, into the viewer.
wait_for 'Сводный отчет в разрезе МО, догов.СМО'
t send-keys -t test Enter
wait_for 'Сводный отчет по поликлинике'
wait_for 'ГАУЗ "Городская клиническая'
t send-keys -t test Escape
for _ in $(seq "$wait_tries"); do screen | grep -q 'Сводный отчет по поликлинике' || break; sleep 0.1; done
screen | grep -q 'Сводный отчет по поликлинике' && fail "the document stayed open"
# Back in the menu; Esc leaves it and the run's files go.
wait_for 'Сводный отчет в разрезе МО, догов.СМО'
t send-keys -t test Escape
wait_for '7ПоискМО'
t send-keys -t test Escape Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^EXIT=0'
echo ok
