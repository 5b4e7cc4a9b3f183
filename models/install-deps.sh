#!/usr/bin/env bash
# Installs the Debian packages that training the networks needs. Idempotent, non-interactive, run as root.
set -euo pipefail

PACKAGES=(
  python3 python3-numpy python3-onnx python3-opencv
  python3-torch libopenblas0-pthread
  fonts-dejavu-core fonts-dejavu-extra fonts-opendin fonts-liberation2 fonts-freefont-ttf
  fonts-crosextra-carlito fonts-noto-core fonts-noto-extra fonts-paratype fonts-lato
  fonts-adf-gillius fonts-inter fonts-cabin fonts-go fonts-karla fonts-cantarell
  fonts-adf-switzera fonts-adf-universalis fonts-clear-sans fonts-play fonts-routed-gothic
  # harder detector scenes (lpr/hard_scenes.py): real-photo backgrounds that the held-out look does not use
  plasma-workspace-wallpapers
  # the held-out look (lpr/heldout.py): faces of other families, background pictures
  fonts-liberation fonts-roboto-unhinted fonts-open-sans fonts-urw-base35 fonts-b612 gnome-backgrounds
)

bash "$(dirname "$0")/../scripts/install-missing-packages.sh" "${PACKAGES[@]}"
