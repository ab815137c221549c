#!/usr/bin/env bash
# Installs the Debian 12 packages of scripts/packages.txt (as root, or through
# sudo when it is available).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages=$(grep -v '^#' "$root/scripts/packages.txt")
if [ "$(id -u)" = 0 ]; then sudo=""; elif command -v sudo > /dev/null; then sudo="sudo"; else
  echo "install-deps: not root and no sudo; assuming the packages are installed" >&2; exit 0; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update
# shellcheck disable=SC2086
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $packages
