#!/usr/bin/env bash
# installed.sh BUILD FAULTS: installs BUILD into a temporary prefix as the README says, lays out an
# installation with the installed tarvel-mkdata and receives the polyclinic sample with the installed tarvel
# in automatic mode (variant "1", accepted) with every fault switch of the tests set. FAULTS is 1 when BUILD
# is a test build with the switches: its own tarvel must then be stopped by the same switches.
set -euo pipefail
build="$1"
faults="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install"; }
for p in tarvel tarvel-mkdata; do
  [ -x "$prefix/bin/$p" ] || fail "no $prefix/bin/$p"
  # The environment is never read for a fault switch: the variables' names are not in the program.
  if grep -aq TARVEL_FAULT "$prefix/bin/$p"; then fail "$p reads the tests' fault switches"; fi
done
[ -f "$prefix/share/tarvel/dictionary.txt" ] || fail "no share/tarvel/dictionary.txt"

home="$tmp/home"
folder="$tmp/fund"
mkdir -p "$home"
"$prefix/bin/tarvel-mkdata" --data "$prefix/share/tarvel" --target "$folder"
mkdir -p "$folder/tmp"
name="N001$(date -d "$(date +%Y-%m-01) -1 month" +%y%m)"
[ -f "$folder/IMPORT/$name" ] || ls "$folder/IMPORT/$name"* >/dev/null 2>&1 || fail "no sample $name in IMPORT"

switches=(TARVEL_FAULT_FAIL=mek TARVEL_FAULT_KILL_WRITE=1 TARVEL_FAULT_ACCEPT=delete:1 TARVEL_FAULT_LOCK_WAIT=0)
run() {  # run FOLDER PROGRAM: the program receives the sample in FOLDER in automatic mode, variant "1"
  (cd "$1" && env -i ${LD_PRELOAD:+LD_PRELOAD="$LD_PRELOAD"} PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" TARVEL_HOME="$1/" TMPDIR="$1/tmp" \
     "${switches[@]}" "$2" A "$name" 1 0 </dev/null >"$tmp/run.out" 2>&1) 2>/dev/null
}

if [ "$faults" = 1 ]; then
  # The same switches stop the test build's own program, on a copy of the installation.
  cp -a "$folder" "$tmp/copy"
  if run "$tmp/copy" "$build/app/tarvel"; then fail "the test build's tarvel ignored the fault switches"; fi
fi

status=0
run "$folder" "$prefix/bin/tarvel" || status=$?
[ "$status" = 0 ] || { cat "$tmp/run.out" >&2; fail "the installed tarvel ended with $status"; }
[ -f "$folder/REPORT/OK" ] || fail "no REPORT/OK"
# Without a terminal the console goes to the daily log alone (code page 866).
iconv -f CP866 -t UTF-8 "$folder/REPORT/"*.LOG | grep -q 'Файл принят' || fail "the sample was not accepted"
echo "installed tarvel received $name"
