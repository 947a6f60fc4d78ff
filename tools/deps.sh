#!/bin/sh
# Installs the Debian packages a make rule needs and are not installed yet.
#
#   tools/deps.sh [--fuzzer] PACKAGE...
#
# With --fuzzer it also makes sure that clang can build a fuzz target with the
# sanitizers: their runtime comes in a package whose name changes with the
# clang release, so it is found by asking the installed clang and then the
# package list for what this release offers.
#
# As root it runs apt-get itself, otherwise through sudo; where there is no
# dpkg-query or apt-get (not a Debian system), or neither root nor sudo, it
# names the packages and stops with status 1. The tools can be replaced
# through DPKG_QUERY, APT_GET, APT_CACHE and SUDO.
set -eu

DPKG_QUERY=${DPKG_QUERY:-dpkg-query}
APT_GET=${APT_GET:-apt-get}
APT_CACHE=${APT_CACHE:-apt-cache}
# shellcheck source=tools/as_root.sh
. "$(dirname "$0")/as_root.sh"

fuzzer=no
if [ "${1:-}" = --fuzzer ]; then
  fuzzer=yes
  shift
fi

have() {
  command -v "$1" >/dev/null 2>&1
}

installed() {
  "$DPKG_QUERY" -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Says what to install and stops: it cannot be installed from here.
stop() {
  echo "$1" >&2
  echo "Once they are installed, SKIP_DEPS=1 on the make command line leaves this step out." >&2
  exit 1
}

# Installs the packages given, those not installed yet.
install_missing() {
  missing=""
  for p in "$@"; do
    installed "$p" || missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  as_root || stop "Please install these packages (as root: apt-get install$missing)"
  echo "Installing:$missing"
  $run "$APT_GET" update -qq
  # shellcheck disable=SC2086 # one argument per package
  $run env DEBIAN_FRONTEND=noninteractive "$APT_GET" install -y -qq $missing
}

# True when clang++ links a fuzz target with the address and undefined
# behaviour sanitizers.
fuzzer_links() {
  out=$(mktemp)
  status=0
  printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) {' \
    '  return 0;' '}' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o "$out" - >/dev/null 2>&1 || status=1
  rm -f "$out"
  return $status
}

# The package of clang's sanitizer and fuzzer runtime in this release: the
# unversioned name where the release has one, else the one of clang's major
# version.
runtime_package() {
  major=$(clang -dumpversion | cut -d. -f1)
  for p in libclang-rt-dev "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if "$APT_CACHE" show --no-all-versions "$p" >/dev/null 2>&1; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

if ! have "$DPKG_QUERY" || ! have "$APT_GET"; then
  stop "No dpkg-query or apt-get here: please install these packages (their Debian names): $*"
fi
install_missing "$@"
if [ $fuzzer = yes ] && ! fuzzer_links; then
  if ! p=$(runtime_package); then
    stop "Please install the sanitizer and fuzzer runtime of clang $(clang -dumpversion)"
  fi
  install_missing "$p"
  fuzzer_links || stop "clang cannot link a fuzz target even with $p: please install its sanitizer runtime"
fi
