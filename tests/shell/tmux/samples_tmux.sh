#!/usr/bin/env bash
# Each sample statement of the demo received as the README shows it, `tools/run-demo A <file> 1 0`, in an
# 80 x 25 tmux pane: the run creates no table (the installation holds them all), its console lines stay on
# the terminal after it ends, the files that pass are accepted with priced rows, and the faulty sample's
# protocol lists its errors.
set -u
src=${1:?usage: samples_tmux.sh source-folder build-folder}
bld=${2:?usage: samples_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dbf' 2>/dev/null || { echo "python3-dbf is not installed"; exit 77; }
capture=(-p -J -S -200)

mkdir -p "$work/home"
start_pane 80 25 "$work/home"
t set-option -t test history-limit 2000 >/dev/null

# The samples are dated in the previous month.
yymm=$(date -d "$(date +%Y-%m-01) -1 day" +%y%m)
year=$(date -d "$(date +%Y-%m-01) -1 day" +%Y)
demo=$work/demo

# Rows of a year table: "NPPLPU PR DATE_TAR SUM_K" per row.
rows() {
    /usr/bin/python3 - "$1" <<'PY'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_ONLY)
for r in t:
    print(r.npplpu, r.pr if 'pr' in t.field_names else '-', r.date_tar or '', '%.2f' % r.sum_k)
PY
}

# file, exit status, verdict line, year table, want rows (sorted, one per line)
check() {
    local file=$1 status=$2 verdict=$3 table=$4 want=$5
    t send-keys -t test "clear; TARVEL_BUILD=$bld TARVEL_DEMO=$demo $src/tools/run-demo A $file 1 0; echo EXIT-$file=\$?" Enter
    soon shows -x "^EXIT-$file=" || fail "$file: the run did not end"
    screen | grep -qx "EXIT-$file=$status" || fail "$file: exit status, want $status"
    # The verdict stays on the terminal: the run's first line and its last lines, in UTF-8.
    screen | grep -Eq "^[0-9]{2}:[0-9]{2}:[0-9]{2} $file.DBF, прием\$" || fail "$file: no first line on the terminal"
    screen | grep -qx -- "$verdict" || fail "$file: no verdict \"$verdict\" on the terminal"
    if screen | grep -q 'Потребовалось времени'; then fail "$file: the run created tables"; fi
    t clear-history -t test
    local got
    got=$(rows "$demo/DAT/$table$year.dbf" | sort)
    [ "$got" = "$want" ] || { echo "$file: rows of $table$year"; echo "got:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }
}

d="$year-01-01"
check "N001$yymm" 0 "  Файл принят" ved "1 100 $d 432.60
1 100 $d 548.90
1 100 $d 740.55"
# The stationary sample: two single-bed stays, and a stay of a reanimation bed paid by the reanimation КСГ
# (30010.00 x 1.8), a transfer from surgery to therapy and two dialysis sessions paid with the therapy bed
# that discharges the patient (the surgery bed states no tariff and takes the share of its case).
check "S001$yymm" 0 "  Файл принят" ved "1 100  0.00
1 100 2020-01-01 30010.00
1 100 2020-01-01 30010.00
1 100 2020-01-01 30010.00
1 100 2020-01-01 54018.00
1 100 $d 10000.00"
check "C001$yymm" 0 "  Файл принят" par "1 - $d 195.80
1 - $d 195.80
1 - $d 195.80"
check "F007$yymm" 0 "  Файл принят" ved "7 0  0.00
7 0  0.00"
# The dispensary cases: types 1 and 3 priced per examination, an examination on a Saturday or a Sunday at 1.05
# (days 1 to 7 always meet one); the minor's case with its refused study per examination; types 9 and 10 by
# the summary; a summary priced per examination and an examination priced by the summary hold 0.00.
disp_rows=$(/usr/bin/python3 - "$year" "$((10#${yymm:2:2}))" "$d" <<'PY'
import datetime, sys
year, month, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def price(tarif, days):
    return sum(tarif * (105 if datetime.date(year, month, x).weekday() >= 5 else 100) for x in days) / 100
paid = [price(150, [1, 5]), price(200, [2, 6]), price(250, [3, 7]), price(600, [4, 7]),
        price(150, [10]), price(200, [10]), price(600, [11]), 500, 1200, 1600]
for v in paid: print('5 100 %s %.2f' % (d, v))
for _ in range(7): print('5 0  0.00')
PY
)
check "N005$yymm" 0 "  Файл принят" ved "$(sort <<<"$disp_rows")"
check "N002$yymm" 1 "  Файл не прошел проверку" ved ""

# The faulty records are in the protocol with the texts of their errors; the good one is not.
protocol=$(iconv -f cp866 -t utf-8 "$demo/REPORT/n0021.txt")
for line in "Некорректно заполнен пол пациента (SEX='3')" \
            "Место и цель обслуживания не соответствуют справочнику (Place= 1, Purpose=Ж )" \
            "Период лечения вне допустимых периодов подачи" \
            "Запись не соответствует МО (Cod_Lpu=   3)" \
            "Заполнено поле OKATO_OMS для жителя области (OKATO_OMS='75000')" \
            "Неверное контрольное число СНИЛС пациента (Snils='12000911774')" \
            "Неверная контрольная цифра единого номера полиса" \
            "Стадия заболевания не соответствует классификатору N002 (STAD=\"9\", Onk_Sl=\"<ONK_SL><DS1_T>0</DS1_T><STAD>9</STAD><ONK_T>2</ONK_T><ONK_N>1</ONK_N><ONK_M>1</ONK_M></ONK_SL>\")" \
            "Тип услуги не соответствует классификатору N013 (USL_TIP=\"9\", Onk_Usl=\"<USL_TIP>9</USL_TIP>\")"; do
    grep -qF -- "        $line" <<<"$protocol" || { echo "not in the protocol: $line"; echo "$protocol"; exit 1; }
done
[ "$(grep -c '^#' <<<"$protocol")" -eq 8 ] || { echo "eight rejected records expected:"; echo "$protocol"; exit 1; }

# The ICD-10 book of the installation has its codes.
/usr/bin/python3 - "$demo/ECO/MKB.dbf" <<'PY' || exit 1
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open(dbf.READ_ONLY)
codes = {r.kmkb.strip(): r.name.strip() for r in t}
assert len(codes) > 2000, len(codes)
assert codes.get('J06.9') == 'Острая инфекция верхних дыхательных путей неуточненная', codes.get('J06.9')
PY
echo ok
