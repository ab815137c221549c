#!/usr/bin/env bash
# waypost ntlm, end to end: the messages it prints, decoded with coreutils'
# base64 and compared byte for byte; the password piped on standard input;
# usage errors.
#   ntlm_cli_test.sh PATH_TO_WAYPOST
set -u
waypost="$1"
failures=0
errfile="$(mktemp)"
trap 'rm -f "$errfile"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Decodes Base64 on stdin to lower-case hex without blanks.
to_hex() { base64 -d | od -An -v -tx1 | tr -d ' \n'; }

expect_hex() {  # label, expected hex (blanks ignored), actual hex
  local want="${2// /}"
  [[ "$3" == "$want" ]] || fail "$1: got $3, want $want"
}

# The challenge message of the Davenport NTLM document's worked example
# (davenport.sourceforge.net/ntlm.html, "Type 2 Message Example"), server
# challenge 0123456789abcdef, in Base64.
challenge="TlRMTVNTUAACAAAADAAMADAAAAABAoEAASNFZ4mrze8AAAAAAAAAAGIAYgA8AAAARABPAE0AQQBJAE4AAgAMAEQATwBNAEEASQBOAAEADABTAEUAUgBWAEUAUgAEABQAZABvAG0AYQBpAG4ALgBjAG8AbQADACIAcwBlAHIAdgBlAHIALgBkAG8AbQBhAGkAbgAuAGMAbwBtAAAAAAA="

# Type 3 for DOMAIN / user / WORKSTATION and password "SecREt01": the LM and
# NTLM responses are the document's published values.
type3="4e544c4d53535000 03000000 1800180055000000 180018006d000000
       0600060040000000 0400040046000000 0b000b004a000000 0000000085000000 01820000
       444f4d41494e 75736572 574f524b53544154494f4e
       c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56
       25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6"
type3="${type3//$'\n'/}"

# negotiate: 43 bytes, 60 characters.
out="$("$waypost" ntlm negotiate --workstation HOST1 --domain DOMAIN)" || fail "negotiate exited $?"
[[ ${#out} -eq 60 ]] || fail "negotiate: ${#out} characters, want 60"
expect_hex "negotiate" \
  "4e544c4d53535000 01000000 03b20000 0600060025000000 0500050020000000 484f535431 444f4d41494e" \
  "$(printf '%s' "$out" | to_hex)"

# authenticate, the password piped in; a CR LF line end is not part of it,
# nor is the scheme name pasted in front of the challenge.
for variant in plain crlf scheme; do
  password=$'SecREt01\n'
  text="$challenge"
  [[ $variant == crlf ]] && password=$'SecREt01\r\n'
  [[ $variant == scheme ]] && text="NTLM $challenge"
  out="$(printf '%s' "$password" | "$waypost" ntlm authenticate --domain DOMAIN --user user \
           --workstation WORKSTATION --challenge "$text" 2>"$errfile")" || fail "authenticate ($variant) exited $?"
  expect_hex "authenticate ($variant)" "$type3" "$(printf '%s' "$out" | to_hex)"
  [[ ! -s "$errfile" ]] || fail "authenticate ($variant) wrote to stderr: $(cat "$errfile")"
done

# A text that is no challenge message is still answered, with a warning.
out="$(echo pw | "$waypost" ntlm authenticate --domain D --user U --workstation W --challenge 'garbage!' 2>"$errfile")" \
  || fail "authenticate with garbage exited $?"
[[ $(printf '%s' "$out" | to_hex | wc -c) -eq $((2 * 115)) ]] || fail "authenticate with garbage: no 115-byte message"
grep -q "not an NTLM type 2 message" "$errfile" || fail "no warning for a text that is no challenge"

# Usage errors exit 2 and print nothing on stdout.
usage_cases=(
  "ntlm"
  "ntlm bogus"
  "ntlm negotiate --workstation W"
  "ntlm negotiate --workstation W --domain D --domain E"
  "ntlm negotiate --workstation W --domain"
  "ntlm negotiate --workstation W --domain D extra"
  "ntlm authenticate --domain D --user U --workstation W"
  "ntlm authenticate --domain D --user U --workstation W --challenge C --password secret"
)
for args in "${usage_cases[@]}"; do
  # shellcheck disable=SC2086  # the cases are word lists
  out="$(echo pw | "$waypost" $args 2>/dev/null)"
  rc=$?
  [[ $rc -eq 2 ]] || fail "'$args' exited $rc, want 2"
  [[ -z "$out" ]] || fail "'$args' printed '$out'"
done

# A name the 16-bit lengths cannot describe is a usage error too.
long="$(head -c 65536 /dev/zero | tr '\0' n)"
"$waypost" ntlm negotiate --workstation "$long" --domain D >/dev/null 2>&1
rc=$?
[[ $rc -eq 2 ]] || fail "65536-byte workstation exited $rc, want 2"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "ntlm cli: all checks passed"
