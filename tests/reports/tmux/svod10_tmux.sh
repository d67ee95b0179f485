#!/usr/bin/env bash
# The consolidated certificate from the navigator in an 80 x 25 tmux pane over the demo installation: F6 in an
# МО list offers the certificates, Enter opens the consolidated certificate's dialog, its button runs the
# report, each question takes its highlighted answer, and the certificate (or its "no data" message) is shown
# and closed with Esc, back through the lists to the exit.
set -u
src=${1:?usage: svod10_tmux.sh source-folder build-folder}
bld=${2:?usage: svod10_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

start_demo "$src" "$bld"

open_certificate_dialog
# January of the year, then the button.
t send-keys -t test Enter 1 Enter 1 Enter
soon shows 'С  1  По  1' || fail "the month was not taken"
t send-keys -t test PageDown Enter
# The questions take their highlighted answers; the walk ends in a menu, the viewer or the message.
ended() {
    local s
    s=$(screen)
    grep -q 'Нет данных по выбранным критериям' <<<"$s" ||
        { grep -q 'Сводная справка об оплате мед.услуг по' <<<"$s" && ! grep -q 'В разрезе' <<<"$s"; }
}
question='Запрос' answer_questions ended
# Esc closes it and goes back through the lists to the program's exit.
for _ in $(seq 8); do
    escape
    shows 'Подтвердите выход из программы' && break
done
confirm_exit
echo ok
