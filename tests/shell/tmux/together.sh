# Two operators on one installation, for the screen tests of editors used side by side, and of saves killed or
# stalled in the middle. Sourced after lib.sh:
#
#   two_operators "$src" "$bld"   # the report fixture (2011) with a second operator laid in (the rows of
#                                 # $work/rows when the script laid them out first); operator 1 (Иванова) in the
#                                 # pane "test", operator 2 (Петров) in the pane "second", each in the МО list of
#                                 # the city's northern district, the bar on МО 1
#   k KEYS...                     # keys to the pane looked at ($pane)
#   need_strace                   # the script ends as skipped unless strace may attach to a process here
#   fault_first INJECT            # strace attached to operator 1's program with `-e inject=INJECT`
#                                 # (pwrite64:signal=KILL:when=12, say); $first is its process, $tracer strace's
#   first_killed                  # waits until operator 1's program is gone; then restart_first
#   untrace                       # strace let go of a program that lived through its fault (before the
#                                 # program ends: a sanitized build's leak check cannot work under a tracer)
#   sums_browse, plans_grid       # from the МО list: the insurer sums of МО 1's polyclinic, its month plans
#   hold_still PID, let_go        # a program stopped where it stands, and let run on (the keys sent to it
#                                 # meanwhile wait in its terminal)
#
# The tests end as skipped without python3-dbf.
need_python_dbf

need_strace() {
    command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
    sleep 600 &
    local probe=$! tracer traced=
    strace -qq -o /dev/null -e trace=none -p "$probe" &
    tracer=$!
    # strace attaches, or ends at once when it may not.
    soon attached_or_gone "$probe" "$tracer" && [ "$(tracer_of "$probe")" = "$tracer" ] && traced=1
    kill -KILL "$probe" "$tracer" 2>/dev/null  # a signal a tracer stops at may be lost when the tracer goes
    wait 2>/dev/null
    [ -n "$traced" ] || { echo "strace may not attach to a process here"; exit 77; }
}
# tracer_of PID: the process that traces it (0 for none); attached_or_gone PID TRACER: whether the tracer
# traces the process, or has ended.
tracer_of() { awk '/^TracerPid/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
attached_or_gone() { [ "$(tracer_of "$1")" = "$2" ] || ! alive "$2"; }

k() { t send-keys -t "$pane" "$@"; }

# mo_list: from the territories of 2011, the northern district's МО list with the bar on МО 1.
mo_list() {
    k -l 'г. С'
    k Enter
    wait_for 'Северный район г. Светлограда'
    k -l 'Сев'
    k Enter
    wait_for 'Городская поликлиника № 2'
    # (The program reads its keys in turn: the next one, sent whenever, finds the bar on МО 1.)
    k Home
}

# sums_browse: F5 on МО 1, the polyclinic's sums of the month offered.
sums_browse() {
    k F5
    wait_for 'Пол-ка. Мес.суммы по СМО и филиалу'
    cursor_down_to 'Пол-ка. Мес.суммы по СМО и филиалу' 5 || fail "the insurer sums item not reached"
    k Enter
    wait_for 'Декабрь'
    k Enter
    wait_for '2Добавит'
}
# plans_grid: F5 on МО 1, the polyclinic's month plans.
plans_grid() {
    k F5
    wait_for 'Пол-ка. Мес.план-задания'
    cursor_down_to 'Пол-ка. Мес.план-задания' 14 || fail "the month plans item not reached"
    k Enter
    wait_for 'Декабрь'
}

# start_program: the program started again in the pane looked at, over the installation as it is.
start_program() {
    k "printf '\\033[?1049l'; stty sane; clear; cd $work/demo && TARVEL_HOME=$work/demo/ TMPDIR=$work/demo/tmp $bld/app/tarvel; echo EXIT=\$?" Enter
}

two_operators() {
    local rows="$work/rows" at
    [ -d "$rows" ] || cp -r "$1/tests/reports/fixture" "$rows"
    printf 'NPP;NAME;PASS;PREDIT;TYPE_PRN;FILE_ON;FILE_OFF\n0;Автомат;;1;0;;\n1;Иванова Мария Петровна;;1;0;;\n2;Петров Олег Ильич;;1;0;;\n' >"$rows/OPER.csv"
    mkdir -p "$work/home"
    start_pane 80 25 "$work/home"
    demo_navigator "$1" "$2" "$rows" 2011
    mo_list
    start_pane 80 25 "$work/home" second
    start_program
    wait_for 'Петров Олег Ильич'
    k Down Enter
    wait_for 'Введите пароль'
    k -l 'dva2'
    k Enter
    wait_for 'ваш пароль сохранен'
    k Enter
    wait_for 'Выберите год'
    at=$(screen | grep -o ' [0-9]\{4\} год ' | grep -nF ' 2011 год ' | cut -d: -f1)
    k Home
    for _ in $(seq $((at - 1))); do k Down; done
    k Enter
    wait_for 'Города и районы области - 2011год'
    mo_list
    pane=test
}

# restart_first: operator 1 starts the program again, logs in and is back in the МО list of 2011.
restart_first() {
    pane=test
    start_program
    demo_login
    pick_year 2011
    mo_list
}

fault_first() {
    first=$(program_in test)
    [ -n "$first" ] || fail "no program in operator 1's pane"
    strace -qq -o /dev/null -e trace="${1%%:*}" -e inject="$1" -p "$first" &
    tracer=$!
    soon attached_or_gone "$first" "$tracer" && [ "$(tracer_of "$first")" = "$tracer" ] ||
        fail "strace did not attach to operator 1's program"
}

first_killed() {
    soon gone "$first" || { pane=test; fail "operator 1's program lived through the kill"; }
    wait "$tracer" 2>/dev/null
    local was=${pane:-test}
    pane=test
    wait_for -x '^EXIT=137'
    pane=$was
}

untrace() {
    kill "$tracer" 2>/dev/null
    wait "$tracer" 2>/dev/null
}

# hold_still PID: the process stopped at its wait for a key, by ptrace, which its shell does not see (a SIGSTOP
# would give the shell the terminal back): the keys sent to its pane meanwhile wait for it, and once let go
# (let_go) it reads them before its wait can end otherwise. A stop that finds it elsewhere, or its wait just
# ended (a repaint due, say), lets it go on and tries again at its next wait.
hold_still() {
    rm -f "$work/held-still" "$work/let-go"
    mkfifo "$work/let-go"
    /usr/bin/python3 - "$1" "$work/held-still" "$work/let-go" "$wait_seconds" <<'PY' &
import ctypes, os, platform, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
SEIZE, INTERRUPT, GETREGSET, DETACH, WALL = 0x4206, 0x4207, 0x4204, 17, 0x40000000
# The calls of a wait for a key, and the register that holds a call's result, by machine.
waits, result = {'x86_64': ({7, 23, 270, 271}, 10), 'aarch64': ({72, 73}, 0)}[platform.machine()]
pid = int(sys.argv[1])
def in_wait():
    try:
        return int(open('/proc/%d/syscall' % pid).read().split()[0]) in waits
    except (OSError, ValueError):
        return False
end = time.monotonic() + int(sys.argv[4])
while True:
    if time.monotonic() > end or not os.path.exists('/proc/%d' % pid):
        sys.exit(1)
    if in_wait():
        if libc.ptrace(SEIZE, pid, None, None) != 0 or libc.ptrace(INTERRUPT, pid, None, None) != 0:
            sys.exit(1)
        os.waitpid(pid, WALL)
        regs = (ctypes.c_ulonglong * 64)()
        iov = (ctypes.c_ulonglong * 2)(ctypes.addressof(regs), ctypes.sizeof(regs))
        libc.ptrace(GETREGSET, pid, 1, ctypes.addressof(iov))  # NT_PRSTATUS
        # Stopped inside the wait, which is to be made again (ERESTARTSYS ... ERESTART_RESTARTBLOCK).
        if in_wait() and ctypes.c_longlong(regs[result]).value in (-512, -513, -514, -516):
            break
        libc.ptrace(DETACH, pid, None, None)
    time.sleep(0.01)
open(sys.argv[2], 'w').close()
with open(sys.argv[3]) as f:
    f.read()
libc.ptrace(DETACH, pid, None, None)
PY
    stiller=$!
    soon held_still_or_gone || fail "the program was not held still"
    [ -e "$work/held-still" ] || fail "ptrace may not stop the program at its wait for a key"
}
held_still_or_gone() { [ -e "$work/held-still" ] || gone "$stiller"; }
let_go() {
    echo >"$work/let-go"
    wait "$stiller"
}
