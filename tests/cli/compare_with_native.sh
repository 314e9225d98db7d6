#!/usr/bin/env bash
# Runs the native tool and tavrik.exe (under wine) in every mode on the sample game,
# on a game of frames of every filter, shift and flag byte, on the sample game in a
# folder named outside the ANSI code page written into folders whose paths pass 300
# characters, and on the sample game as a disc image (made by xorriso, the archive
# in a subfolder), as a raw image made from it and as a game folder, each in such
# a folder, and (where the Windows build reads them) as CSO and ZSO images of it:
# every output file must be the same, byte for byte, and so must the console but
# for line ends and the header's folder.
set -euo pipefail
native="$1"
exe="$2"
wine="$3"
compressed="${4:-OFF}"
write_cso="$(cd "$(dirname "$0")" && pwd)/scripts/write_cso.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
windows_path() { local path="${1//\//\\}"; echo "Z:$path"; }
failed=0
# Arguments reach wine as UTF-8, whatever the caller's locale.
export LC_ALL=C.UTF-8
long="$(printf 'l%.0s' {1..150})/$(printf 'm%.0s' {1..150})"
# A raw image of 2,352-byte Mode 2 Form 1 sectors holding a plain one's (error codes zero).
raw_image() {
  perl -e 'binmode STDIN; binmode STDOUT;
    while (read(STDIN, my $data, 2048) == 2048) {
      print "\x00" . ("\xFF" x 10) . "\x00" . "\x00\x02\x00\x02" . "\x00\x00\x08\x00\x00\x00\x08\x00" . $data . ("\x00" x 280);
    }' <"$1" >"$2"
}
kinds="small stress unicode image raw folder"
[ "$compressed" = ON ] && kinds="$kinds cso zso"
for kind in $kinds; do
  game="$work/$kind"
  out_linux="$game/linux"
  out_windows="$game/windows"
  flag=""
  [ "$kind" = stress ] && flag=--stress
  if [ "$kind" != small ] && [ "$kind" != stress ]; then
    game="$work/$kind/音楽 Кириллица 😀"
    out_linux="$game/$long/linux"
    out_windows="$game/$long/windows"
  fi
  mkdir -p "$out_linux/bgm" "$out_linux/stress" "$out_windows/bgm" "$out_windows/stress"
  "$native/tools/tavrik-mksample" $flag "$game" >/dev/null
  data="$game/TUNE_BK.DS"
  if [ "$kind" = image ] || [ "$kind" = raw ] || [ "$kind" = folder ] || [ "$kind" = cso ] || [ "$kind" = zso ]; then
    mkdir -p "$game/disc/SOUND"
    mv "$game/TUNE_BK.DS" "$game/disc/SOUND/"
    mv "$game/KOVA_318.42" "$game/disc/"
    data="$game/disc"
    if [ "$kind" != folder ]; then
      xorriso -as mkisofs -quiet -o "$game/game.iso" "$game/disc" 2>/dev/null
      rm -rf "$game/disc"
      data="$game/game.iso"
    fi
    if [ "$kind" = raw ]; then
      raw_image "$game/game.iso" "$game/game.bin"
      rm "$game/game.iso"
      data="$game/game.bin"
    fi
    if [ "$kind" = cso ] || [ "$kind" = zso ]; then
      # Debian's own python, where python3-lz4 puts its module, before any other.
      python=python3
      [ -x /usr/bin/python3 ] && python=/usr/bin/python3
      "$python" "$write_cso" "$game/game.iso" "$game/game.$kind" "$([ "$kind" = cso ] && echo cso1 || echo zso)" 16384 2
      rm "$game/game.iso"
      data="$game/game.$kind"
    fi
  fi
  for mode in -l "" -e -d; do
    set +e
    "$native/tavrik" $mode "$data" "$out_linux" >"$game/linux.txt"
    linux_status=$?
    "$wine" "$exe" $mode "$(windows_path "$data")" "$(windows_path "$out_windows")" >"$game/windows.txt"
    windows_status=$?
    set -e
    tr -d '\r' <"$game/windows.txt" | sed '3{/^\(extract\|decode\) to /d}' >"$game/windows.cmp"
    sed '3{/^\(extract\|decode\) to /d}' "$game/linux.txt" >"$game/linux.cmp"
    if [ "$linux_status" != "$windows_status" ] || ! cmp -s "$game/linux.cmp" "$game/windows.cmp"; then
      echo "$kind ${mode:-(interleave)}: console or status differs ($linux_status, $windows_status)"
      diff "$game/linux.cmp" "$game/windows.cmp" | head -20
      failed=1
    fi
    if ! diff -r "$out_linux" "$out_windows" >/dev/null; then
      echo "$kind ${mode:-(interleave)}: output files differ"
      diff -r "$out_linux" "$out_windows" | head -5
      failed=1
    fi
  done
  echo "$kind: $(find "$out_linux" -type f | wc -l) files compared"
done
exit $failed
