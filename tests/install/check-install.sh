#!/usr/bin/env bash
# Usage: check-install.sh BUILD_DIR SOURCE_DIR PREFIX VERSION
# Runs `cmake --install` into a temporary DESTDIR and checks what lands there.
set -uo pipefail
build=$1 source=$2 prefix=$3 version=$4
id=org.velmora.Velmora

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli groff gzip; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: run scripts/install-deps.sh (desktop-file-utils, appstream)"
done
((failures == 0)) || exit 1

if ! DESTDIR="$dest" cmake --install "$build" >"$dest.log" 2>&1; then
  cat "$dest.log" >&2
  rm -f "$dest.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$dest.log"
root=$dest$prefix

# Everything lies under the prefix.
outside=$(find "$dest" -mindepth 1 \( -type f -o -type l \) ! -path "$root/*")
[[ -z $outside ]] || fail "installed outside $prefix: $outside"

for program in velmora velmora-cli; do
  [[ -x $root/bin/$program ]] || fail "bin/$program missing or not executable"
done
for file in share/doc/velmora/velmora.html share/doc/velmora/copyright \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/velmora/translations/velmora_qt_ja.qm; do
  [[ -f $root/$file ]] || fail "$file missing"
done

# The guide's pictures, all of them, and every picture the guide names.
diff -r -x '.*' "$source/docs/images" "$root/share/doc/velmora/images" >/dev/null ||
  fail "share/doc/velmora/images differs from docs/images"
while read -r picture; do
  [[ -f $root/share/doc/velmora/$picture ]] || fail "velmora.html names $picture, not installed"
done < <(grep -o 'src="images/[^"]*"' "$source/docs/velmora.html" | sed 's/^src="//; s/"$//')

# Each PNG icon lies in the folder of its own pixel size.
sizes=0
for png in "$root"/share/icons/hicolor/*x*/apps/$id.png; do
  [[ -f $png ]] || break
  folder=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [[ $actual == "$folder" ]] || fail "icon in $folder is $actual"
  sizes=$((sizes + 1))
done
((sizes >= 4)) || fail "only $sizes PNG icon sizes installed"

for page in velmora velmora-cli; do
  file=$root/share/man/man1/$page.1.gz
  if [[ ! -f $file ]]; then
    fail "share/man/man1/$page.1.gz missing"
    continue
  fi
  warnings=$(gzip -dc "$file" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "$page.1: $warnings"
  gzip -dc "$file" | grep -q "^\.TH ${page^^} 1 .*Velmora $version" || fail "$page.1: title line"
done
# Every option velmora-cli --help names is in its manual page. The page is
# read once: grep -q ending a pipe early would fail it under pipefail.
cli_page=$(gzip -dc "$root/share/man/man1/velmora-cli.1.gz" | sed 's/\\-/-/g')
for option in $("$root/bin/velmora-cli" --help | grep -oE '^  (-[a-z]|--[a-z-]+)' | tr -d ' '); do
  grep -q -- "$option" <<<"$cli_page" || fail "velmora-cli.1 lacks $option"
done

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $id.desktop"
for key in 'Name' 'Name\[ja\]' 'Comment\[ja\]' 'Keywords\[ja\]' 'Exec' 'Icon'; do
  grep -q "^$key=" "$desktop" || fail "$id.desktop has no $key"
done
grep -qx 'Categories=Graphics;Utility;' "$desktop" || fail "$id.desktop: Categories"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -x $root/bin/$exec_program ]] || fail "Exec=$exec_program is not an installed program"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"

metainfo=$root/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $id.metainfo.xml"
grep -q '<summary xml:lang="ja">' "$metainfo" || fail "metainfo has no Japanese summary"
grep -q '<screenshot' "$metainfo" || fail "metainfo has no screenshot"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo names no release $version"

cli_version=$("$root/bin/velmora-cli" --version) || fail "installed velmora-cli --version"
[[ $cli_version == "velmora-cli $version" ]] || fail "velmora-cli --version: $cli_version"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree under $prefix: all checks passed"
