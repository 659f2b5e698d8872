#!/usr/bin/env bash
# Installs the Debian 12 packages Velmora needs to build, run and test.
# Only packages that are missing are installed; apt-get runs through sudo
# when this script is not run as root, and waits while another package manager
# holds the lock. VELMORA_SKIP_DEPS=1 skips the step, for
# a machine whose packages are installed some other way.
set -euo pipefail

if [[ "${VELMORA_SKIP_DEPS:-}" == 1 ]]; then
  echo "install-deps.sh: VELMORA_SKIP_DEPS=1, no packages checked or installed" >&2
  exit 0
fi

packages=(
  g++
  cmake
  ninja-build
  lld
  pkg-config
  qt6-base-dev
  qt6-base-dev-tools
  libgl-dev
  libjpeg-dev
  libsqlite3-dev
  nettle-dev
  libjpeg-turbo-progs
  time
  libgtest-dev
  libgmock-dev
  fonts-ipafont-gothic
  xdg-utils
  qt6-translations-l10n
  qt6-l10n-tools
  desktop-file-utils
  appstream
  lintian
)

if [[ "${VELMORA_EXTRA_PACKAGES:-}" != "" ]]; then
  read -r -a extra <<<"$VELMORA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

# Without dpkg nothing can tell what is installed: name the packages instead.
if ! command -v dpkg-query >/dev/null 2>&1; then
  {
    echo "install-deps.sh: dpkg-query not found; this script installs Debian packages only."
    echo "Install these packages (Debian 12 names; your system's may differ) by hand:"
    echo "  ${packages[*]}"
    echo "then set VELMORA_SKIP_DEPS=1 to skip this step (VELMORA_SKIP_DEPS=1 ./scripts/test.sh)."
  } >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

# Another package manager (an unattended upgrade, a second apt-get) may hold
# apt's or dpkg's lock for a while: wait for it, VELMORA_APT_LOCK_WAIT seconds
# at most in all, then give up naming the cause.
lock_wait=${VELMORA_APT_LOCK_WAIT:-600}
deadline=$((SECONDS + lock_wait))
apt_get() {
  local errors status waiting=
  errors=$(mktemp)
  while true; do
    "${sudo_cmd[@]}" apt-get "$@" 2>"$errors" && status=0 || status=$?
    if ((status == 0)) || ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if ((SECONDS >= deadline)); then
      cat "$errors" >&2
      rm -f "$errors"
      echo "install-deps.sh: the package manager's lock was still held after ${lock_wait} s;" \
        "run this again once the other package manager has finished" \
        "(or set VELMORA_APT_LOCK_WAIT to wait longer)" >&2
      return "$status"
    fi
    if [[ -z $waiting ]]; then
      echo "install-deps.sh: another package manager holds the lock" \
        "($(grep -m1 -oE 'held by process [0-9]+( \([^)]*\))?' "$errors" || echo 'apt or dpkg'));" \
        "waiting up to ${lock_wait} s" >&2
      waiting=1
    fi
    sleep 2
  done
}

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
