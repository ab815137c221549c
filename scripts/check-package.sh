#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds a tiny host program
# against it twice: with pkg-config and with find_package(Waypost).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null

consumer="$root/scripts/consumer"
libdir="$(find "$prefix" -name 'waypost.pc' -printf '%h\n' | head -n 1)"
export PKG_CONFIG_PATH="$libdir"
c++ -std=c++17 "$consumer/main.cc" -o "$work/consumer-pc" $(pkg-config --cflags --libs waypost) \
  -Wl,-rpath,"$(pkg-config --variable=libdir waypost)"
"$work/consumer-pc"

cmake -S "$consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/consumer-build" > /dev/null
"$work/consumer-build/consumer"
echo "Packaging check passed."
