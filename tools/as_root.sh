# shellcheck shell=sh
# How tools/deps.sh and tools/locales.sh run a command as root; sourced by
# them, never run. as_root sets `run` to nothing for root and to $SUDO
# (sudo unless given) where that is a command, and is false where neither is.
SUDO=${SUDO:-sudo}

as_root() {
  if [ "$(id -u)" = 0 ]; then
    run=""
  elif command -v "$SUDO" >/dev/null 2>&1; then
    # shellcheck disable=SC2034 # the sourcing script's
    run=$SUDO
  else
    return 1
  fi
}
