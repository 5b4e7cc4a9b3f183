#!/usr/bin/env bash
# Installs the Debian packages that training the networks needs. Idempotent, non-interactive, run as root.
set -euo pipefail

PACKAGES=(
  python3 python3-numpy python3-onnx python3-opencv
  python3-torch libopenblas0-pthread
  fonts-dejavu-core fonts-dejavu-extra fonts-opendin fonts-liberation2 fonts-freefont-ttf
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "models/install-deps: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  echo "models/install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
