#!/usr/bin/env bash
# A report's refusal read whole in an 80 x 25 tmux pane: the demo installation lies deep in its folders, the
# polyclinic sample is received for МО 1, then a journal of МО 1's month that cannot be read is put beside the
# year table, and F8 in the МО's statement browse builds the one-МО report. The box that says why no document
# was made is wider than the screen in one line; it shows every character of it, the journal's whole path
# among them, inside its frame, above its button.
set -u
src=${1:?usage: refusal_box_tmux.sh source-folder build-folder}
bld=${2:?usage: refusal_box_tmux.sh source-folder build-folder}
. "$(dirname "$0")/../../tmux/lib.sh"
wait_tries=300

last=$(date -d "$(date +%Y-%m-01) -1 day" +%Y%m)
[ "${last:0:4}" = "$(date +%Y)" ] || { echo "the sample's month lies in the previous year"; exit 77; }
year=${last:0:4}
yymm=${last:2:4}
month=$((10#${last:4:2}))

# The demo in a deep folder: the journal's path alone is wider than the screen.
demo="$work/fund/regional-office/operators-workstations/shared-data-folder/tarvel-demo"
mkdir -p "$work/home" "$(dirname "$demo")"
start_pane 80 25 "$work/home"
t send-keys -t test "clear; TARVEL_BUILD=$bld TARVEL_DEMO=$demo $src/tools/run-demo; echo EXIT=\$?" Enter
demo_login
wait_for 'ваш пароль сохранен'
t send-keys -t test Enter
wait_for 'Выберите год'
t send-keys -t test Enter
wait_for 'Города и районы области'

# МО 1 by its code, its polyclinic browse, and the sample received and accepted.
open_mo_browse 1 'Северный район г. Светлограда'
receive_polyclinic_sample "$yymm"

# A journal of МО 1's month garbled in its middle: it cannot be read, and no report of the month is made.
journal="$demo/DAT/ved${year}_1_${month}_11_0.jrn"
printf 'JOURNAL 2\nNVID 1\nKIND 1\nSMO 0\nLPU 1\nMONTH %d\nYEAR %s\nCOUNT 3\nHDRCOUNT 1\nSTAMP %s01 10:00:00\nDEL 2\nD#L ?\nACCEPTED 0\nSUM 7\nEND\n' \
    "$month" "$year" "$last" >"$journal"

# box_text: the lines of the box that stands above the button "Ok", inside its frame, blanks left out.
box_text() {
    screen | perl -CSA -Mutf8 -e '
        my @rows = <STDIN>;
        chomp @rows;
        my ($b) = grep { $rows[$_] =~ /► Ok ◄/ } 0 .. $#rows;
        exit 1 unless defined $b;
        my $at = index($rows[$b], "►");
        my ($left, $right) = (rindex($rows[$b], "║", $at), index($rows[$b], "║", $at));
        exit 1 if $left < 0 || $right < 0;
        my $text = "";
        for (my $i = $b - 1; $i >= 0 && substr($rows[$i], $left, 1) eq "║"; --$i) {
            $text = substr($rows[$i], $left + 1, $right - $left - 1) . $text;
        }
        $text =~ s/\s+//g;
        print $text;'
}

t send-keys -t test F8
wait_for 'Финансирование'
t send-keys -t test PageDown Enter
# The demo's operator may set the journal aside: asked first, "Нет" (the default) leaves it.
wait_for 'Отложить журнал?'
screen | grep -q "ved${year}_1_${month}_11_0\.jrn" || fail "the question does not name the journal whole"
t send-keys -t test Enter
wait_for 'Отчет не сформирован'
wait_for '► Ok ◄'
text=$(box_text) || fail "no box with its button"
want="Журналзагрузки${journal}поврежден("
case "$text" in
*"$want"*")"*Отчетнесформирован*) ;;
*) fail "the box does not hold the journal's whole path, its reason and the refusal: $text" ;;
esac
# The path was cut after a "/": the journal's name stands whole on a line.
screen | grep -q "ved${year}_1_${month}_11_0\.jrn" || fail "the journal's name is cut"

# Enter closes the box: the browse is back, no document made.
t send-keys -t test Enter
wait_gone 'Отчет не сформирован' || fail "the box stayed open"
wait_for '4Место  5Месяц  6СМО    7Прием  8Отчет'
shows 'Отчет по МО' && fail "a document was made"
rm -f "$journal"
to_mo_list
exit_from_mo_list
echo ok
