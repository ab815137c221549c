#!/usr/bin/env bash
# Command-line contract of `waypost`: exit codes, usage errors, the host
# subcommand's output and the detector's diagnostics with -v.
set -u
waypost="$1"
src="$2"
failures=0

check() {  # check LABEL EXPECTED_EXIT EXPECTED_STDOUT -- ARGS...
  local label="$1" want_rc="$2" want_out="$3"
  shift 4
  local out rc
  out="$("$waypost" "$@" 2> /tmp/waypost-cli-stderr.$$)"
  rc=$?
  if { [ "$want_rc" != "*" ] && [ "$rc" != "$want_rc" ]; } || { [ "$want_out" != "*" ] && [ "$out" != "$want_out" ]; }; then
    echo "FAIL: $label: exit $rc (want $want_rc), stdout '$out' (want '$want_out')"
    sed 's/^/  stderr: /' /tmp/waypost-cli-stderr.$$
    failures=$((failures + 1))
  fi
}

check_stderr() {  # check_stderr LABEL EXPECTED_STDERR_FILE -- ARGS...
  local label="$1" want="$2"
  shift 3
  "$waypost" "$@" > /dev/null 2> /tmp/waypost-cli-stderr.$$
  if ! diff -u "$want" /tmp/waypost-cli-stderr.$$ > /tmp/waypost-cli-diff.$$; then
    echo "FAIL: $label: diagnostics differ"
    cat /tmp/waypost-cli-diff.$$
    failures=$((failures + 1))
  fi
}

# host: the library's URL split.
check "host http"        0 "host=alpha.beta.gamma port=80 path=/a/b?c=d" -- host "http://alpha.beta.gamma/a/b?c=d"
check "host https port"  0 "host=Host port=8443 path="                  -- host "HTTPS://Host:8443"
check "host ftp"         0 "host=files port=0 path=/x"                  -- host "ftp://files/x"
check "host no slashes"  0 "host=host port=80 path=/x"                  -- host "http:host/x"
check "host no scheme"   0 "host=8080 port=0 path="                     -- host "host:8080"
check "host no colon"    4 ""                                           -- host "no-colon"
check "host -v after"    0 "host=a port=80 path="                       -- host "http://a" -v

# Usage errors exit 2; --help exits 0 before or after the command.
check "no command"       2 "" -- 
check "unknown command"  2 "" -- frobnicate
check "unknown option"   2 "" -- --frob detect http://x/
check "detect no url"    2 "" -- detect
check "detect two urls"  2 "" -- detect http://a/ http://b/
check "detect bad opt"   2 "" -- detect --frob http://a/
check "detect browser"   2 "" -- detect --browser opera http://a/
check "detect registry"  2 "" -- detect http://a/ --registry
check "help"             0 "*" -- --help
check "help after"       0 "*" -- detect --help

# detect on an empty registry: Internet Explorer without settings.
export WAYPOST_REGISTRY=/nonexistent-registry-file
check "detect empty"     "*" "*" -- detect http://www.example.com/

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

rm -f /tmp/waypost-cli-stderr.$$ /tmp/waypost-cli-diff.$$
if [ "$failures" -ne 0 ]; then
  echo "$failures command-line check(s) failed"
  exit 1
fi
echo "command-line checks passed"
