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

last=$(date -d "$(date +%Y-%m-01) -1 day" +%Y%m)
[ "${last:0:4}" = "$(date +%Y)" ] || { echo "the sample's month lies in the previous year"; exit 77; }
yymm=${last:2:4}
month=$((10#${last:4:2}))
start_demo "$src" "$bld"

# МО 1 by its code, its polyclinic browse, and the sample received and accepted.
open_mo_browse 1 'Северный район г. Светлограда'
receive_polyclinic_sample "$yymm"
to_mo_list

# F8: the summary report's dialog; the sample's month as the period; the button.
t send-keys -t test F8
wait_for 'За период'
screen | grep -q 'Создание' || fail "no button"
t send-keys -t test Enter $(echo "$month" | sed 's/./& /g') Enter $(echo "$month" | sed 's/./& /g') Enter
soon shows -x "С *$month  По *$month" || fail "the period was not typed"
# The payment by every tariff (the sample's lines are paid by the holder of their patients' attachment).
cursor_down_to 'Оплата МП по тар.' || fail "the cursor did not reach the payment field"
t send-keys -t test Enter
wait_for 'прям.+подуш.+д/взаим.'
t send-keys -t test Down Down Down Down Enter
soon shows 'Оплата МП по тар. прям.+подуш.+д/взаим.' || fail "the payment by every tariff was not chosen"
t send-keys -t test PageDown Enter
built() { shows 'Сводный отчет в разрезе МО ' || shows 'Нет данных по выбранным критериям'; }
answer_questions built
shows 'Нет данных по выбранным критериям' && fail "no data for the sample's month"
# The menu of the run's documents: the first one, by МО, into the viewer.
wait_for 'Сводный отчет в разрезе МО, догов.СМО'
t send-keys -t test Enter
wait_for 'Сводный отчет по поликлинике'
wait_for 'ГАУЗ "Городская клиническая'
t send-keys -t test Escape
wait_gone 'Сводный отчет по поликлинике'
screen | grep -q 'Сводный отчет по поликлинике' && fail "the document stayed open"
# Back in the menu; Esc leaves it and the run's files go.
wait_for 'Сводный отчет в разрезе МО, догов.СМО'
to_mo_list
exit_from_mo_list
echo ok
