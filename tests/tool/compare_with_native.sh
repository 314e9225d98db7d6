#!/usr/bin/env bash
# Runs the native tool and tavrik.exe (under wine) in every mode on the sample game
# and on a game of frames of every filter, shift and flag byte: every output file
# must be the same, byte for byte, and so must the console but for line ends and
# the header's folder.
set -euo pipefail
native="$1"
exe="$2"
wine=/usr/lib/wine/wine64
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
windows_path() { local path="${1//\//\\}"; echo "Z:$path"; }
failed=0
for kind in small stress; do
  game="$work/$kind"
  mkdir -p "$game/linux/bgm" "$game/linux/stress" "$game/windows/bgm" "$game/windows/stress"
  flag=""
  [ "$kind" = stress ] && flag=--stress
  "$native/tools/tavrik-mksample" $flag "$game" >/dev/null
  for mode in -l "" -e -d; do
    set +e
    "$native/tavrik" $mode "$game/TUNE_BK.DS" "$game/linux" >"$game/linux.txt"
    linux_status=$?
    "$wine" "$exe" $mode "$(windows_path "$game/TUNE_BK.DS")" "$(windows_path "$game/windows")" >"$game/windows.txt"
    windows_status=$?
    set -e
    tr -d '\r' <"$game/windows.txt" | sed '3{/^\(extract\|decode\) to /d}' >"$game/windows.cmp"
    sed '3{/^\(extract\|decode\) to /d}' "$game/linux.txt" >"$game/linux.cmp"
    if [ "$linux_status" != "$windows_status" ] || ! cmp -s "$game/linux.cmp" "$game/windows.cmp"; then
      echo "$kind ${mode:-(interleave)}: console or status differs ($linux_status, $windows_status)"
      diff "$game/linux.cmp" "$game/windows.cmp" | head -20
      failed=1
    fi
    if ! diff -r "$game/linux" "$game/windows" >/dev/null; then
      echo "$kind ${mode:-(interleave)}: output files differ"
      diff -r "$game/linux" "$game/windows" | head -5
      failed=1
    fi
  done
  echo "$kind: $(find "$game/linux" -type f | wc -l) files compared"
done
exit $failed
