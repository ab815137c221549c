#!/usr/bin/env python3
"""Proxy authentication against real servers on 127.0.0.1 (auth_servers.py):
the NTLM messages of `waypost ntlm` as Samba's ntlm_auth judges them, under
both of its "ntlm auth" policies.

usage: proxy_auth_test.py WAYPOST
Needs root (it runs in a mount namespace of its own); exits 77 (skipped)
without it or without the servers' packages.
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import auth_servers  # noqa: E402

WAYPOST = None
PASSWORD = "Corr3ct-horse"


def waypost(args, stdin=None):
    result = subprocess.run([WAYPOST] + args, input=stdin, capture_output=True, text=True, timeout=60)
    return result


def message(args, password=None):
    result = waypost(args, None if password is None else password + "\n")
    if result.returncode != 0:
        raise AssertionError("waypost %s exited %d: %s" % (" ".join(args[:2]), result.returncode, result.stderr))
    return result.stdout.strip()


def with_flags(text, offset, flags):
    raw = bytearray(base64.b64decode(text))
    struct.pack_into("<I", raw, offset, flags)
    return base64.b64encode(bytes(raw)).decode()


class SambaNtlmTest(unittest.TestCase):
    """Each row: one handshake through ntlm_auth, as squid would run it."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="waypost-samba-")
        cls.samba = auth_servers.Samba(cls.folder, PASSWORD)

    @classmethod
    def tearDownClass(cls):
        cls.samba.stop()
        subprocess.run(["rm", "-rf", cls.folder])

    def handshake(self, version, password, old_layout=False, tamper_mic=False):
        helper = auth_servers.NtlmHelper(self.samba)
        try:
            domain = self.samba.domain
            if version == 2:
                negotiate = message(["ntlm", "negotiate"])
            else:
                negotiate = message(["ntlm", "negotiate", "--v1", "--workstation", "WS", "--domain", domain])
                if old_layout:  # Unicode announced, names 8-bit
                    negotiate = with_flags(negotiate, 12, 0xB203)
            challenge = helper.ask("YR " + negotiate)
            self.assertTrue(challenge.startswith("TT "), challenge)
            args = ["ntlm", "authenticate", "--domain", domain, "--user", self.samba.user, "--workstation", "WS",
                    "--challenge", challenge[3:]]
            if version == 1:
                args.append("--v1")
            authenticate = message(args, password)
            if old_layout:
                authenticate = with_flags(authenticate, 60, 0x8201)
            if tamper_mic:
                raw = bytearray(base64.b64decode(authenticate))
                raw[72] ^= 0xFF
                authenticate = base64.b64encode(bytes(raw)).decode()
            return helper.ask("KK " + authenticate)
        finally:
            helper.close()

    def test_policies(self):
        accepted = "AF %s\\%s" % (self.samba.domain, self.samba.user)
        rows = [
            # (policy, version, password, old layout, expected answer)
            ("ntlmv2-only", 2, PASSWORD, None, accepted),
            ("ntlmv2-only", 2, "wrong", None, "NA NT_STATUS_LOGON_FAILURE"),
            ("ntlmv2-only", 1, PASSWORD, None, "NA NT_STATUS_LOGON_FAILURE"),
            ("ntlmv1-permitted", 1, PASSWORD, None, accepted),
            ("ntlmv1-permitted", 1, "wrong", None, "NA NT_STATUS_LOGON_FAILURE"),
            ("ntlmv1-permitted", 2, PASSWORD, None, accepted),
            ("ntlmv1-permitted", 2, "wrong", None, "NA NT_STATUS_LOGON_FAILURE"),
            # What the layout announcing Unicode for 8-bit names got.
            ("ntlmv1-permitted", 1, PASSWORD, "old layout", "NA NT_STATUS_INVALID_PARAMETER"),
            # Samba's challenge carries a timestamp, so the MIC is checked.
            ("ntlmv2-only", 2, PASSWORD, "MIC altered", "NA NT_STATUS_INVALID_PARAMETER"),
        ]
        for policy, version, password, change, want in rows:
            self.samba.set_policy(policy)
            with self.subTest(policy=policy, version=version, password=password, change=change):
                answer = self.handshake(version, password, change == "old layout", change == "MIC altered")
                print("%-17s v%d %-13s %-11s -> %s" % (policy, version, password, change or "", answer),
                      file=sys.stderr)
                self.assertEqual(answer, want)


if __name__ == "__main__":
    missing = auth_servers.missing_tools(["winbindd", "ntlm_auth", "pdbedit", "wbinfo", "smbcontrol"])
    if missing:
        print("skipped: not installed: " + " ".join(missing), file=sys.stderr)
        sys.exit(auth_servers.SKIP)
    auth_servers.enter_private_mounts()
    WAYPOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
