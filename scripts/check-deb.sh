#!/usr/bin/env bash
# Builds the Debian packages (libwaypost0, libwaypost-debugtool0,
# libwaypost-dev, waypost, waypost-gio, waypost-libproxy) with
# `cpack -G DEB` from a tree configured for /usr, checks what they hold and
# what they depend on, installs them, runs the installed files (waypost
# --version, its manual page, the README's examples, a host built against
# libwaypost-dev), and removes them again.
#
# Where it installs: as root with WAYPOST_DEB_INSTALL=system (CI's throw-away
# machine) into the system, with apt-get, and removed with apt-get purge at
# the end; otherwise the packages are unpacked into a temporary root (dpkg -x)
# and run from there, and apt-get only simulates the install to check their
# dependencies.
#
# usage: check-deb.sh BUILD_DIR [CMAKE_ARGS...]
#   (BUILD_DIR is configured here, for /usr; the packages stay in it)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
build="$(cd "$1" && pwd)"  # apt-get takes a package file by a path with a '/'
shift
work="$(mktemp -d "${TMPDIR:-/tmp}/waypost-deb.XXXXXX")"
installed_system=0
mansysroot=""
cleanup() {
  if [[ $installed_system == 1 ]]; then
    echo "== removing the packages"
    apt-get purge -y python3-waypost waypost-libproxy waypost-gio waypost libwaypost-dev libwaypost-debugtool0 libwaypost0 > "$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building the packages in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DWAYPOST_BUILD_TESTS=OFF "$@" > "$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" > "$work/build.log" || { tail -n 50 "$work/build.log" >&2; exit 1; }
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > "$work/cpack.log") || { cat "$work/cpack.log" >&2; exit 1; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
debs=()
for name in libwaypost0 libwaypost-dev waypost libwaypost-debugtool0 waypost-gio waypost-libproxy python3-waypost; do
  deb=("$build/${name}_${version}"-*.deb)
  if [[ ! -f ${deb[0]} ]]; then
    echo "check-deb: no package $name was built; cpack said:" >&2
    cat "$work/cpack.log" >&2
    exit 1
  fi
  debs+=("${deb[0]}")
done

fail() {
  echo "check-deb: $*" >&2
  exit 1
}

# Every file `cmake --install` installs is in exactly one package: a file
# installed without a component (or in a new one) would be in none.
DESTDIR="$work/full" cmake --install "$build" > /dev/null
(cd "$work/full" && find . ! -type d | sed 's|^\.||' | sort) > "$work/installed.txt"
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||'
done | sort > "$work/packaged.txt"
if ! diff -u "$work/installed.txt" "$work/packaged.txt" > "$work/contents.diff"; then
  echo "check-deb: the packages do not hold exactly what cmake --install installs (- missing, + extra):" >&2
  cat "$work/contents.diff" >&2
  exit 1
fi

echo "== the packages"
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | awk '{print "    " $6 ($7 ? " " $7 " " $8 : "")}' | grep -v '/$'
done

# Which package holds what, and the dependencies between them.
depends() { dpkg-deb -f "$1" Depends; }
expect_in() {  # PACKAGE-FILE PATTERN WHAT
  dpkg-deb -c "$1" > "$work/listing.txt"
  grep -Eq "$2" "$work/listing.txt" || fail "$(basename "$1") holds no $3"
}
expect_in "${debs[0]}" '/libwaypost\.so\.0' "libwaypost.so.0"
expect_in "${debs[0]}" '/proxy-prelude\.js$' "script prelude"
expect_in "${debs[0]}" '/usr/libexec/waypost/waypost-pac-runner$' "script runner"
expect_in "${debs[1]}" '/include/waypost/waypost\.h$' "waypost.h"
expect_in "${debs[1]}" '/pkgconfig/waypost\.pc$' "pkg-config file"
expect_in "${debs[1]}" '/cmake/Waypost/WaypostConfig\.cmake$' "CMake package"
expect_in "${debs[1]}" '/libwaypost\.so -> ' "libwaypost.so link"
expect_in "${debs[2]}" '/usr/bin/waypost$' "waypost"
expect_in "${debs[2]}" '/man1/waypost\.1\.gz$' "waypost(1)"
expect_in "${debs[2]}" '/man1/waypost-debug\.1\.gz$' "waypost-debug(1)"
expect_in "${debs[2]}" '/bash-completion/completions/waypost$' "bash completion"
expect_in "${debs[2]}" '/zsh/vendor-completions/_waypost$' "zsh completion"
expect_in "${debs[3]}" '/libwaypost-debugtool\.so\.0' "libwaypost-debugtool.so.0"
expect_in "${debs[1]}" '/include/waypost/capi/resolver\.h$' "the C interface's header"
expect_in "${debs[4]}" '/gio/modules/libgiowaypost\.so$' "GIO module"
# libproxy's interface, never where the dynamic linker looks by default.
expect_in "${debs[5]}" '/lib/[^/]*/waypost/libproxy/libproxy\.so\.1 -> ' "libproxy.so.1 in its own folder"
expect_in "${debs[6]}" '/usr/lib/python3/dist-packages/waypost/__init__\.py$' "the Python package"
for deb in "${debs[1]}" "${debs[2]}" "${debs[3]}" "${debs[4]}" "${debs[5]}" "${debs[6]}"; do
  [[ ", $(depends "$deb")," == *", libwaypost0 (= ${version}-"* ]] ||
    fail "$(basename "$deb") does not depend on libwaypost0 of its own version: $(depends "$deb")"
done
[[ "$(depends "${debs[0]}")" == *libmozjs-102-0* ]] ||
  fail "libwaypost0 does not depend on the script engine's package: $(depends "${debs[0]}")"
[[ "$(depends "${debs[0]}")" == *libglib2.0-0* ]] ||
  fail "libwaypost0 does not depend on GLib, which it loads for GNOME's settings: $(depends "${debs[0]}")"
[[ "$(depends "${debs[0]}")" == *libidn2-0* ]] ||
  fail "libwaypost0 does not depend on libidn2, which it loads for international names: $(depends "${debs[0]}")"
# libcrypto is loaded on the first NTLM message, unseen by dpkg-shlibdeps.
[[ "$(depends "${debs[0]}")" == *libssl3* ]] ||
  fail "libwaypost0 does not depend on libssl3 (libcrypto): $(depends "${debs[0]}")"
# libcurl is loaded on the C interface's first download, unseen too.
[[ "$(depends "${debs[0]}")" == *libcurl4* ]] ||
  fail "libwaypost0 does not depend on libcurl4: $(depends "${debs[0]}")"
# A host of the library alone must not pull in a GUI toolkit.
[[ "$(depends "${debs[0]}")" != *libwx* ]] ||
  fail "libwaypost0 depends on wxWidgets: $(depends "${debs[0]}")"
for deb in "${debs[1]}" "${debs[2]}"; do
  [[ ", $(depends "$deb")," == *", libwaypost-debugtool0 (= ${version}-"* ]] ||
    fail "$(basename "$deb") does not depend on libwaypost-debugtool0 of its own version: $(depends "$deb")"
done

if [[ "$(id -u)" == 0 && "${WAYPOST_DEB_INSTALL:-}" == system ]]; then
  # A machine that has these packages already is not CI's: leave it alone.
  if dpkg-query -W waypost libwaypost0 libwaypost-dev libwaypost-debugtool0 waypost-gio waypost-libproxy python3-waypost > /dev/null 2>&1; then
    fail "a waypost package is installed already; not replacing it"
  fi
  echo "== installing into the system"
  installed_system=1
  apt-get install -y --no-install-recommends "${debs[@]}"
  sysroot=""
else
  echo "== checking the dependencies (apt-get --simulate), unpacking into a temporary root"
  apt-get install --simulate --no-install-recommends "${debs[@]}" > "$work/simulate.log" 2>&1 ||
    { cat "$work/simulate.log" >&2; fail "the packages' dependencies cannot be met"; }
  sysroot="$work/root"
  for deb in "${debs[@]}"; do dpkg -x "$deb" "$sysroot"; done
  libdirs="$(find "$sysroot" -name 'libwaypost.so.0' -printf '%h\n' | sort -u | paste -sd:)"
  export LD_LIBRARY_PATH="$libdirs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export MANPATH="$sysroot/usr/share/man"
fi

bin="$sysroot/usr/bin/waypost"
echo "== the installed files"
# Every program and library of the packages finds the libraries it needs.
while IFS= read -r path; do
  file="$sysroot$path"
  [[ -f $file && ! -L $file && "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == 177ELF ]] || continue
  if ldd "$file" | grep -q 'not found'; then
    ldd "$file" >&2
    fail "$file needs a library that no package gives"
  fi
done < "$work/packaged.txt"
echo "\$ $bin --version"
"$bin" --version
if [[ -z $sysroot ]] && ! man -w waypost > /dev/null 2>&1 &&
  grep -Eqs '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  # A minimal image's dpkg leaves manual pages out of every package it installs.
  echo "(this machine's dpkg leaves out /usr/share/man; the pages are read from the unpacked package)"
  dpkg -x "${debs[2]}" "$work/man-root"
  export MANPATH="$work/man-root/usr/share/man"
  mansysroot="$work/man-root"
fi
echo "\$ man -w waypost"
page="$(man -w waypost)"
echo "$page"
[[ $page == "${mansysroot:-$sysroot}/usr/share/man/man1/waypost.1.gz" ]] || fail "man found $page, not the installed page"
echo "\$ man waypost | head -n 30"
MANPAGER=cat MANWIDTH=80 man waypost 2> "$work/man.err" | head -n 30
[[ ! -s $work/man.err ]] || { cat "$work/man.err" >&2; fail "man waypost wrote warnings"; }
[[ -n $(MANPAGER=cat man waypost-debug 2> /dev/null | head -n 1) ]] || fail "man waypost-debug shows nothing"

echo "== the README's examples against $bin"
bash "$root/examples/examples_test.sh" "$bin" "$root" | tail -n 1

echo "== a host built against libwaypost-dev"
usr="$sysroot/usr"
pcdir="$sysroot$(dirname "$(grep '/waypost\.pc$' "$work/packaged.txt")")"
# shellcheck disable=SC2046
c++ -std=c++17 "$root/scripts/consumer/main.cc" -o "$work/consumer-pc" \
  $(PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_SYSROOT_DIR="" pkg-config --cflags --libs waypost)
"$work/consumer-pc"
cmake -S "$root/scripts/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$usr" > /dev/null
cmake --build "$work/consumer-build" > /dev/null
"$work/consumer-build/consumer"

echo "== the GIO module (gjs) and libproxy's interface (proxy), on a GNOME script in a fake home"
# gjs carries its own SpiderMonkey: its answer comes through the installed
# script runner; the proxy tool runs the script in process.
giodir="$sysroot$(dirname "$(grep '/libgiowaypost\.so$' "$work/packaged.txt")")"
pxdir="$sysroot$(dirname "$(grep '/waypost/libproxy/libproxy\.so\.1$' "$work/packaged.txt")")"
home="$work/home"
mkdir -p "$home/.config/glib-2.0/settings"
printf "[system/proxy]\nmode='auto'\nautoconfig-url='file://%s'\n" "$root/waypost/capi/testdata/corp.pac" \
  > "$home/.config/glib-2.0/settings/keyfile"
desk=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CURRENT_DESKTOP=GNOME
  GSETTINGS_BACKEND=keyfile)
if [[ -z $sysroot ]]; then
  # Installed by dpkg: libglib2.0-0's trigger on the module folder has run
  # gio-querymodules, so GIO knows the module without opening it.
  grep -q '^libgiowaypost\.so: .*gio-proxy-resolver' "$giodir/giomodule.cache" ||
    fail "$giodir/giomodule.cache does not name libgiowaypost.so"
  echo "giomodule.cache: $(grep '^libgiowaypost' "$giodir/giomodule.cache")"
fi
expected="https://tls.corp.test:443 http://p.corp.test:8080 direct://"
for client in gjs proxy; do
  command -v "$client" > /dev/null || fail "$client is not installed (scripts/packages.txt)"
done
answer="$("${desk[@]}" LD_LIBRARY_PATH="${LD_LIBRARY_PATH:-}" GIO_EXTRA_MODULES="$giodir" GIO_USE_PROXY_RESOLVER=waypost \
  gjs -c 'print(imports.gi.Gio.ProxyResolver.get_default().lookup("https://www.example.com/", null).join(" "))')"
echo "gjs: $answer"
[[ $answer == "$expected" ]] || fail "gjs through the GIO module answered '$answer', not '$expected'"
answer="$("${desk[@]}" LD_LIBRARY_PATH="$pxdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" proxy https://www.example.com/)"
echo "proxy: $answer"
[[ $answer == "$expected" ]] || fail "proxy over waypost-libproxy answered '$answer', not '$expected'"

echo "== the Python package, on the same fake home"
pydir="$sysroot$(dirname "$(dirname "$(grep '/dist-packages/waypost/__init__\.py$' "$work/packaged.txt")")")"
answer="$("${desk[@]}" LD_LIBRARY_PATH="${LD_LIBRARY_PATH:-}" PYTHONPATH="$pydir" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -c 'import waypost; print(" ".join(p.uri for p in waypost.lookup("https://www.example.com/")))')"
echo "python3: $answer"
[[ $answer == "$expected" ]] || fail "python3-waypost answered '$answer', not '$expected'"

echo "Debian package check passed."
