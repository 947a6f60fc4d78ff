#!/bin/sh
# Plants single-line faults, one at a time, in a scratch copy of the tree and
# says for each whether `ctest -LE soak` catches it, with the first unit test
# and the first end-to-end test that fail. Run by hand (it takes a while),
# never by make test:
#
#   tools/mutants.sh [-j JOBS] [-m PATTERN] [SCRATCH]
#   tools/mutants.sh --check
#
# -m plants only the mutants whose name PATTERN (an extended regular
# expression) matches. SCRATCH (default: a new folder under /tmp) keeps the
# copy and its build, so that a second run builds only what a mutant
# changes. Prints one line per mutant, "caught" or "missed", and ends with
# status 1 when one was missed by the tests that must catch it: the unit
# tests and the end-to-end tests both, unless its line names one of them.
# --check plants nothing and builds nothing: it says whether each mutant's
# text still stands exactly once in the tree (make test runs it, so that a
# change of the code cannot leave a mutant unplanted unseen).
set -eu

jobs=4
only=
check=0
while [ $# -gt 0 ]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -m) only=$2; shift 2 ;;
    --check) check=1; shift ;;
    *) break ;;
  esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-$(mktemp -d /tmp/tolv-mutants-XXXXXX)}
copy=$scratch/tree
build=$scratch/build

if [ "$check" = 0 ]; then
  mkdir -p "$copy"
  # The tree as it stands, edits not yet committed included; no build folders.
  tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$copy" -xf -
  # Built as make build builds it, so that the unchanged copy passes as make test sees it.
  cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
  echo "building the unchanged copy in $build ..."
  cmake --build "$build" -j "$jobs" >/dev/null
fi

# One mutant a line: name@@file@@text as it stands@@text instead[@@which]. The
# text must stand exactly once in the file. `which` names the tests that must
# catch it where one kind alone can: "e2e" for what only the real tester
# shows (a terminal's cells, its bell, what the report makes of a session),
# "unit" for a rule the tester's runs cannot steer to its edge; without it,
# both must.
mutants='a read window one tick short@@link/serial_line.h@@kReadWindowTicks = 2;@@kReadWindowTicks = 1;
the request checksum without its seed@@link/frame.cpp@@static_cast<uint8_t>(kLead + fn + p1@@static_cast<uint8_t>(fn + p1
the answer checksum seeded with 0@@link/reply_check.cpp@@unsigned sum = At(reply, 0);@@unsigned sum = 0;
low and high byte swapped@@app/records.h@@bytes[2 * k] | (bytes[2 * k + 1] << 8)@@bytes[2 * k + 1] | (bytes[2 * k] << 8)
a sent byte missing from the echo@@link/serial_line.cpp@@for (size_t i = 0; i < taken; ++i) AddEcho@@for (size_t i = 1; i < taken; ++i) AddEcho
one decimal fewer@@app/decode.cpp@@* 3 / 10 + 1, kMaxDecimals@@* 3 / 10, kMaxDecimals
PgDn as PgUp@@term/terminfo.cpp@@{"knp", {0, scan::kPgDn}}@@{"knp", {0, scan::kPgUp}}@@e2e
settings not restored at close@@serial/serial.cpp@@if (h->settings_changed && restore) tcsetattr@@if (false) tcsetattr
the counter period@@app/live_page.h@@CounterPeriod = 45018;@@CounterPeriod = 45017;
the list'"'"'s column width@@ui/pick_list.cpp@@((i - list.top) / list.rows) * (list.width + 2)@@((i - list.top) / list.rows) * (list.width + 1)
F8'"'"'s scan code@@term/key_buffer.h@@kF8 = 0x42@@kF8 = 0x43
no farewell@@link/lifecycle.cpp@@    SendFarewell(link);@@    // SendFarewell(link);
the clear-all p3@@link/requests.cpp@@n == -1 ? 0xFF : 0x00@@n == -1 ? 0x00 : 0x00
the report'"'"'s highest compared with the lowest@@recordings/session_events.cpp@@(ordered && value > v.max_decoded)@@(ordered && value > v.min_decoded)@@e2e
the report'"'"'s lowest compared with the highest@@recordings/session_events.cpp@@(ordered && value < v.min_decoded)@@(ordered && value < v.max_decoded)@@e2e
a status answer without data taken@@app/connect.cpp@@if (!tolv::link::FNRq129(link, status.bytes) || !tolv::link::AnsweredWithData(link)) return false;@@if (!tolv::link::FNRq129(link, status.bytes)) return false;@@e2e
the rack page'"'"'s status live without an answer@@app/rack_page.cpp@@  if (ReadEcuStatus(link, records.EcuStatus)) {@@  if (ReadEcuStatus(link, records.EcuStatus) || true) {@@e2e
the watch'"'"'s mark from the last two reads alone@@app/fault_page.cpp@@if (i == e - 1) watched_clear = clear && StayedCleared(watch);@@if (i == e - 1) watched_clear = clear;@@e2e
the watch covering under a second@@app/fault_reads.h@@kClearCoverNs = 1'"'"'000'"'"'000'"'"'000;@@kClearCoverNs = 100'"'"'000'"'"'000;@@unit
two clear reads for the watch'"'"'s mark@@app/fault_reads.h@@kClearReadsInARow = 3;@@kClearReadsInARow = 2;@@unit
the tone toggled by S alone@@app/fault_page.cpp@@if (ui::UpperCaseAscii(key) == '"'"'S'"'"') Pages.FaultToneOn@@if (key == '"'"'S'"'"') Pages.FaultToneOn@@e2e
no bold with colours@@term/terminfo.cpp@@if (fg_colour >= 0 && !parts.bold_with_colours) bold = false;@@if (fg_colour >= 0) bold = false;@@e2e
clear-all on a small j@@app/fault_page.cpp@@if (key.ch != '"'"'J'"'"' || runtime::EndRequested()) return;@@if (ui::UpperCaseAscii(key.ch) != '"'"'J'"'"' || runtime::EndRequested()) return;@@e2e'

missed=0
# The first test of ctest -LE soak with these arguments that fails; empty
# when all pass.
first_failure() {
  ctest --test-dir "$build" -LE soak -j "$jobs" --timeout 300 --stop-on-failure "$@" \
    >"$scratch/ctest.log" 2>&1 && return 0
  failed=$(grep -E 'Test +#[0-9]+: .*[*]{3}' "$scratch/ctest.log" | head -n 1 |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/')
  echo "${failed:-a test (see $scratch/ctest.log)}"
}
# Whether $2 stands exactly once in file $1.
stands_once() {
  python3 - "$1" "$2" <<'EOF'
import sys
try:
    text = open(sys.argv[1]).read()
except OSError:
    sys.exit(1)
sys.exit(0 if text.count(sys.argv[2]) == 1 else 1)
EOF
}
# Replaces the one occurrence of $2 in file $1 by $3; false unless there is exactly one.
plant() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, old, new = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path).read()
if text.count(old) != 1:
    sys.exit(1)
open(path, 'w').write(text.replace(old, new))
EOF
}

printf '%s\n' "$mutants" | {
  while IFS= read -r line; do
    name=${line%%@@*} line=${line#*@@}
    file=${line%%@@*} line=${line#*@@}
    old=${line%%@@*} line=${line#*@@}
    new=${line%%@@*} which=
    case $line in *@@*) which=${line#*@@} ;; esac
    if [ -n "$only" ] && ! printf '%s\n' "$name" | grep -Eq -- "$only"; then continue; fi
    if [ "$check" = 1 ]; then
      if ! stands_once "$source_dir/$file" "$old"; then
        echo "not planted: $name ($file no longer holds the line once)"
        missed=1
      fi
      continue
    fi
    cp "$copy/$file" "$scratch/original"
    if ! plant "$copy/$file" "$old" "$new"; then
      echo "not planted: $name ($file no longer holds the line once)"
      missed=1
      continue
    fi
    if ! cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1; then
      echo "not built: $name (see $scratch/build.log)"
      missed=1
    else
      # ctest -LE soak in its two halves, each stopping at its first failure:
      # the unit tests, then the end-to-end tests.
      unit=$(first_failure -E '^e2e[.]')
      e2e=$(first_failure -R '^e2e[.]')
      if [ -z "$unit" ] && [ -z "$e2e" ]; then
        echo "missed: $name"
        missed=1
      else
        echo "caught: $name (unit: ${unit:-missed}; end to end: ${e2e:-missed})"
        case ${which:-both} in
          e2e) [ -n "$e2e" ] || missed=1 ;;
          unit) [ -n "$unit" ] || missed=1 ;;
          *) if [ -z "$unit" ] || [ -z "$e2e" ]; then missed=1; fi ;;
        esac
      fi
    fi
    cp "$scratch/original" "$copy/$file"
  done
  # The copy as it was, so that the next run starts from it.
  [ "$check" = 1 ] || cmake --build "$build" -j "$jobs" >/dev/null 2>&1 || true
  exit $missed
}
