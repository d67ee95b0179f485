#!/usr/bin/env bash
# The operators' table OPER.dbf is lost beside its index: the error box's "Создать" makes it anew and asks
# the administrator's password at once (an empty answer is asked again); the login list then holds the
# administrator, and F2 (add an operator) asks that password: a wrong one adds nothing, the right one
# adds operator 2. The password is never shown and is kept only as a hash.
set -u
src=${1:?usage: operators_remade_tmux.sh source-folder build-folder}
bld=${2:?usage: operators_remade_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

mkdir -p "$work/home"
start_pane 80 25 "$work/home"

# The demo laid out (and left at the login), then its operators' table lost.
t send-keys -t test "clear; TARVEL_BUILD=$bld TARVEL_DEMO=$work/demo $src/tools/run-demo; echo EXIT=\$?" Enter
wait_for 'Выбор оператора'
t send-keys -t test Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^EXIT='
rm "$work/demo/DAT/OPER.dbf"

t send-keys -t test "clear; cd $work/demo && TARVEL_HOME=$work/demo/ TMPDIR=$work/demo/tmp $bld/app/tarvel; echo DONE=\$?" Enter
wait_for 'Создать'
t send-keys -t test -l 'C'
wait_for 'Введите пароль'
screen | grep -q 'Администратор' || fail "the password is not asked for the administrator"
t send-keys -t test Enter
wait_for 'Задайте пароль администратора'
t send-keys -t test Enter
wait_for 'Введите пароль'
t send-keys -t test -l 'vrata9'
t send-keys -t test Enter
wait_for 'Выбор оператора'
if screen | grep -q 'vrata9'; then fail "the password was shown"; fi

# F2 asks the administrator's password: a wrong one adds nothing.
t send-keys -t test F2
wait_for 'Введите пароль'
t send-keys -t test -l 'wrong'
t send-keys -t test Enter
wait_for 'Неверный пароль администратора'
press Enter
if screen | grep -q '│  2║'; then fail "an operator was added without the password"; fi
t send-keys -t test F2
wait_for 'Введите пароль'
t send-keys -t test -l 'vrata9'
press Enter
t send-keys -t test -l 'Петрова'
t send-keys -t test Enter
wait_for 'Петрова'
wait_for '│  2║'
t send-keys -t test Escape
wait_for 'Подтвердите выход из программы'
t send-keys -t test Enter
wait_for -x '^DONE='
if grep -q 'vrata9' "$work/demo/DAT/OPER.dbf"; then echo "the password is stored in the clear"; exit 1; fi
grep -q 'argon2id' "$work/demo/DAT/OPER.dbf" || { echo "no password hash in OPER.dbf"; exit 1; }
iconv -f cp866 -t utf-8 "$work/demo/DAT/OPER.dbf" | grep -q 'Администратор' || { echo "no administrator in OPER.dbf"; exit 1; }
echo ok
