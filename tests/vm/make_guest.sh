#!/bin/sh
# Builds the guest of the test on the real USB serial driver: the kernel of
# the distribution's own package and an initramfs with what the guest needs
# to run the freshly built programs against a converter that the kernel's
# ftdi_sio drives.
#
#   tests/vm/make_guest.sh CACHE OUT INIT RULE PROGRAM...
#
# CACHE keeps what was downloaded, so that a second run needs no network:
# the kernel package (`apt-get download` of the one linux-image-amd64 depends
# on) and the kernel and modules taken out of it. OUT gets `vmlinuz` and
# `initrd.cpio`. INIT becomes the guest's /init, RULE its udev rule. The
# PROGRAMs themselves come in through the test's share; their libraries (as
# ldd names them) go into the initramfs.
#
# The initramfs holds busybox as the shell, udevd and udevadm with the rules
# that give a USB serial tty its group and its /dev/serial/by-id name, the
# modules of the xHCI controller, the FTDI driver and the 9p share with a
# modules.dep (busybox depmod), a terminfo entry for xterm-256color, the
# C.UTF-8 locale, and users root, tech (not in dialout) and mech (in dialout).
#
# Exit status: 0 built; 3 the kernel package cannot be had, or a tool the
# guest is made of is not installed (the reason on stderr: the test skips or
# fails with it); 1 anything else.
set -eu

if [ $# -lt 4 ]; then
  echo "usage: $0 CACHE OUT INIT RULE PROGRAM..." >&2
  exit 1
fi
cache=$1
out=$2
init=$3
rule=$4
shift 4

# The modules the guest loads; what they depend on comes with them.
WANTED="xhci-pci ftdi_sio virtio_pci 9pnet_virtio 9p"

unavailable() {
  echo "$*" >&2
  exit 3
}

for tool in busybox dpkg-deb apt-get apt-cache ldd; do
  command -v "$tool" >/dev/null 2>&1 || unavailable "no $tool here to make the guest of"
done
[ -x /usr/bin/udevadm ] || unavailable "no /usr/bin/udevadm here (the package udev)"
case "$(busybox 2>&1 | head -n 1)" in
  *BusyBox*) ;;
  *) unavailable "busybox does not run here (the package busybox-static)" ;;
esac
if ldd "$(command -v busybox)" >/dev/null 2>&1; then
  unavailable "busybox here is not the static one (the package busybox-static)"
fi

mkdir -p "$cache" "$out"
cache=$(cd "$cache" && pwd)

# The package of the kernel that linux-image-amd64 stands for today.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" { print $2; exit }'
}

# apt-get as root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  else
    sudo -n "$@"
  fi
}

# The kernel package downloaded before, if any.
cached_package() {
  for f in "$cache"/linux-image-*.deb; do
    if [ -f "$f" ]; then
      echo "$f"
      return
    fi
  done
}

deb=$(cached_package)
if [ -z "$deb" ]; then
  package=$(kernel_package)
  if [ -z "$package" ]; then
    # A fresh machine may have no package lists yet.
    as_root apt-get update -qq >/dev/null 2>&1 || true
    package=$(kernel_package)
  fi
  [ -n "$package" ] || unavailable "apt-cache names no package behind linux-image-amd64"
  echo "make_guest: downloading $package" >&2
  # apt's own user may not write into the cache folder: the download goes to
  # a folder of its own first.
  download=$(mktemp -d "$cache/download.XXXXXX")
  chmod 0777 "$download"
  if ! (cd "$download" && apt-get download -qq "$package" >/dev/null 2>&1); then
    rm -rf "$download"
    unavailable "apt-get download $package failed (no network, or no such package)"
  fi
  mv "$download"/*.deb "$cache"/
  rm -rf "$download"
  deb=$(cached_package)
fi

# The kernel and the modules wanted, with those they depend on, out of the
# package once; the stamp names the package and the modules it was made for.
kernel=$cache/kernel
stamp="$(basename "$deb") $WANTED"
if [ "$(cat "$kernel/stamp" 2>/dev/null || true)" != "$stamp" ]; then
  rm -rf "$kernel"
  mkdir -p "$kernel"
  listing=$kernel/listing
  dpkg-deb --fsys-tarfile "$deb" | tar -t >"$listing"
  vmlinuz=$(grep -m 1 '^\./boot/vmlinuz-' "$listing")
  version=${vmlinuz#./boot/vmlinuz-}
  take() {
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel" "$@"
  }
  take "$vmlinuz"
  # A module's file by its name: the kernel writes - and _ alike.
  member() {
    dashes=$(echo "$1" | tr _ -)
    unders=$(echo "$1" | tr - _)
    grep -m 1 -E "/($dashes|$unders)\.ko(\.xz|\.zst|\.gz)?\$" "$listing" || true
  }
  # The modules named, then those they depend on (their .modinfo's
  # depends=), a round at a time, each round taken out of the package at once.
  todo=$WANTED
  done_list=" "
  while [ -n "$todo" ]; do
    files=""
    for m in $todo; do
      case "$done_list" in *" $m "*) continue ;; esac
      done_list="$done_list$m "
      file=$(member "$m")
      [ -n "$file" ] || { echo "make_guest: no module $m in $(basename "$deb")" >&2; exit 1; }
      case "$file" in
        *.ko) ;;
        *) echo "make_guest: $file is compressed; the guest's busybox loads plain .ko" >&2; exit 1 ;;
      esac
      files="$files $file"
    done
    [ -n "$files" ] || break
    # shellcheck disable=SC2086 # one argument per file
    take $files
    next=""
    for file in $files; do
      next="$next $(tr '\0' '\n' <"$kernel/$file" | sed -n 's/^depends=//p' | tr , ' ')"
    done
    todo=$(echo "$next" | xargs)
  done
  mv "$kernel/boot/vmlinuz-$version" "$kernel/vmlinuz"
  rmdir "$kernel/boot"
  echo "$version" >"$kernel/version"
  rm -f "$listing"
  echo "$stamp" >"$kernel/stamp"
fi
version=$(cat "$kernel/version")

root=$(mktemp -d "$out/root.XXXXXX")
trap 'rm -rf "$root"' EXIT
# The guest's / as any system has it, for its users other than root too.
chmod 0755 "$root"

# The same merged /usr as the build machine has, so that what ldd names is
# found at the same path.
mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib" "$root/usr/lib64"
for top in bin sbin lib lib64; do
  if [ -L "/$top" ]; then
    ln -s "$(readlink "/$top")" "$root/$top"
  else
    mkdir -p "$root/$top"
  fi
done
mkdir -p "$root/dev" "$root/proc" "$root/sys" "$root/run" "$root/tmp" "$root/share" \
  "$root/etc/udev/rules.d" "$root/usr/lib/udev/rules.d" "$root/root" "$root/home/tech" \
  "$root/home/mech"
chmod 1777 "$root/tmp"

# A file of the build machine at the same path in the guest, links followed.
copy() {
  mkdir -p "$root$(dirname "$1")"
  cp -L "$1" "$root$1"
}

cp "$(command -v busybox)" "$root/usr/bin/busybox"
ln -s busybox "$root/usr/bin/sh"
copy /usr/bin/udevadm
mkdir -p "$root/usr/lib/systemd"
ln -s ../../bin/udevadm "$root/usr/lib/systemd/systemd-udevd"
for lib in $(for p in /usr/bin/udevadm "$@"; do ldd "$p"; done |
  awk '/=> \// { print $3 } /^[[:space:]]*\/[^ ]+ \(/ { print $1 }' | sort -u); do
  copy "$lib"
done
for r in 50-udev-default.rules 60-serial.rules; do
  copy "/usr/lib/udev/rules.d/$r"
done
cp "$rule" "$root/etc/udev/rules.d/60-tolv.rules"

for dir in /usr/share/terminfo /usr/lib/terminfo /lib/terminfo /etc/terminfo; do
  if [ -f "$dir/x/xterm-256color" ]; then
    mkdir -p "$root/usr/share/terminfo/x"
    cp -L "$dir/x/xterm-256color" "$root/usr/share/terminfo/x/"
    break
  fi
done
[ -f "$root/usr/share/terminfo/x/xterm-256color" ] ||
  unavailable "no terminfo entry xterm-256color here (the package ncurses-base)"
[ -d /usr/lib/locale/C.utf8 ] || unavailable "no C.UTF-8 locale here (the package libc-bin)"
mkdir -p "$root/usr/lib/locale"
cp -R /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"

mkdir -p "$root/lib/modules/$version"
cp -R "$kernel/lib/modules/$version/kernel" "$root/usr/lib/modules/$version/"
busybox depmod -b "$root" "$version"

cat >"$root/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
tech:x:1000:1000:not in dialout:/home/tech:/bin/sh
mech:x:1001:1001:in dialout:/home/mech:/bin/sh
EOF
cat >"$root/etc/group" <<'EOF'
root:x:0:
tty:x:5:
dialout:x:20:mech
tech:x:1000:
mech:x:1001:
EOF
chown 1000:1000 "$root/home/tech" 2>/dev/null || true
chown 1001:1001 "$root/home/mech" 2>/dev/null || true

cp "$init" "$root/init"
chmod 0755 "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$out/initrd.cpio"
cp "$kernel/vmlinuz" "$out/vmlinuz"
