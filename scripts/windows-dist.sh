#!/bin/sh
# Packs the Windows programs for an operator:
#   windows-dist.sh WIN_BUILD VERSION
# makes WIN_BUILD/velmora-windows-VERSION.zip holding one folder of the same
# name with the four .exe files, stripped, and dist/windows/README.txt.
# The README is UTF-8 with a byte order mark and CRLF line ends: Notepad
# shows that right on every Windows, whatever its code page, where GBK
# would rest on the system's code page being 936 and on Notepad's guess.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "$1" && pwd)
name="velmora-windows-$2"
stage="$win/dist/$name"
rm -rf "$win/dist" "$win/$name.zip"
mkdir -p "$stage"
for exe in velmora velmora-passwd velmora-export velmora-import; do
  x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "$win/$exe.exe"
done
cp "$root/dist/windows/README.txt" "$stage/README.txt"
# -X: without Unix owners and other extra attributes, which Windows ignores.
(cd "$win/dist" && zip -q -X -r "$win/$name.zip" "$name")
echo "Made $win/$name.zip"
