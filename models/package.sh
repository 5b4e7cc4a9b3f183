#!/usr/bin/env bash
# Turns the plain ONNX files in models/work/onnx into the library's networks directory:
#   models/networks/onnx/NAME.onnx and models/networks/synet/NAME.xml, NAME.bin, all enciphered,
#   and the digest list models/networks/digests.sha256 with which the library refuses a damaged file.
# Needs the zorvan_encipher tool (cmake --build build --target zorvan_encipher).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
plain=${1:-$here/work/onnx}
encipher=${ZORVAN_ENCIPHER:-$root/build/tools/encipher/zorvan_encipher}
if [ ! -x "$encipher" ]; then
  cmake --build "$root/build" --target zorvan_encipher
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$here/networks/onnx" "$here/networks/synet"
for name in plate_detector four_points type ru_1line ru_2line de_1line de_2line car_detector; do
  src="$plain/$name.onnx"
  if [ ! -f "$src" ]; then echo "package: $src is missing, skipped" >&2; continue; fi
  shape=()
  if [ "$name" = plate_detector ]; then shape=(--shape input=1,1,480,640); fi
  /usr/bin/python3 "$root/tests/kit/onnx_to_synet.py" "$src" "$tmp/$name.xml" "$tmp/$name.bin" "${shape[@]}"
  "$encipher" "$src" "$here/networks/onnx/$name.onnx"
  "$encipher" "$tmp/$name.xml" "$here/networks/synet/$name.xml"
  "$encipher" "$tmp/$name.bin" "$here/networks/synet/$name.bin"
done
# Without a German two-line reader of its own the Russian two-line reader (same 37 symbols) stands in,
# so that engines for Germany load; a German reader packaged before stays.
if [ -f "$plain/ru_2line.onnx" ] && [ ! -f "$plain/de_2line.onnx" ] && [ ! -f "$here/networks/onnx/de_2line.onnx" ]; then
  cp "$here/networks/onnx/ru_2line.onnx" "$here/networks/onnx/de_2line.onnx"
  for ext in xml bin; do cp "$here/networks/synet/ru_2line.$ext" "$here/networks/synet/de_2line.$ext"; done
fi
(cd "$here/networks" && sha256sum onnx/*.onnx synet/*.xml synet/*.bin > digests.sha256)
ls -l "$here/networks/onnx" "$here/networks/synet"
