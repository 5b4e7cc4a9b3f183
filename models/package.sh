#!/usr/bin/env bash
# Turns plain ONNX files into a networks directory as the library reads it:
#   DEST/onnx/NAME.onnx and DEST/synet/NAME.xml, NAME.bin, all enciphered, and the digest list DEST/digests.sha256
#   with which the library refuses a damaged file.
#
#   bash models/package.sh [PLAIN_DIR [DEST]]     # defaults: models/work/onnx, models/work/networks
#
# Only the networks of PLAIN_DIR are written; the others in DEST stay. The shipped models/networks is a DEST only
# when named: make models (make_models.py) packages into models/work/networks and installs from there only after its
# check passed.
# Needs the zorvan_encipher tool (cmake --build build --target zorvan_encipher).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
plain=${1:-$here/work/onnx}
dest=${2:-$here/work/networks}
encipher=${ZORVAN_ENCIPHER:-$root/build/tools/encipher/zorvan_encipher}
if [ ! -x "$encipher" ]; then
  cmake --build "$root/build" --target zorvan_encipher
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$dest/onnx" "$dest/synet"
for name in plate_detector four_points type ru_1line ru_2line de_1line de_2line car_detector; do
  src="$plain/$name.onnx"
  if [ ! -f "$src" ]; then echo "package: $src is missing, skipped" >&2; continue; fi
  shape=()
  if [ "$name" = plate_detector ]; then shape=(--shape input=1,1,480,640); fi
  /usr/bin/python3 "$root/tests/kit/onnx_to_synet.py" "$src" "$tmp/$name.xml" "$tmp/$name.bin" "${shape[@]}"
  "$encipher" "$src" "$dest/onnx/$name.onnx"
  "$encipher" "$tmp/$name.xml" "$dest/synet/$name.xml"
  "$encipher" "$tmp/$name.bin" "$dest/synet/$name.bin"
done
# Without a German two-line reader of its own the Russian two-line reader (same 37 symbols) stands in,
# so that engines for Germany load; a German reader packaged before stays.
if [ -f "$plain/ru_2line.onnx" ] && [ ! -f "$plain/de_2line.onnx" ] && [ ! -f "$dest/onnx/de_2line.onnx" ]; then
  cp "$dest/onnx/ru_2line.onnx" "$dest/onnx/de_2line.onnx"
  for ext in xml bin; do cp "$dest/synet/ru_2line.$ext" "$dest/synet/de_2line.$ext"; done
fi
(cd "$dest" && sha256sum onnx/*.onnx synet/*.xml synet/*.bin > digests.sha256)
ls -l "$dest/onnx" "$dest/synet"
