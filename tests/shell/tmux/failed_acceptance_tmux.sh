#!/usr/bin/env bash
# An interactive acceptance that fails lets its month go before its box waits for a key: in a real terminal МО
# 1's polyclinic sample is received and accepted with the reception log's write to disk made to fail; while the
# refusal "Ошибка при записи в HDR.DBF. Файл не принят" waits for the operator, reports of МО 1's month and of
# the year in another program (waiting at most 5 seconds) are made at once, the acceptance undone and no journal
# of it left.
set -u
src=${1:?usage: failed_acceptance_tmux.sh source-folder build-folder}
bld=${2:?usage: failed_acceptance_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
year=20${yymm:0:2}
month=$((10#${yymm:2:2}))

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
t send-keys -t test "clear; TARVEL_FAULT_FAIL=hdr TARVEL_BUILD=$bld TARVEL_DEMO=$work/demo $src/tools/run-demo; echo EXIT=\$?" Enter
demo_login
wait_for 'ваш пароль сохранен'
t send-keys -t test Enter
pick_year "$year"
open_mo_browse 1 'Северный район г. Светлограда'
t send-keys -t test F7
wait_for "n001$yymm.dbf"
receive_n001 "$yymm"
wait_for 'Ошибка при записи в HDR.DBF. Файл не принят'

# The box waits for the operator. Another program's reports of the month and of the year.
got=$(cd "$work/demo" && env TARVEL_HOME="$work/demo/" TMPDIR="$work/demo/tmp" HOME="$work/home" \
      TARVEL_FAULT_REPORT_WAIT=5 "$bld/tests/intake/progs/report-probe" "$work/demo" "$year" "$month" cert,totals,mo 2>&1)
printf '%s\n' "$got" | grep -q '^== mo' || fail "the reports did not run: $got"
if printf '%s\n' "$got" | grep -q 'Идет загрузка данных\|Не завершена загрузка\|Отчет не сформирован'; then
    fail "a report waited for the failed acceptance behind its box: $(printf '%s\n' "$got" | grep TOLD | head -3)"
fi
ls "$work/demo/DAT"/*.jrn >/dev/null 2>&1 && fail "the failed acceptance's journal is left behind its box"
t send-keys -t test Enter
wait_gone 'Файл не принят'
echo ok
