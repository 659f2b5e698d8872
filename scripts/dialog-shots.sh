#!/usr/bin/env bash
# Renders docs/images/open-dialog.png, docs/images/delete-confirmation.png and
# docs/images/undo-dialog.png and docs/images/protect-settings.png: the open
# dialog, the delete run's confirmation box, the undo dialog and the settings
# dialog's page 保護設定 with Qt's Japanese texts, drawn on a virtual X
# display. Needs the packages xvfb and imagemagick
# (VELMORA_EXTRA_PACKAGES="xvfb imagemagick" scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "$0")/shot-common.sh" dialog_shot
root=$PWD

# A fixed folder in place of the temporary one, as its path shows in both
# pictures; removed on exit as that one would be.
rm -rf "$work"
work=/tmp/velmora-guide
rm -rf "$work"
pics="$work/写真"
mkdir -p "$pics/2024年 旅行"
convert -size 640x480 gradient:'#3d6fc4-#f3e7c9' "$pics/IMG_0412.jpg"
cp "$pics/IMG_0412.jpg" "$pics/IMG_0412 のコピー.jpg"
printf 'Setting=DeleteList\r\n' >"$pics/重複リスト.txt"
printf 'Setting=Sort\r\n' >"$pics/ソート済みリスト.txt"

mkdir -p "$work/削除フォルダ"
# The delete journal of the pictures' run, away from the user's own.
export XDG_STATE_HOME="$work/state"

mkdir -p docs/images
cd "$pics"
# A Japanese locale, as on the user's desktop: the file list's types and dates.
LANG=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x700x24" \
  "$root/$build/bin/dialog_shot" "$root/docs/images/open-dialog.png" \
  "$root/docs/images/delete-confirmation.png" "$pics/IMG_0412.jpg" "$pics/IMG_0412 のコピー.jpg" \
  "$root/docs/images/undo-dialog.png" "$work/削除フォルダ" \
  "$root/docs/images/protect-settings.png" "$pics" "/media/backup/写真"
echo "wrote docs/images/open-dialog.png, delete-confirmation.png, undo-dialog.png and protect-settings.png"
