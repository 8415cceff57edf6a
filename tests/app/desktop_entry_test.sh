#!/usr/bin/env bash
# The install step writes a desktop entry that desktop-file-validate accepts, with the program's
# path quoted whatever characters it holds, the audio and project types, the icon and the
# project file type. Usage: desktop_entry_test.sh <source tree>
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/bootstrap installs it)"

install_for() {
  XDG_DATA_HOME="$work/data" HOME="$work" "$root/scripts/install_desktop" "$1" >/dev/null
  entry="$work/data/applications/dorez.desktop"
  [ -f "$entry" ] || fail "no entry for $1"
  desktop-file-validate "$entry" || fail "entry for $1 does not validate"
}

install_for "/opt/DOR EZ/bin/DOR EZ"
grep -qxF 'Exec="/opt/DOR EZ/bin/DOR EZ" %F' "$entry" || fail "plain path: $(grep ^Exec "$entry")"
grep -qx 'Icon=dorez' "$entry" || fail "icon name"
[ -s "$work/data/icons/hicolor/scalable/apps/dorez.svg" ] || fail "icon not installed"
[ -s "$work/data/mime/packages/dorez.xml" ] || fail "project type not installed"
if command -v update-mime-database >/dev/null; then
  grep -q 'application/x-dorez-project:\*\.qel' "$work/data/mime/globs2" || fail ".qel not registered"
fi
mime="$(grep '^MimeType=' "$entry")"
for type in audio/wav audio/x-wav audio/x-aiff audio/flac audio/mpeg audio/ogg audio/mp4 audio/x-m4a audio/aac \
            audio/x-caf application/x-dorez-project; do
  [[ ";${mime#MimeType=}" == *";$type;"* ]] || fail "missing $type"
done

# Characters the Exec key reserves are escaped, and the entry still validates.
install_for '/tmp/a "b" $c `d` \e 100%/DOR EZ'
grep -qxF 'Exec="/tmp/a \\"b\\" \\$c \\`d\\` \\\\e 100%%/DOR EZ" %F' "$entry" || fail "escaped path: $(grep ^Exec "$entry")"

# A second install replaces the entry and leaves no temporary file behind.
install_for "/opt/other/DOR EZ"
grep -qxF 'Exec="/opt/other/DOR EZ" %F' "$entry" || fail "reinstall"
[ -z "$(find "$work/data/applications" -name '.dorez-*')" ] || fail "temporary file left"
echo "desktop entry: ok"
