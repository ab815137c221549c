#!/usr/bin/env python3
"""Proxy authentication against real servers on 127.0.0.1 (auth_servers.py):
the NTLM messages of `waypost ntlm` as Samba's ntlm_auth judges them, under
both of its "ntlm auth" policies; `waypost test` through squid asking for
NTLM; and, with a recording proxy and a peer that never answers, what the
connection test sends first and how long it waits.

usage: proxy_auth_test.py WAYPOST NEGOTIATE_PROBE
The server tests need root (they run in a mount namespace of their own) and
the servers' packages; without them only the others run.
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import auth_servers  # noqa: E402

WAYPOST = None
PROBE = None
PASSWORD = "Corr3ct-horse"
HAVE_SERVERS = False
HAVE_KERBEROS = False
SERVER_TOOLS = ["winbindd", "ntlm_auth", "pdbedit", "wbinfo", "smbcontrol", "squid"]
KERBEROS_TOOLS = ["krb5kdc", "kdb5_util", "kadmin.local", "kinit", "squid"]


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



def readable_folder(path):
    """A new folder that squid (user "proxy") can read."""
    os.makedirs(path)
    os.chmod(path, 0o755)
    return path


def negotiate_config(kdc):
    """squid's lines for Negotiate through the KDC's keytab."""
    return ["auth_param negotiate program /usr/bin/env KRB5_CONFIG=%s /usr/lib/squid/negotiate_kerberos_auth"
            " -s %s -k %s" % (kdc.krb5_conf, kdc.service, kdc.keytab),
            "auth_param negotiate children 2",
            "auth_param negotiate keep_alive on"]

class SambaNtlmTest(unittest.TestCase):
    """Each row: one handshake through ntlm_auth, as squid would run it."""

    @classmethod
    def setUpClass(cls):
        if not HAVE_SERVERS:
            raise unittest.SkipTest("needs root and Samba")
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


def waypost_test(args, password=None, timeout=60, env=None):
    return subprocess.run([WAYPOST, "test"] + args, input=None if password is None else password + "\n",
                          capture_output=True, text=True, timeout=timeout, env=env)


class SquidKerberosTest(unittest.TestCase):
    """waypost test through squid that takes Negotiate (Kerberos) only, with
    the user's ticket from a cache the test makes with kinit."""

    @classmethod
    def setUpClass(cls):
        if not HAVE_KERBEROS:
            raise unittest.SkipTest("needs root, an MIT KDC and squid")
        cls.folder = tempfile.mkdtemp(prefix="waypost-squid-krb5-")
        os.chmod(cls.folder, 0o755)  # squid runs as "proxy"
        cls.kdc = auth_servers.Kdc(readable_folder(os.path.join(cls.folder, "kdc")), PASSWORD)
        cls.origin = auth_servers.Origin()
        squid_folder = os.path.join(cls.folder, "squid")
        os.makedirs(squid_folder)
        cls.squid = auth_servers.Squid(squid_folder, [
            *negotiate_config(cls.kdc),
        ])
        cls.url = "http://127.0.0.1:%d/kerberos" % cls.origin.port
        cls.cache = os.path.join(cls.folder, "alice.cc")
        cls.kdc.kinit(cls.cache)

    @classmethod
    def tearDownClass(cls):
        cls.squid.stop()
        cls.origin.stop()
        cls.kdc.stop()
        subprocess.run(["rm", "-rf", cls.folder])

    def run_test(self, cache, proxy_host="localhost", krb5_conf=None):
        env = dict(os.environ, KRB5_CONFIG=krb5_conf or self.kdc.krb5_conf, KRB5CCNAME="FILE:" + cache)
        return waypost_test(["--proxy", "%s:%d" % (proxy_host, self.squid.port), self.url], env=env)

    def test_with_a_ticket(self):
        result = self.run_test(self.cache)
        print(result.stdout[-1500:], file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr + self.squid.log())
        self.assertIn("Proxy authentication offered: Negotiate", result.stdout)
        self.assertIn("Authenticating with Negotiate (Kerberos, service HTTP@localhost).", result.stdout)
        self.assertIn("Negotiate authentication accepted: the proxy answered 200.", result.stdout)
        log = self.squid.access()
        print(log, file=sys.stderr)
        self.assertRegex(log, r"/kerberos alice@" + auth_servers.REALM.replace(".", r"\."))

    def test_a_ticket_obtained_later_is_used(self):
        # One process, two handshakes: before kinit and after it.
        cache = os.path.join(self.folder, "later.cc")
        env = dict(os.environ, KRB5_CONFIG=self.kdc.krb5_conf, KRB5CCNAME="FILE:" + cache)
        probe = subprocess.Popen([PROBE, "localhost"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                 env=env)
        try:
            probe.stdin.write("1\n")
            probe.stdin.flush()
            before = probe.stdout.readline().strip()
            self.kdc.kinit(cache)
            probe.stdin.write("2\n")
            probe.stdin.flush()
            after = probe.stdout.readline().strip()
        finally:
            probe.stdin.close()
            probe.wait(timeout=30)
            probe.stdout.close()
        print("before kinit: %s\nafter kinit: %s" % (before, after), file=sys.stderr)
        self.assertTrue(before.startswith("error no Kerberos ticket"), before)
        self.assertRegex(after, r"^token [1-9][0-9]+$")

    def test_what_is_missing_is_named(self):
        # A KDC nobody listens on, for a cache whose ticket-granting ticket
        # is good: the service ticket cannot be had.
        unreachable = os.path.join(self.folder, "unreachable.conf")
        with open(self.kdc.krb5_conf) as f:
            text = f.read()
        with open(unreachable, "w") as f:
            f.write(text.replace("127.0.0.1:%d" % self.kdc.port, "127.0.0.1:%d" % auth_servers.free_port()))
        fresh = os.path.join(self.folder, "fresh.cc")
        self.kdc.kinit(fresh)
        rows = [
            # (label, cache, proxy host, krb5.conf, the line)
            ("no ticket", os.path.join(self.folder, "none.cc"), "localhost", None,
             "Negotiate: no Kerberos ticket (kinit first), ticket cache FILE:%s: " %
             os.path.join(self.folder, "none.cc")),
            ("unknown service", self.cache, "127.0.0.1", None,
             "Negotiate: the KDC knows no service HTTP/127.0.0.1: "),
            ("no KDC", fresh, "localhost", unreachable, "Negotiate: the KDC cannot be reached: "),
        ]
        for label, cache, host, conf, line in rows:
            with self.subTest(label):
                result = self.run_test(cache, host, conf)
                shown = [l for l in result.stdout.splitlines() if l.startswith("Negotiate:")]
                print("%s: exit %d, %s" % (label, result.returncode, shown), file=sys.stderr)
                self.assertEqual(result.returncode, 4, result.stdout)
                self.assertIn(line, result.stdout)


class SquidNtlmTest(unittest.TestCase):
    """waypost test through squid whose NTLM helper is Samba's ntlm_auth,
    under Samba's default policy (v2 only)."""

    @classmethod
    def setUpClass(cls):
        if not HAVE_SERVERS:
            raise unittest.SkipTest("needs root, Samba and squid")
        cls.folder = tempfile.mkdtemp(prefix="waypost-squid-ntlm-")
        os.chmod(cls.folder, 0o755)  # squid runs as "proxy"
        cls.samba = auth_servers.Samba(os.path.join(cls.folder, "samba"), PASSWORD)
        cls.origin = auth_servers.Origin()
        squid_folder = os.path.join(cls.folder, "squid")
        os.makedirs(squid_folder)
        cls.squid = auth_servers.Squid(squid_folder, [
            "auth_param ntlm program " + " ".join(cls.samba.helper_argv()),
            "auth_param ntlm children 2",
            "auth_param ntlm keep_alive on",
            "auth_param basic program /bin/false",
        ])
        cls.url = "http://127.0.0.1:%d/hello" % cls.origin.port
        cls.user = "%s\\%s" % (cls.samba.domain, cls.samba.user)

    @classmethod
    def tearDownClass(cls):
        cls.squid.stop()
        cls.origin.stop()
        cls.samba.stop()
        subprocess.run(["rm", "-rf", cls.folder])

    def test_ntlm_through_squid(self):
        proxy = "127.0.0.1:%d" % self.squid.port
        result = waypost_test(["--proxy", proxy, "--user", self.user, self.url], PASSWORD)
        print(result.stdout, file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr + self.squid.log())
        self.assertIn("Proxy authentication offered: ", result.stdout)
        self.assertIn("Authenticating with NTLM.", result.stdout)
        self.assertIn("origin ok", result.stdout)
        self.assertNotIn(PASSWORD, result.stdout + result.stderr)
        # squid's access log names the user ("WPSERVER\proxy", as it writes it).
        log = self.squid.access()
        print(log, file=sys.stderr)
        self.assertRegex(log.lower(), r"/hello [^ ]*%s" % self.samba.user)

    def test_wrong_password_is_refused_plainly(self):
        proxy = "127.0.0.1:%d" % self.squid.port
        result = waypost_test(["--proxy", proxy, "--user", self.user, self.url], "not-" + PASSWORD)
        self.assertEqual(result.returncode, 4, result.stdout)
        self.assertIn("The proxy refused the NTLM credentials (407 again).", result.stdout)


class SquidBothSchemesTest(unittest.TestCase):
    """squid offering Negotiate and NTLM, as corporate proxies do: with a
    ticket Negotiate is taken; without one, and with a user name, the test
    goes on with NTLM, as browsers do."""

    @classmethod
    def setUpClass(cls):
        if not (HAVE_SERVERS and HAVE_KERBEROS):
            raise unittest.SkipTest("needs root, Samba, an MIT KDC and squid")
        cls.folder = tempfile.mkdtemp(prefix="waypost-squid-both-")
        os.chmod(cls.folder, 0o755)  # squid runs as "proxy"
        cls.samba = auth_servers.Samba(os.path.join(cls.folder, "samba"), PASSWORD)
        cls.kdc = auth_servers.Kdc(readable_folder(os.path.join(cls.folder, "kdc")), PASSWORD)
        cls.origin = auth_servers.Origin()
        squid_folder = os.path.join(cls.folder, "squid")
        os.makedirs(squid_folder)
        cls.squid = auth_servers.Squid(squid_folder, [
            *negotiate_config(cls.kdc),
            "auth_param ntlm program " + " ".join(cls.samba.helper_argv()),
            "auth_param ntlm children 2",
            "auth_param ntlm keep_alive on",
        ])
        cls.url = "http://127.0.0.1:%d/both" % cls.origin.port
        cls.cache = os.path.join(cls.folder, "alice.cc")
        cls.kdc.kinit(cls.cache)

    @classmethod
    def tearDownClass(cls):
        cls.squid.stop()
        cls.origin.stop()
        cls.kdc.stop()
        cls.samba.stop()
        subprocess.run(["rm", "-rf", cls.folder])

    def test_choice(self):
        user = "%s\\%s" % (self.samba.domain, self.samba.user)
        none = os.path.join(self.folder, "none.cc")
        rows = [
            # (label, ticket cache, extra arguments, exit, lines, the user squid logs)
            ("a ticket: Negotiate", self.cache, [], 0,
             ["Proxy authentication offered: Negotiate, NTLM", "Negotiate authentication accepted"], "alice@"),
            ("no ticket, a user: on to NTLM", none, ["--user", user], 0,
             ["Negotiate: no Kerberos ticket", "Authenticating with NTLM.", "NTLM authentication accepted"],
             self.samba.user),
            ("no ticket, no user: nothing to go on with", none, [], 4,
             ["Negotiate: no Kerberos ticket", "The proxy also offers NTLM, which needs a user name; none was given."],
             None),
            ("NTLM forced despite the ticket", self.cache, ["--user", user, "--auth", "ntlm"], 0,
             ["Authenticating with NTLM.", "NTLM authentication accepted"], self.samba.user),
        ]
        for label, cache, extra, code, lines, logged in rows:
            with self.subTest(label):
                before = len(self.squid.access().splitlines())
                env = dict(os.environ, KRB5_CONFIG=self.kdc.krb5_conf, KRB5CCNAME="FILE:" + cache)
                result = waypost_test(["--proxy", "localhost:%d" % self.squid.port] + extra + [self.url],
                                      PASSWORD if "--user" in extra else None, env=env)
                steps = [l for l in result.stdout.splitlines()
                         if l.startswith(("Proxy authentication", "Authenticating", "Negotiate", "NTLM", "Basic"))]
                print("%s: exit %d, %s" % (label, result.returncode, steps), file=sys.stderr)
                self.assertEqual(result.returncode, code, result.stdout[-3000:])
                for line in lines:
                    self.assertIn(line, result.stdout)
                if logged is not None:
                    new = self.squid.access().splitlines()[before:]
                    self.assertTrue(any("TCP_MISS/200" in l and logged in l for l in new), new)


class RecordingProxy:
    """A proxy that records each request head and answers 407 asking for
    Basic to the first, 200 to the next, on one kept-alive connection."""

    def __init__(self):
        self.heads = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.listener.settimeout(30)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        conn.settimeout(30)
        buffer = b""
        with conn:
            while len(self.heads) < 4:
                try:
                    data = conn.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                buffer += data
                while b"\r\n\r\n" in buffer:
                    head, buffer = buffer.split(b"\r\n\r\n", 1)
                    self.heads.append(head.decode(errors="replace"))
                    if len(self.heads) == 1:
                        conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"rec\"\r\nContent-Length: 0\r\n\r\n")
                    else:
                        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n")

    def close(self):
        self.listener.close()


class ConnectionTestWire(unittest.TestCase):
    def test_first_request_carries_no_credentials(self):
        proxy = RecordingProxy()
        try:
            result = waypost_test(["--proxy", "127.0.0.1:%d" % proxy.port, "--user", "alice",
                                   "http://origin.test/x"], "hunter2")
        finally:
            proxy.close()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertGreaterEqual(len(proxy.heads), 2, proxy.heads)
        print("first request:\n" + proxy.heads[0] + "\nsecond request:\n" + proxy.heads[1], file=sys.stderr)
        self.assertNotIn("authorization", proxy.heads[0].lower())
        self.assertIn("Proxy-Authorization: Basic " + base64.b64encode(b"alice:hunter2").decode(), proxy.heads[1])

    def test_connect_is_bounded(self):
        # A listener with a full backlog that never accepts: the kernel drops
        # further SYNs, so a connect neither succeeds nor fails by itself.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        fillers = []
        for _ in range(4):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            fillers.append(s)
        time.sleep(0.2)
        try:
            start = time.monotonic()
            result = waypost_test(["--proxy", "127.0.0.1:%d" % port, "http://origin.test/"], timeout=60)
            elapsed = time.monotonic() - start
        finally:
            for s in fillers:
                s.close()
            listener.close()
        print("ended after %.2f s: %s" % (elapsed, result.stdout.strip().splitlines()[-2:]), file=sys.stderr)
        self.assertEqual(result.returncode, 4)
        self.assertLess(elapsed, 11.0)
        self.assertGreater(elapsed, 9.0)
        self.assertIn("failed, error code -1 (WSAerror = 110)", result.stdout)


if __name__ == "__main__":
    WAYPOST, PROBE = sys.argv[1], sys.argv[2]
    if os.geteuid() == 0 and not auth_servers.missing_tools(SERVER_TOOLS):
        auth_servers.enter_private_mounts()
        HAVE_SERVERS = True
    else:
        print("NTLM server tests skipped: need root and " + " ".join(SERVER_TOOLS), file=sys.stderr)
    HAVE_KERBEROS = os.geteuid() == 0 and not auth_servers.missing_tools(KERBEROS_TOOLS) and \
        os.path.exists("/usr/lib/squid/negotiate_kerberos_auth")
    unittest.main(argv=sys.argv[:1], verbosity=2)
