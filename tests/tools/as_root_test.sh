#!/bin/sh
# tools/deps.sh and tools/locales.sh get root the same way: as root they run
# their tool directly, otherwise through $SUDO; where $SUDO is no command and
# they are not root, they run nothing and say so. Their tools are stand-ins
# that note each call.
#
#   as_root_test.sh SOURCE_DIR
set -eu

tree=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
log=$dir/log
printf '#!/bin/sh\necho sudo >>"%s"\nexec "$@"\n' "$log" >"$dir/sudo"
# shellcheck disable=SC2016 # the stand-in's own words
printf '#!/bin/sh\necho "$(basename "$0") $*" >>"%s"\n' "$log" >"$dir/apt-get"
cp "$dir/apt-get" "$dir/localedef"
printf '#!/bin/sh\nexit 1\n' >"$dir/dpkg-query"
chmod +x "$dir/sudo" "$dir/apt-get" "$dir/localedef" "$dir/dpkg-query"

failed=0
# Runs one script with sudo given as $1; its notes of calls, one line.
calls() {
  sudo=$1
  shift
  : >"$log"
  SUDO=$sudo DPKG_QUERY=$dir/dpkg-query APT_GET=$dir/apt-get LOCALEDEF=$dir/localedef \
    "$@" >/dev/null 2>&1 || true
  tr '\n' ' ' <"$log"
}
expect() {
  if [ "$2" != "$3" ]; then
    echo "$1: \"$2\" where \"$3\" was wanted"
    failed=1
  fi
}

if [ "$(id -u)" = 0 ]; then
  via="" without="apt-get"
else
  via="sudo " without=""
fi
deps=$tree/tools/deps.sh
locales=$tree/tools/locales.sh
expect "deps.sh with sudo" "$(calls "$dir/sudo" "$deps" not-a-package)" \
  "${via}apt-get update -qq ${via}apt-get install -y -qq not-a-package "
expect "locales.sh with sudo" "$(calls "$dir/sudo" "$locales" xx_XX.UTF-8)" \
  "${via}localedef -i xx_XX -f UTF-8 xx_XX.UTF-8 "
expect "deps.sh without sudo" "$(calls "$dir/no-sudo" "$deps" not-a-package)" \
  "$([ -n "$without" ] && echo "apt-get update -qq apt-get install -y -qq not-a-package ")"
expect "locales.sh without sudo" "$(calls "$dir/no-sudo" "$locales" xx_XX.UTF-8)" \
  "$([ -n "$without" ] && echo "localedef -i xx_XX -f UTF-8 xx_XX.UTF-8 ")"
exit $failed
