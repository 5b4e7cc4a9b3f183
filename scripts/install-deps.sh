#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent, non-interactive, run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libopencv-dev
  # The host program decodes videos with FFmpeg's libraries.
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libcrypto++-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev libboost-date-time-dev
  libfmt-dev libjsoncpp-dev
  # make format, make format-check and make tidy.
  clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  # make fuzz: libFuzzer with clang's sanitizers.
  clang libclang-rt-14-dev
  python3 python3-numpy python3-onnx python3-opencv
  # The cache tool's console test runs the worker in a terminal.
  tmux
  # The rendered test stills and sample video draw lettering in the training fonts.
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-opendin
  # The held-out video of the end-to-end tests: faces and pictures the training never saw.
  fonts-liberation fonts-roboto-unhinted fonts-open-sans fonts-urw-base35 fonts-b612 fonts-freefont-ttf
  gnome-backgrounds
)

bash "$(dirname "$0")/install-missing-packages.sh" "${PACKAGES[@]}"

NVCC=${CUDACXX:-/usr/local/cuda/bin/nvcc}
if [ ! -x "$NVCC" ]; then
  echo "install-deps: the CUDA toolkit is missing: expected nvcc at $NVCC (install CUDA 13 under /usr/local/cuda)" >&2
  exit 1
fi
