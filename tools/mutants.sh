#!/bin/sh
# Plants single-line faults, one at a time, in a scratch copy of the tree and
# says for each whether `ctest -LE soak` catches it, with the first unit test
# and the first end-to-end test that fail. Run by hand (it takes a while),
# never by make test:
#
#   tools/mutants.sh [-j JOBS] [SCRATCH]
#
# SCRATCH (default: a new folder under /tmp) keeps the copy and its build, so
# that a second run builds only what a mutant changes. Prints one line per
# mutant, "caught" or "missed", and ends with status 1 when one was missed
# by the unit tests or by the end-to-end tests.
set -eu

jobs=4
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-$(mktemp -d /tmp/tolv-mutants-XXXXXX)}
copy=$scratch/tree
build=$scratch/build

mkdir -p "$copy"
# The tree as it stands, edits not yet committed included; no build folders.
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$copy" -xf -
# Built as make build builds it, so that the unchanged copy passes as make test sees it.
cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
echo "building the unchanged copy in $build ..."
cmake --build "$build" -j "$jobs" >/dev/null

# One mutant a line: name|file|text as it stands|text instead. The text must
# stand exactly once in the file.
mutants='a read window one tick short|link/serial_line.h|kReadWindowTicks = 2;|kReadWindowTicks = 1;
the request checksum without its seed|link/frame.cpp|static_cast<uint8_t>(kLead + fn + p1|static_cast<uint8_t>(fn + p1
the answer checksum seeded with 0|link/reply_check.cpp|unsigned sum = At(reply, 0);|unsigned sum = 0;
low and high byte swapped|app/records.h|bytes[2 * k] | (bytes[2 * k + 1] << 8)|bytes[2 * k + 1] | (bytes[2 * k] << 8)
a sent byte missing from the echo|link/serial_line.cpp|for (size_t i = 0; i < taken; ++i) AddEcho|for (size_t i = 1; i < taken; ++i) AddEcho
one decimal fewer|app/decode.cpp|* 3 / 10 + 1, kMaxDecimals|* 3 / 10, kMaxDecimals
PgDn as PgUp|term/key_decoder.cpp|{KEY_NPAGE, 0x00, scan::kPgDn}|{KEY_NPAGE, 0x00, scan::kPgUp}
settings not restored at close|serial/serial.cpp|if (h->settings_changed && restore) tcsetattr|if (false) tcsetattr
the counter period|app/live_page.h|CounterPeriod = 45018;|CounterPeriod = 45017;
the list'"'"'s column width|ui/pick_list.cpp|((i - list.top) / list.rows) * (list.width + 2)|((i - list.top) / list.rows) * (list.width + 1)
F8'"'"'s scan code|term/key_buffer.h|kF8 = 0x42|kF8 = 0x43
no farewell|link/lifecycle.cpp|    SendFarewell();|    // SendFarewell();
the clear-all p3|link/requests.cpp|n == -1 ? 0xFF : 0x00|n == -1 ? 0x00 : 0x00'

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
  while IFS='|' read -r name file old new; do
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
        if [ -z "$unit" ] || [ -z "$e2e" ]; then missed=1; fi
      fi
    fi
    cp "$scratch/original" "$copy/$file"
  done
  # The copy as it was, so that the next run starts from it.
  cmake --build "$build" -j "$jobs" >/dev/null 2>&1 || true
  exit $missed
}
