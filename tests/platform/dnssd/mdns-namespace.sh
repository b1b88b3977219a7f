#!/usr/bin/env bash
# Runs a command beside a private Avahi daemon, for the tests of the `mdns`
# label. Meant to run as `unshare --net --mount mdns-namespace.sh <command…>`:
# the loopback interface of a network namespace of its own (up, multicast
# on), a private system D-Bus, a tmpfs over /run/avahi-daemon and a daemon
# with its own configuration, so neither the host's network nor its daemon
# is ever touched. Both daemons are stopped by their pids at the end.
set -euo pipefail

if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "mdns-namespace.sh: run it inside unshare --net --mount" >&2
    exit 2
fi

work=$(mktemp -d)
dbus_pid=""
cleanup() {
    avahi-daemon -k 2>/dev/null || true
    [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
ip link set lo multicast on
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
cat >"$work/avahi-daemon.conf" <<CONF
[server]
host-name=quillmere-mdns-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
[reflector]
[rlimits]
CONF

dbus-daemon --config-file="$work/bus.conf" --fork --print-pid=3 3>"$work/dbus.pid"
dbus_pid=$(cat "$work/dbus.pid")
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"

avahi-daemon -f "$work/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits -D
for _ in $(seq 100); do
    avahi-daemon -c && break
    sleep 0.1
done
avahi-daemon -c

QUILLMERE_PRIVATE_MDNS=1 "$@"
