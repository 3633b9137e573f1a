#!/usr/bin/env bash
# The back end's floors, read from its own includes. From the bottom: util (what every
# subsystem shares), the shell's core (commands, arguments, the handler), the three subsystems
# (book, lang, publish), each on its own, and at the top the application's start-up and the
# desktop window. An include runs only downwards, and only the desktop window includes GTK or
# WebKit; src/util, the floor every other stands on, has no circle of includes among its units.
# A newcomer moving a file learns here, not from a tangle of rebuilds, where it belongs.
# Prints every include that breaks a floor; fails when there is one.
set -uo pipefail
src=${1:?usage: floors.sh <src folder>}
cd "$src" || exit 2

broken=0
# forbid <folder> <what it must not include, as an extended pattern of the included path> <why>
forbid() {
  local folder=$1 pattern=$2 why=$3 found
  found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder" \
    --include='*.cpp' --include='*.hpp' --include='*.h')
  if [ -n "$found" ]; then
    echo "$why:"
    echo "$found" | sed 's/^/  /'
    broken=1
  fi
}

upper_shell='shell/(desktop|startup)/'
forbid util "shell/|book/|lang/|publish/" "util includes no subsystem"
forbid shell/core "book/|lang/|publish/|$upper_shell" "the shell's core includes no subsystem"
forbid book "lang/|publish/|$upper_shell" "book includes neither lang nor publish"
forbid lang "book/|publish/|$upper_shell" "lang includes neither book nor publish"
forbid publish "book/|lang/|$upper_shell" "publish includes neither book nor lang"
forbid shell/startup "shell/desktop/" "the start-up's command table needs no window"
# GTK, GDK, WebKit and its JavaScript engine, wherever their headers are named.
for folder in util shell/core shell/startup book lang publish; do
  forbid "$folder" "gtk/|gdk/|webkit2?/|jsc/|JavaScriptCore/" "only the desktop window includes GTK or WebKit ($folder)"
done

# No circle among a folder's units: a unit (name.hpp with its name.cpp) that includes another
# may not be included by it, header or source, however long the way round. tsort names the
# units of every circle it finds.
# no_circle <folder>
no_circle() {
  local folder=$1 found
  found=$(
    for file in "$folder"/*.cpp "$folder"/*.hpp "$folder"/*.h; do
      [ -e "$file" ] || continue
      unit=${file%.*}
      grep -hoE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$folder/[^\"]+\"" "$file" |
        sed -E "s/.*\"([^\"]+)\\.[a-z]+\"/\\1/" |
        while read -r included; do echo "$unit $included"; done
    done | tsort 2>&1 >/dev/null | sed -n 's/^tsort: \(-: \)\{0,1\}//p' | grep -v 'input contains a loop'
  )
  if [ -n "$found" ]; then
    echo "$folder has a circle of includes through:"
    echo "$found" | sed 's/^/  /'
    broken=1
  fi
}
no_circle util

[ "$broken" -eq 0 ] && echo "the back end's floors hold"
exit "$broken"
