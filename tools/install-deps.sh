#!/usr/bin/env bash
# Brings every Debian package and npm module the build, the tests and the window need.
# Idempotent and quick when everything is already there: apt runs only for what is missing,
# npm only when the lock file changed since the last install.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

debian_packages=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  libbrotli-dev nlohmann-json3-dev libcurl4-openssl-dev libpcre2-dev
  libvips-dev libarchive-dev libsodium-dev libgit2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
  # the Debian package: its icons drawn from the logo (the same program draws SVG pictures at
  # run time), its library dependencies, its checkers (lintian, hardening-check)
  librsvg2-bin dpkg-dev lintian devscripts
  # programs the application calls
  pandoc grammalecte-cli emacs-nox
  # dating the EPUB: its modification date is set in the archive after pandoc wrote it
  zip
  # data the application reads
  mythes-fr mythes-en-us
  # tests: a real window, its driver, and the reference tools we check against (git makes the
  # repositories the word history is read from)
  git xvfb xauth webkit2gtk-driver age epubcheck default-jre-headless
  libvips-tools libmythes-dev imagemagick webp python3 curl x11-utils xdotool
  # a FUSE mount, where no lease tells who writes a file
  bindfs
  # Japanese and Chinese glyphs, so that screenshots of those interface languages can be read
  fonts-wqy-microhei
  # unpacking the LanguageTool server's archive (the README says how to run it)
  unzip
)

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# nodejs/npm may come from outside Debian on a developer machine: a working node is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      # Installing Debian packages needs root: say how to get there rather than fail on a
      # missing command half-way.
      echo "$0: these Debian packages are missing, and installing them needs root; sudo is not installed:" >&2
      echo "  ${filtered[*]}" >&2
      echo "Run this script as root (su -c 'bash $0'), or install sudo and add yourself to the sudo group," >&2
      echo "or install the packages as root yourself, then run the script again:" >&2
      echo "  apt-get install --no-install-recommends ${filtered[*]}" >&2
      exit 1
    fi
    sudo_cmd="sudo"
  fi
  echo "installing: ${filtered[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

# Front-end modules: reinstall only when the lock file changed.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.install-stamp"
  sum=$(sha256sum "$here/ui/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund)
    echo "$sum" > "$stamp"
  fi
fi
