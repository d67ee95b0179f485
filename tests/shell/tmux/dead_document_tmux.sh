#!/usr/bin/env bash
# A run killed (SIGKILL) while its period totals of January to December are in the viewer leaves its document
# "SVOD.TXT" in the operator's temporary folder. The next run on the same folders, F5 in the territory list and
# "1.Средняя стоимость 1-го посещения по территориям": the viewer has no document of this run and says so; the
# killed run's period totals are not shown under the average cost's title.
set -u
src=${1:?usage: dead_document_tmux.sh source-folder build-folder}
bld=${2:?usage: dead_document_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

start_demo "$src" "$bld"
folder="$work/demo/tmp/KTR2003D-$(id -u)/01"

# F9: the period totals of months 1 to 12, each question answered with its highlighted answer (Esc).
t send-keys -t test F9
wait_for 'За период'
t send-keys -t test Enter 1 Enter 1 2 Enter
soon shows 'С  1  По 12' || fail "the months 1 to 12 were not taken"
t send-keys -t test PageDown Enter
answer_questions shows 'Итоги за период'
wait_for 'Январь-Декабрь'
[ -n "$(find "$folder" -maxdepth 1 -iname 'svod.txt')" ] || fail "no SVOD.TXT while the document is shown"

# The program is killed in the viewer: its document stays behind it.
bash_pid=$(t display-message -p -t test '#{pane_pid}')
tarvel_pid=$(pgrep -P "$bash_pid" -x tarvel)
[ -n "$tarvel_pid" ] || fail "no tarvel under the pane's shell"
kill -9 "$tarvel_pid"
wait_for -x '^EXIT=137'
[ -n "$(find "$folder" -maxdepth 1 -iname 'svod.txt')" ] || fail "the killed run left no SVOD.TXT: the test shows nothing"

# The next run on the same installation and temporary folder.
t send-keys -t test "printf '\\033[?1049l'; stty sane; clear; cd $work/demo && TARVEL_HOME=$work/demo/ TMPDIR=$work/demo/tmp $bld/app/tarvel; echo EXIT=\$?" Enter
login_again
wait_for 'Города и районы области'

# F5 and the average cost of the territories: no document of this run.
t send-keys -t test F5
wait_for '1.Средняя стоимость 1-го посещения по территориям'
t send-keys -t test Enter
soon shows -x 'Нет документа для просмотра\|Январь-Декабрь'
shows 'Январь-Декабрь' && fail "the killed run's period totals are shown as this run's document"
wait_for 'Нет документа для просмотра'
wait_for 'Создать'
t send-keys -t test Escape
wait_gone 'Нет документа для просмотра' || fail "the message stayed"
t send-keys -t test Escape
confirm_exit
echo ok
