#!/usr/bin/env bash
# Builds the Debian package build/deb/velmora_<version>_<arch>.deb and checks
# it with lintian. Installs any missing build package first.
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-dev: dpkg-shlibdeps, which finds the package's dependencies, and dpkg-buildflags.
VELMORA_EXTRA_PACKAGES="dpkg-dev ${VELMORA_EXTRA_PACKAGES:-}" ./scripts/install-deps.sh
build=${VELMORA_DEB_BUILD_DIR:-build/deb}

# Debian's own compiler and linker flags with all hardening, read by CMake
# when it first configures the folder (so the folder starts afresh). CMake
# does not read CPPFLAGS, which holds _FORTIFY_SOURCE.
rm -rf "$build"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
# The prefix is compiled in: the program tells its installed place by it.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB)

deb=$(echo "$build"/velmora_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
