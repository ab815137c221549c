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
       0600060040000000 0400040046000000 0b000b004a000000 0000000085000000 02820000
       444f4d41494e 75736572 574f524b53544154494f4e
       c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56
       25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6"
type3="${type3//$'\n'/}"

# negotiate --v1: 43 bytes, 60 characters, names announced as OEM.
out="$("$waypost" ntlm negotiate --v1 --workstation HOST1 --domain DOMAIN)" || fail "negotiate exited $?"
[[ ${#out} -eq 60 ]] || fail "negotiate: ${#out} characters, want 60"
expect_hex "negotiate" \
  "4e544c4d53535000 01000000 02b20000 0600060025000000 0500050020000000 484f535431 444f4d41494e" \
  "$(printf '%s' "$out" | to_hex)"

# negotiate (version 2): 32 bytes, no names; Unicode, OEM, request target,
# NTLM, always sign, extended session security.
out="$("$waypost" ntlm negotiate)" || fail "negotiate (v2) exited $?"
expect_hex "negotiate (v2)" "4e544c4d53535000 01000000 07820800 0000000020000000 0000000020000000" \
  "$(printf '%s' "$out" | to_hex)"

# authenticate, the password piped in; a CR LF line end is not part of it,
# nor is the scheme name pasted in front of the challenge.
for variant in plain crlf scheme; do
  password=$'SecREt01\n'
  text="$challenge"
  [[ $variant == crlf ]] && password=$'SecREt01\r\n'
  [[ $variant == scheme ]] && text="NTLM $challenge"
  out="$(printf '%s' "$password" | "$waypost" ntlm authenticate --v1 --domain DOMAIN --user user \
           --workstation WORKSTATION --challenge "$text" 2>"$errfile")" || fail "authenticate ($variant) exited $?"
  expect_hex "authenticate ($variant)" "$type3" "$(printf '%s' "$out" | to_hex)"
  [[ ! -s "$errfile" ]] || fail "authenticate ($variant) wrote to stderr: $(cat "$errfile")"
done

# Without --v1 the same challenge, which carries target information, gets
# NTLMv2: names in UTF-16LE ("user" at offset 88 + 12), a 24-byte LMv2
# response (no timestamp in this challenge), and an NTLMv2 response longer
# than 24 bytes.
out="$(echo SecREt01 | "$waypost" ntlm authenticate --domain DOMAIN --user user --workstation WORKSTATION \
         --challenge "$challenge" 2>"$errfile")" || fail "authenticate (v2) exited $?"
hex="$(printf '%s' "$out" | to_hex)"
[[ "${hex:24:8}" == "18001800" ]] || fail "authenticate (v2): LM response length ${hex:24:8}"
[[ "${hex:40:4}" != "1800" ]] || fail "authenticate (v2): an NTLMv1 response"
[[ "${hex:$((2 * 100)):16}" == "7500730065007200" ]] || fail "authenticate (v2): user not in UTF-16LE"
[[ ! -s "$errfile" ]] || fail "authenticate (v2) wrote to stderr: $(cat "$errfile")"

# A text that is no challenge message is still answered, with a warning.
out="$(echo pw | "$waypost" ntlm authenticate --domain D --user U --workstation W --challenge 'garbage!' 2>"$errfile")" \
  || fail "authenticate with garbage exited $?"
[[ $(printf '%s' "$out" | to_hex | wc -c) -eq $((2 * 115)) ]] || fail "authenticate with garbage: no 115-byte message"
grep -q "not an NTLM type 2 message" "$errfile" || fail "no warning for a text that is no challenge"

# Usage errors exit 2, print nothing on stdout, and say what is wrong on the
# first line of stderr. Rows: args | first stderr line.
while IFS='|' read -r args want; do
  [[ -z "$args" ]] && continue
  read -ra argv <<< "$args"
  out="$(echo pw | "$waypost" "${argv[@]}" 2>"$errfile")"
  rc=$?
  [[ $rc -eq 2 ]] || fail "'$args' exited $rc, want 2"
  [[ -z "$out" ]] || fail "'$args' printed '$out'"
  [[ "$(head -n 1 "$errfile")" == "$want" ]] || fail "'$args' said '$(head -n 1 "$errfile")', want '$want'"
done <<'EOF'
ntlm|waypost ntlm: A subcommand is required
ntlm bogus|waypost ntlm: unknown command 'bogus'
ntlm negotiate --v1 --workstation W|waypost ntlm negotiate: --domain is required with --v1
ntlm negotiate --v1 --workstation W --domain D --domain E|waypost ntlm negotiate: --domain: At Most 1 required but received 2
ntlm negotiate --workstation W --domain|waypost ntlm negotiate: --domain: 1 required D missing
ntlm negotiate --workstation W --domain D extra|waypost ntlm negotiate: The following argument was not expected: extra
ntlm authenticate --domain D --user U --workstation W|waypost ntlm authenticate: --challenge is required
ntlm authenticate --domain D --user U --workstation W --challenge C --password secret|waypost ntlm authenticate: the password is read from standard input, not from the command line
ntlm authenticate --domain D --user U --workstation W --challenge C --password=secret|waypost ntlm authenticate: the password is read from standard input, not from the command line
EOF

# "--name=value" is the same as "--name value".
a="$("$waypost" ntlm negotiate --v1 --workstation=HOST1 --domain=DOMAIN)"
b="$("$waypost" ntlm negotiate --v1 --workstation HOST1 --domain DOMAIN)"
[[ -n "$a" && "$a" == "$b" ]] || fail "--name=value gave '$a', --name value '$b'"

# A name the 16-bit lengths cannot describe is a usage error too.
long="$(head -c 65536 /dev/zero | tr '\0' n)"
"$waypost" ntlm negotiate --workstation "$long" --domain D >/dev/null 2>"$errfile"
rc=$?
[[ $rc -eq 2 ]] || fail "65536-byte workstation exited $rc, want 2"
grep -q "^waypost ntlm negotiate: --workstation is longer than 65535 bytes$" "$errfile" \
  || fail "65536-byte workstation said '$(head -n 1 "$errfile")'"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "ntlm cli: all checks passed"
