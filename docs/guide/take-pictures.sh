#!/usr/bin/env bash
# Takes the user guide's pictures (docs/guide/pictures/*.png) again from a built bundle:
# each window is opened in the bundle's editor on a private Xvfb by the screenshot tool
# (tarno-shot --script: the clicks a user makes), the screen is captured and cut to the
# window that opened last (tarno-pngcrop); the main window is the editor's own picture.
# Every picture starts from a fresh editor with fresh settings (the Gray scheme, 100 %),
# on a plug-in set up for a stereo track.
#
#   bash docs/guide/take-pictures.sh [BUILD]      (BUILD: the build tree, default build)
#
# Needs Xvfb (package xvfb). Run it after a change of the editor's look or of a window
# the guide shows, look at the pictures, and commit them: the build copies them into
# Tarnovelite.vst3/Contents/Resources/guide/pictures/. The points below are the editor's
# pixels at 100 %; the host's window is first moved away from the screen's edges, so
# that windows centred over the editor lie wholly on the screen.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shot=$build/tools/tarno-shot
crop=$build/tools/tarno-pngcrop
bundle=$build/plugins/Tarnovelite.vst3
pictures=docs/guide/pictures
for f in "$shot" "$crop" "$bundle"; do
  [ -e "$f" ] || { echo "take-pictures: $f is missing: build the tree first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$pictures"

# run NAME STEPS...: plays the steps on a fresh editor with a settings folder of its own.
run() {
  local name=$1
  shift
  printf '%s\n' "movewin 200 150" "$@" > "$work/$name.steps"
  XDG_CONFIG_HOME="$work/$name.config" "$shot" --screen 1280x800 --active --plugin "$bundle" --script "$work/$name.steps"
}

# window NAME STEPS...: the steps, then the newest window of the plug-in cut out of the
# screen as pictures/NAME.png.
window() {
  local name=$1
  shift
  local out
  out=$(run "$name" "$@" "wait 1.5" "windows" "screenshot $work/$name-screen.png")
  local geometry
  geometry=$(printf '%s\n' "$out" | awk '$1 == "window" { g = $3 " " $4 " " $5 " " $7 } END { print g }')
  if [ -z "$geometry" ]; then
    echo "take-pictures: no window opened for $name" >&2
    printf '%s\n' "$out" >&2
    exit 1
  fi
  # shellcheck disable=SC2086 # four numbers
  "$crop" "$work/$name-screen.png" $geometry "$pictures/$name.png"
  echo "$pictures/$name.png: window at $geometry"
}

gear="click 525 15"      # the header's settings button
manager="click 551 15"   # the header's preset manager button
io="click 427 41"        # the group bar's I/O button

run main-window "wait 1" "shot $pictures/main-window.png" > /dev/null
echo "$pictures/main-window.png"
window settings "wait 1" "$gear"
window global-settings "wait 1" "$gear" "wait 1" "click 205 179"      # Global settings...
window colours "wait 1" "$gear" "wait 1" "click 302 117"              # Edit colours...
window change-history "wait 1" "$gear" "wait 1" "click 347 179"       # Version change history
window preset-manager "wait 1" "$manager"
window routing "wait 1" "$io"
# Manage... of the routing window, then Factory ROM and its first layout
window routing-presets "wait 1" "$io" "wait 1.5" "click 753 267" "wait 1.5" "click 510 87" "wait 0.5" "click 750 73"
