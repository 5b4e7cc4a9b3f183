#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet. Non-interactive; needs root
# only when something is missing.
set -euo pipefail

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi
echo "install: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# apt's progress goes to a log that is shown only when something fails; a concurrent apt is waited for.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_quiet() {
  if ! "$@" </dev/null >>"$log" 2>&1; then
    cat "$log" >&2
    echo "install: failed: $*" >&2
    exit 1
  fi
}
apt_quiet apt-get -o DPkg::Lock::Timeout=600 update -qq
apt_quiet apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
echo "install: done"
