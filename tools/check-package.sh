#!/usr/bin/env bash
# Builds the Debian package and checks it with dpkg-deb: its control fields, that it installs
# the executable, the desktop entry, the icons, the manual page and the documents Debian asks
# for, and that the executable it holds starts (and, without a display, ends as the application
# does: status 101); then with lintian, which must find no error, no warning and no missing
# hardening, and with hardening-check, which must answer "no" for no protection. Also checks
# the five packaging icons. Prints one line per check; fails when any fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build}
cd "$here"

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f "$build_dir"/package/velmora-gui_*.deb
if ! cmake --build "$build_dir" --target package >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: the package could not be built"
  exit 1
fi
deb=$(ls "$build_dir"/package/velmora-gui_*_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAILED: no package in $build_dir/package"; exit 1; }
dpkg-deb --info "$deb" >"$work/info"
dpkg-deb --contents "$deb" >"$work/contents"
dpkg-deb --extract "$deb" "$work/root"

field() { dpkg-deb --field "$deb" "$1"; }
has_entry() { grep -qE "^$1 .* \./$2\$" "$work/contents"; }
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$1"; }
desktop="$work/root/usr/share/applications/velmora-gui.desktop"

check "package name and version" test "$(field Package) $(field Version)" = "velmora-gui 0.1.0"
check "run-time libraries declared" bash -c "dpkg-deb --field '$deb' Depends | grep -q 'libgtk-3-0' && dpkg-deb --field '$deb' Depends | grep -q 'libwebkit2gtk-4.1-0'"
check "executable installed with its mode" has_entry '-rwxr-xr-x' 'usr/bin/velmora-gui'
check "desktop entry installed" has_entry '-rw-r--r--' 'usr/share/applications/velmora-gui.desktop'
check "desktop entry names the application" grep -qx 'Name=Velmora GUI' "$desktop"
check "desktop entry runs the executable" grep -qx 'Exec=velmora-gui' "$desktop"
check "desktop entry names the icon" grep -qx 'Icon=velmora-gui' "$desktop"
check "desktop entry files it under Office" grep -qE '^Categories=(.*;)?Office;' "$desktop"
for size in 32x32 128x128 256x256; do
  check "icon $size installed" test "$(png_size "$work/root/usr/share/icons/hicolor/$size/apps/velmora-gui.png")" = "$size"
done
check "scalable icon installed" test -s "$work/root/usr/share/icons/hicolor/scalable/apps/velmora-gui.svg"
check "manual page installed" has_entry '-rw-r--r--' 'usr/share/man/man1/velmora-gui.1.gz'
check "copyright file in the machine-readable format" grep -qx \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$work/root/usr/share/doc/velmora-gui/copyright"
check "copyright file names the bundled front-end libraries" bash -c \
  "grep -qx 'Files: ui/node_modules/react/\*' '$work/root/usr/share/doc/velmora-gui/copyright' && grep -qx 'License: OFL-1.1' '$work/root/usr/share/doc/velmora-gui/copyright'"
check "changelog installed" has_entry '-rw-r--r--' 'usr/share/doc/velmora-gui/changelog.gz'
check "packaged executable starts and ends without a display with status 101" bash -c \
  "env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 '$work/root/usr/bin/velmora-gui' >/dev/null 2>&1; test \$? -eq 101"

# Lintian's tags of the two failing kinds, printed so that the log says what to fix. It runs
# once with every tag shown (informational and pedantic ones too), for the next check.
lintian_clean() {
  lintian -I --pedantic --fail-on error,warning "$deb" >"$work/lintian" 2>&1
  local status=$?
  grep -E '^[EW]: ' "$work/lintian"
  return $status
}
check "lintian finds no error and no warning" lintian_clean
# The executable is hardened as Debian builds its own (fortified functions, stack protector,
# relro, bind now): lintian names any of these it misses, if only as information.
no_hardening_tag() {
  ! grep -E ': hardening-' "$work/lintian"
}
check "lintian finds the executable hardened" no_hardening_tag
# hardening-check reads the executable itself and also knows what lintian does not look for
# (stack clash protection, control flow integrity): any feature it answers "no" for fails.
hardening_complete() {
  hardening-check "$work/root/usr/bin/velmora-gui" >"$work/hardening" 2>&1
  cat "$work/hardening"
  ! grep -qE ': no([ ,]|$)' "$work/hardening"
}
check "hardening-check finds no missing protection" hardening_complete

icons="$build_dir/icons"
check "icon 32x32.png" test "$(png_size "$icons/32x32.png")" = "32x32"
check "icon 128x128.png" test "$(png_size "$icons/128x128.png")" = "128x128"
check "icon 128x128@2x.png" test "$(png_size "$icons/128x128@2x.png")" = "256x256"
check "icon icon.ico" bash -c "head -c 4 '$icons/icon.ico' | od -An -tx1 | grep -q '00 00 01 00'"
check "icon icon.icns" bash -c "head -c 4 '$icons/icon.icns' | grep -q icns"

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failed"
  exit 1
fi
echo "package check: all passed ($deb)"
