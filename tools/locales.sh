#!/bin/sh
# Makes the locales the tests start the tester under, those not there yet:
#
#   tools/locales.sh LOCALE...        (for example ru_RU.UTF-8 de_DE.UTF-8)
#
# A locale is there when the C library can set it with its character set.
# One that is not is made with localedef from the definitions of the
# `locales` package: as root directly, otherwise through sudo. Where neither
# works it says which locales are missing and why, and goes on: the tests that
# need them fail under CI and are skipped, with that reason, elsewhere. The
# tools can be replaced through LOCALEDEF and SUDO.
set -u

LOCALEDEF=${LOCALEDEF:-localedef}
# shellcheck source=tools/as_root.sh
. "$(dirname "$0")/as_root.sh"

# Whether `locale` (language_TERRITORY.CHARSET) can be set, in that charset.
there() {
  charset=${1#*.}
  [ "$(LC_ALL=$1 locale charmap 2>/dev/null)" = "$charset" ]
}

missing=""
for name in "$@"; do
  there "$name" || missing="$missing $name"
done
[ -n "$missing" ] || exit 0

if ! as_root; then
  echo "tools/locales.sh: cannot make the locales$missing (neither root nor sudo);" \
    "as root: localedef -i LANGUAGE_TERRITORY -f CHARSET LOCALE for each" >&2
  exit 0
fi

for name in $missing; do
  echo "Making the locale $name"
  # localedef says warnings of the definitions with status 1 even where the
  # locale was made: whether it is there now is what counts.
  $run "$LOCALEDEF" -i "${name%%.*}" -f "${name#*.}" "$name" >/dev/null 2>&1
  there "$name" || echo "tools/locales.sh: the locale $name could not be made" \
    "(is the locales package installed?)" >&2
done
exit 0
