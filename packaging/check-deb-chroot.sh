#!/usr/bin/env bash
# Usage: packaging/check-deb-chroot.sh DEB [CHROOT_DIR]
# Installs DEB with apt-get into a clean Debian 12 chroot (debootstrap from
# Debian's archive; needs root and the debootstrap package), then as a new
# user runs velmora-cli --version, starts velmora as its menu entry says under
# Xvfb, chooses 設定 > 動作位置保存 with xdotool and checks that the settings
# landed in ~/.config/velmora/ (folder mode 0700). A CHROOT_DIR that already
# holds a system is reused.
set -euo pipefail
deb=$(realpath "$1")
root=${2:-/tmp/velmora-chroot}

if [[ ! -x $root/bin/bash ]]; then
  command -v debootstrap >/dev/null ||
    VELMORA_EXTRA_PACKAGES=debootstrap "$(dirname "$0")/../scripts/install-deps.sh"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
trap 'umount "$root/dev" "$root/proc"' EXIT
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

chroot "$root" env DEBIAN_FRONTEND=noninteractive bash -c "
  apt-get update -q >/dev/null
  apt-get install -y -q /tmp/$(basename "$deb") >/dev/null
  apt-get install -y -q xvfb xauth xdotool >/dev/null
  id tester >/dev/null 2>&1 || useradd -m tester
  rm -rf /home/tester/.config"

cat >"$root/tmp/velmora-session.sh" <<'SESSION'
#!/bin/bash
set -u
cd ~
velmora-cli --version || { echo "FAIL: velmora-cli --version"; exit 1; }
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:7
sleep 1
command=$(sed -n 's/^Exec=//p' /usr/share/applications/org.velmora.Velmora.desktop)
$command >/tmp/velmora.log 2>&1 &
app=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --name '^Velmora' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.2
done
status=0
if [[ -z $window ]]; then
  echo "FAIL: no Velmora window"; status=1
else
  echo "started from the menu entry (Exec=$command): window $(xdotool getwindowname "$window")"
  xdotool windowfocus --sync "$window"
  sleep 0.5
  xdotool key --window "$window" alt+s
  sleep 0.5
  xdotool key p
  sleep 1
  if [[ $(stat -c %a ~/.config/velmora 2>/dev/null) == 700 && -f ~/.config/velmora/velmora.ini ]]; then
    echo "settings written: ~/.config/velmora (mode 700)"; cat ~/.config/velmora/velmora.ini
  else
    echo "FAIL: no ~/.config/velmora/velmora.ini"; status=1
  fi
fi
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
kill "$xvfb"; wait "$xvfb" 2>/dev/null
exit $status
SESSION
chmod +x "$root/tmp/velmora-session.sh"
chroot "$root" su - tester -c /tmp/velmora-session.sh
echo "chroot check passed"
