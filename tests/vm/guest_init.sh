#!/bin/sh
# The guest's first process: the system brought up as far as the checks
# need it (the file systems, the modules of the xHCI controller, the FTDI
# driver and the share, udevd), then the checks from the share, then the
# power off. What the checks print reaches the host on the console; the last
# line says how they ended.
export PATH=/usr/bin:/usr/sbin
/usr/bin/busybox --install -s /usr/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts -o gid=5,mode=0620,ptmxmode=0666 devpts /dev/pts
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp

status=1
if ! modprobe -a xhci-pci ftdi_sio virtio_pci 9pnet_virtio 9p; then
  echo "guest: the modules did not load"
elif ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share; then
  echo "guest: the share did not mount"
else
  # udevd makes the node's group and the by-id link, and runs the project's
  # rule, for the converter already there and for each plug after.
  /usr/lib/systemd/systemd-udevd --daemon
  udevadm trigger --action=add
  udevadm settle --timeout=30
  /share/bin/tolv-vm-guest --gtest_color=no
  status=$?
fi
echo "@@tolv-vm end $status"
sync
poweroff -f
