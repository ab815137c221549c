#!/usr/bin/env bash
# Command-line contract of `waypost`: exit codes, usage errors, the host
# subcommand's output and the detector's diagnostics with -v.
set -u
waypost="$1"
src="$2"
failures=0
scratch="$(mktemp -d "${TMPDIR:-/tmp}/waypost-cli.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# A clean environment: an empty home, no proxy variables, no desktop, so
# that nothing of the machine running the test decides an answer.
mkdir -p "$scratch/home"
for name in $(env | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)=.*/\1/p'); do
  case "$name" in
    PATH|ASAN_OPTIONS|UBSAN_OPTIONS|LSAN_OPTIONS) ;;
    *) unset "$name" 2>/dev/null || true ;;
  esac
done
export HOME="$scratch/home" TMPDIR="$scratch"

check() {  # check LABEL EXPECTED_EXIT EXPECTED_STDOUT -- ARGS...
  local label="$1" want_rc="$2" want_out="$3"
  shift 4
  local out rc
  out="$("$waypost" "$@" 2> "$scratch/stderr")"
  rc=$?
  if { [ "$want_rc" != "*" ] && [ "$rc" != "$want_rc" ]; } || { [ "$want_out" != "*" ] && [ "$out" != "$want_out" ]; }; then
    echo "FAIL: $label: exit $rc (want $want_rc), stdout '$out' (want '$want_out')"
    sed 's/^/  stderr: /' "$scratch/stderr"
    failures=$((failures + 1))
  fi
}

check_stderr() {  # check_stderr LABEL EXPECTED_STDERR_FILE -- ARGS...
  local label="$1" want="$2"
  shift 3
  "$waypost" "$@" > /dev/null 2> "$scratch/stderr"
  if ! diff -u "$want" "$scratch/stderr" > "$scratch/diff"; then
    echo "FAIL: $label: diagnostics differ"
    cat "$scratch/diff"
    failures=$((failures + 1))
  fi
}

# host: the library's URL split.
check "host http"        0 "host=alpha.beta.gamma port=80 path=/a/b?c=d" -- host "http://alpha.beta.gamma/a/b?c=d"
check "host https port"  0 "host=Host port=8443 path="                  -- host "HTTPS://Host:8443"
check "host ftp"         0 "host=files port=0 path=/x"                  -- host "ftp://files/x"
check "host no slashes"  0 "host=host port=80 path=/x"                  -- host "http:host/x"
check "host no scheme"   0 "host=8080 port=0 path="                     -- host "host:8080"
check "host ipv6"        0 "host=abcd::efff port=99 path=/x"            -- host "http://[abcd::efff]:99/x"
check "host no colon"    4 ""                                           -- host "no-colon"
check "host -v after"    0 "host=a port=80 path="                       -- host "http://a" -v

# Usage errors: exit 2, nothing on stdout, and the first line of stderr
# names the subcommand and what is wrong. Rows: label | first stderr line | args.
while IFS='|' read -r label want args; do
  [ -z "$label" ] && continue
  read -ra argv <<< "$args"
  out="$("$waypost" "${argv[@]}" 2> "$scratch/stderr")"
  rc=$?
  first="$(head -n 1 "$scratch/stderr")"
  if [ "$rc" != 2 ] || [ -n "$out" ] || [ "$first" != "$want" ]; then
    echo "FAIL: usage: $label: exit $rc, stdout '$out', stderr '$first' (want '$want')"
    failures=$((failures + 1))
  fi
done <<'EOF'
no command        |waypost: a command is required|
unknown command   |waypost: unknown command 'frobnicate'|frobnicate
unknown option    |waypost detect: The following argument was not expected: --frob|--frob detect http://x/
detect no url     |waypost detect: URL is required|detect
detect two urls   |waypost detect: The following argument was not expected: http://b/|detect http://a/ http://b/
detect bad opt    |waypost detect: The following argument was not expected: --frob|detect --frob http://a/
detect browser    |waypost detect: --browser: opera not in {default,ie,netscape,mozilla,firefox,chrome,system}|detect --browser opera http://a/
detect no value   |waypost detect: --registry: 1 required FILE missing|detect http://a/ --registry
host no url       |waypost host: URL is required|host
host two urls     |waypost host: The following argument was not expected: http://b/|host http://a/ http://b/
test no url       |waypost test: URL is required|test
EOF

# --help and --version exit 0 with the text on stdout, ending in a line end;
# -v and --help are taken before or after the subcommand.
for args in "--help" "detect --help" "--help detect" "-v detect --help" "pac --help" "host --help" \
            "ntlm --help" "ntlm authenticate --help" "test --help" "--version"; do
  read -ra argv <<< "$args"
  "$waypost" "${argv[@]}" > "$scratch/out" 2> "$scratch/stderr"
  rc=$?
  if [ "$rc" != 0 ] || [ -s "$scratch/stderr" ] || [ "$(tail -c 1 "$scratch/out" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "FAIL: '$args': exit $rc, or stderr written, or no line end at the end"
    failures=$((failures + 1))
  fi
done
grep -q "^Usage: waypost detect \[OPTIONS\] \[URL\]$" < <("$waypost" --help detect) \
  || { echo "FAIL: --help before the subcommand shows the subcommand's help"; failures=$((failures + 1)); }
version="$("$waypost" --version)"
if ! [[ "$version" =~ ^waypost\ [0-9]+\.[0-9]+\.[0-9]+$'\n'SpiderMonkey\ 102\.[0-9.]+$ ]]; then
  echo "FAIL: --version printed '$version'"
  failures=$((failures + 1))
fi

# Both option forms: "--opt VALUE" and "--opt=VALUE", and -v after the URL.
reg="$src/tools/waypost/testdata/default-netscape.reg"
for fixture in default-netscape default-mozilla default-none; do
  if [ ! -f "$src/tools/waypost/testdata/$fixture.reg" ]; then
    echo "FAIL: the fixture tools/waypost/testdata/$fixture.reg is missing"
    failures=$((failures + 1))
  fi
done
if [ -f "$reg" ]; then
  a="$("$waypost" detect --registry "$reg" http://www.example.com/ 2>&1)"
  b="$("$waypost" detect --registry="$reg" http://www.example.com/ 2>&1)"
  c="$("$waypost" detect http://www.example.com/ --registry="$reg" -v 2>/dev/null)"
  if [ "$a" != "$b" ] || [ "$a" != "$c" ]; then
    echo "FAIL: --registry FILE gave '$a', --registry=FILE '$b', after the URL with -v '$c'"
    failures=$((failures + 1))
  fi
fi

# detect on a registry named in the environment that does not exist: Internet
# Explorer without settings, a direct connection (the host's environment is
# not the user typing a path), and the desktop is not asked.
WAYPOST_REGISTRY=/nonexistent-registry-file check "detect empty" 0 "DIRECT" -- detect http://www.example.com/

if [ -f "$src/tools/waypost/testdata/default-netscape.reg" ]; then
  for browser in netscape mozilla none; do
    expected="$(mktemp)"
    case $browser in
      netscape) name="Netscape" ;;
      mozilla) name="Mozilla" ;;
      none) name="Internet Explorer" ;;
    esac
    "$waypost" -v detect --registry "$src/tools/waypost/testdata/default-$browser.reg" http://www.example.com/ \
      > /dev/null 2> "$expected.out"
    head -n 2 "$expected.out" > "$expected.head"
    printf 'ProxyDebugMessage(0): GetProxy: Detecting proxy for '"'"'http://www.example.com/\nProxyDebugMessage(0): Default browser = %s\n' \
      "$name" > "$expected"
    if ! diff -u "$expected" "$expected.head"; then
      echo "FAIL: default browser $browser"
      failures=$((failures + 1))
    fi
    if ! tail -n 1 "$expected.out" | grep -q "^ProxyDebugMessage(0): GetProxy done:  proxy='.*', port=[0-9]*,  retval=-\?[0-9]*$"; then
      echo "FAIL: closing line for $browser"
      failures=$((failures + 1))
    fi
    rm -f "$expected" "$expected.out" "$expected.head"
  done
fi

# detect --urls: one answer line per URL line; "!failed" lines answer
# nothing; a list without URLs is an input error. The fixture's manual proxy
# bypasses *.corp.example and <local>.
ie="$src/tools/waypost/testdata/default-none.reg"
printf 'http://www.example.com/\n!failed PROXY other.example:1\nhttp://a.corp.example/\nhttp://intranet/\n' \
  > "$scratch/urls"
check "detect --urls"      0 "$(printf 'PROXY proxy.corp.example:8080\nDIRECT\nDIRECT')" \
  -- detect --registry "$ie" --urls "$scratch/urls"
check "detect --urls --all" 0 "$(printf 'PROXY proxy.corp.example:8080\nDIRECT\nDIRECT')" \
  -- detect --registry "$ie" --all --urls "$scratch/urls"
# A script that cannot be fetched (nothing listens on port 1): each URL gets
# an empty line and its reason, fetched once (the second waits out 8 s).
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"AutoConfigURL"="http://127.0.0.1:1/none.pac"\n' \
  > "$scratch/down.reg"
printf 'http://a/\nhttp://b/\n' > "$scratch/urls"
check "detect --urls, script down" 4 "" -- detect --registry "$scratch/down.reg" --urls "$scratch/urls"
if [ "$(grep -c ': Failed to download configuration file (-2): cannot download the script: ' "$scratch/stderr")" != 2 ]; then
  echo "FAIL: detect --urls, script down: want one reason a URL"
  sed 's/^/  stderr: /' "$scratch/stderr"
  failures=$((failures + 1))
fi
printf '# nothing\n' > "$scratch/urls"
check "detect --urls empty list" 2 "" -- detect --registry "$ie" --urls "$scratch/urls"

if [ "$failures" -ne 0 ]; then
  echo "$failures command-line check(s) failed"
  exit 1
fi
echo "command-line checks passed"
