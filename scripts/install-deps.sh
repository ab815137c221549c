#!/usr/bin/env bash
# Installs the Debian 12 packages of scripts/packages.txt (as root, or through
# sudo when it is available).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages=$(grep -v '^#' "$root/scripts/packages.txt")
if [ "$(id -u)" = 0 ]; then sudo=""; elif command -v sudo > /dev/null; then sudo="sudo"; else
  echo "install-deps: not root and no sudo; assuming the packages are installed" >&2; exit 0; fi
export DEBIAN_FRONTEND=noninteractive
# Samba's and Kerberos's packages start their daemons on installation unless
# policy-rc.d forbids it; the tests start their own on 127.0.0.1, and a
# machine-wide smbd, winbindd or KDC would only slow CI and hold ports.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by install-deps.sh for the length of the install.\nexit 101\n' | $sudo tee "$policy" > /dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update
# shellcheck disable=SC2086
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $packages
