"""Real authentication servers on 127.0.0.1 for the proxy-authentication
tests: Samba's winbindd with a private passdb (NTLM through ntlm_auth), an
MIT Kerberos KDC with its own realm, squid asking for NTLM, Negotiate or
Basic, and a small origin. Each keeps its files in the folder it is given and
is stopped by stop() (or when the test process dies: every server is a child
of this process, killed at exit). Every wait is bounded.

winbindd's clients find it only through the compiled-in socket folder
/run/samba/winbindd, so the tests run in a mount namespace of their own with
a private folder bound over /run/samba (enter_private_mounts): tests running
at once never share a winbindd, and the machine's /run/samba is untouched.
They run in a PID namespace of their own as well, so nothing they started
outlives them.

Requires root (squid drops to the user "proxy", winbindd runs as root).
"""
import atexit
import base64
import http.server
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

SKIP = 77
NS_MARK = "WAYPOST_AUTH_PRIVATE_MOUNTS"
WORKGROUP = "WPTEST"
NETBIOS = "WPSERVER"
REALM = "WAYPOST.TEST"
_children = []


def _stop_children():
    for child in _children:
        if child.poll() is None:
            child.kill()
            child.wait(timeout=10)


atexit.register(_stop_children)


def missing_tools(names):
    return [n for n in names if shutil.which(n, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") is None]


def enter_private_mounts():
    """Re-runs this script in a mount namespace of its own, once; exits with
    SKIP when that is not possible (not root, no unshare)."""
    if os.environ.get(NS_MARK) == "1":
        os.makedirs("/run/samba", exist_ok=True)
        return
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("skipped: needs root and unshare for a private /run/samba", file=sys.stderr)
        sys.exit(SKIP)
    os.makedirs("/run/samba", exist_ok=True)
    env = dict(os.environ, **{NS_MARK: "1"})
    # A PID namespace too: when the test ends, however it ends, the kernel
    # kills every process it started (daemons that detach included). Its own
    # /proc, so that what reads /proc/PID (LeakSanitizer) sees its PIDs.
    result = subprocess.run(["unshare", "-m", "--propagation", "private", "-p", "--fork", "--kill-child",
                             "--mount-proc", sys.executable] + sys.argv, env=env)
    sys.exit(result.returncode)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=15.0, process=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and (process is None or process.poll() is None):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def start(argv, log, env=None):
    out = open(log, "ab")
    child = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             env=env, start_new_session=True)
    out.close()
    _children.append(child)
    return child


def sbin(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


class Samba:
    """A standalone server with one user, "proxy" (an existing Unix user),
    and winbindd. `policy` is the "ntlm auth" setting."""

    def __init__(self, folder, password, policy="ntlmv2-only"):
        self.folder = folder
        self.conf = os.path.join(folder, "smb.conf")
        self.domain = NETBIOS  # a standalone server's accounts are in its own name
        self.user = "proxy"
        self.password = password
        for sub in ("private", "lock", "state", "cache", "pid", "ncalrpc", "log", "run"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        os.chmod(os.path.join(folder, "private"), 0o700)
        self._write_conf(policy)
        subprocess.run(["mount", "--bind", os.path.join(folder, "run"), "/run/samba"], check=True)
        subprocess.run([sbin("pdbedit"), "-s", self.conf, "-a", "-u", self.user, "-t"], check=True,
                       input="%s\n%s\n" % (password, password), text=True, capture_output=True)
        self.winbindd = start([sbin("winbindd"), "-s", self.conf, "-F", "--no-process-group"],
                              os.path.join(folder, "log", "winbindd.out"))
        deadline = time.monotonic() + 20
        while subprocess.run(["wbinfo", "-p"], capture_output=True).returncode != 0:
            if time.monotonic() > deadline or self.winbindd.poll() is not None:
                raise RuntimeError("winbindd did not answer: " + self.log())
            time.sleep(0.1)
        # ntlm_auth runs as squid's user and needs winbindd's privileged pipe.
        proxy_gid = pwd.getpwnam("proxy").pw_gid
        privileged = os.path.join(folder, "state", "winbindd_privileged")
        os.chown(privileged, 0, proxy_gid)

    def _write_conf(self, policy):
        d = self.folder
        with open(self.conf, "w") as f:
            f.write("\n".join([
                "[global]",
                "server role = standalone server",
                "workgroup = " + WORKGROUP,
                "netbios name = " + NETBIOS,
                "passdb backend = tdbsam:%s/private/passdb.tdb" % d,
                "private dir = %s/private" % d,
                "lock directory = %s/lock" % d,
                "state directory = %s/state" % d,
                "cache directory = %s/cache" % d,
                "pid directory = %s/pid" % d,
                "ncalrpc dir = %s/ncalrpc" % d,
                "log file = %s/log/%%m.log" % d,
                "interfaces = lo",
                "bind interfaces only = yes",
                "disable netbios = yes",
                "smb ports = %d" % free_port(),
                "ntlm auth = " + policy,
                # winbindd would otherwise start samba-dcerpcd and its rpcd_* workers
                # on demand, as daemons of their own that outlive the test.
                "rpc start on demand helpers = no",
                ""]))
        os.chmod(self.conf, 0o644)

    def set_policy(self, policy):
        self._write_conf(policy)
        subprocess.run(["smbcontrol", "-s", self.conf, "winbindd", "reload-config"], check=True,
                       capture_output=True)

    def helper_argv(self):
        return ["/usr/bin/ntlm_auth", "--configfile=" + self.conf, "--helper-protocol=squid-2.5-ntlmssp"]

    def log(self):
        try:
            with open(os.path.join(self.folder, "log", "winbindd.out")) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def stop(self):
        if self.winbindd.poll() is None:
            self.winbindd.terminate()
            try:
                self.winbindd.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.winbindd.kill()
                self.winbindd.wait(timeout=10)
        subprocess.run(["umount", "-l", "/run/samba"], capture_output=True)


class NtlmHelper:
    """ntlm_auth in squid's helper protocol, driven directly:
    YR <type 1> -> TT <type 2>; KK <type 3> -> AF DOMAIN\\user or NA <status>."""

    def __init__(self, samba):
        self.process = subprocess.Popen(samba.helper_argv(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def close(self):
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


class Kdc:
    """An MIT KDC for REALM on 127.0.0.1, with the user "alice" and the
    service HTTP/localhost (its keytab readable by squid's user)."""

    def __init__(self, folder, password):
        self.folder = folder
        self.password = password
        self.port = free_port()
        self.krb5_conf = os.path.join(folder, "krb5.conf")
        self.kdc_conf = os.path.join(folder, "kdc.conf")
        self.keytab = os.path.join(folder, "http.keytab")
        self.principal = "alice@" + REALM
        self.service = "HTTP/localhost@" + REALM
        with open(self.krb5_conf, "w") as f:
            f.write("\n".join([
                "[libdefaults]",
                "  default_realm = " + REALM,
                "  dns_lookup_kdc = false",
                "  dns_lookup_realm = false",
                "  rdns = false",
                "  dns_canonicalize_hostname = false",
                "  udp_preference_limit = 1",
                "[realms]",
                "  %s = {" % REALM,
                "    kdc = 127.0.0.1:%d" % self.port,
                "  }",
                "[domain_realm]",
                "  localhost = " + REALM,
                ""]))
        with open(self.kdc_conf, "w") as f:
            f.write("\n".join([
                "[kdcdefaults]",
                "  kdc_listen = 127.0.0.1:%d" % self.port,
                "  kdc_tcp_listen = 127.0.0.1:%d" % self.port,
                "[realms]",
                "  %s = {" % REALM,
                "    database_name = %s/principal" % folder,
                "    key_stash_file = %s/stash" % folder,
                "    acl_file = %s/kadm5.acl" % folder,
                "  }",
                "[logging]",
                "  kdc = FILE:%s/kdc.log" % folder,
                ""]))
        for name in (self.krb5_conf, self.kdc_conf):
            os.chmod(name, 0o644)
        self.env = dict(os.environ, KRB5_CONFIG=self.krb5_conf, KRB5_KDC_PROFILE=self.kdc_conf)
        run = lambda argv, **kw: subprocess.run(argv, env=self.env, check=True, capture_output=True, **kw)
        run([sbin("kdb5_util"), "create", "-s", "-r", REALM, "-P", "master-" + password])
        run([sbin("kadmin.local"), "-q", "addprinc -pw %s alice" % password])
        run([sbin("kadmin.local"), "-q", "addprinc -randkey HTTP/localhost"])
        run([sbin("kadmin.local"), "-q", "ktadd -k %s HTTP/localhost" % self.keytab])
        os.chown(self.keytab, 0, pwd.getpwnam("proxy").pw_gid)
        os.chmod(self.keytab, 0o640)
        self.kdc = start([sbin("krb5kdc"), "-n", "-P", os.path.join(folder, "kdc.pid")],
                         os.path.join(folder, "kdc.out"), env=self.env)
        if not wait_for_port(self.port, 15, self.kdc):
            raise RuntimeError("the KDC did not listen")

    def kinit(self, cache):
        env = dict(self.env, KRB5CCNAME="FILE:" + cache)
        subprocess.run(["kinit", "alice"], env=env, input=self.password + "\n", text=True, check=True,
                       capture_output=True)

    def stop(self):
        if self.kdc.poll() is None:
            self.kdc.kill()
            self.kdc.wait(timeout=10)


class Origin:
    """A web server on 127.0.0.1 answering every GET with 200 "origin ok"."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                body = b"origin ok\n"
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Squid:
    """squid on 127.0.0.1 demanding proxy authentication by the given
    auth_param lines; its access log names the user of each request."""

    def __init__(self, folder, auth_lines, env_lines=()):
        self.folder = folder
        self.port = free_port()
        self.access_log = os.path.join(folder, "access.log")
        self.cache_log = os.path.join(folder, "cache.log")
        conf = os.path.join(folder, "squid.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "http_port 127.0.0.1:%d" % self.port,
                "pid_filename %s/squid.pid" % folder,
                "cache_log %s" % self.cache_log,
                "access_log %s" % self.access_log,
                "coredump_dir %s" % folder,
                "cache deny all",
                "pinger_enable off",
                "dns_nameservers 127.0.0.1",
                "shutdown_lifetime 1 second",
                "cache_effective_user proxy",
                "visible_hostname waypost-test",
                ] + list(auth_lines) + [
                "acl authed proxy_auth REQUIRED",
                "http_access allow authed",
                "http_access deny all",
                ""]))
        proxy = pwd.getpwnam("proxy")
        os.chown(folder, proxy.pw_uid, proxy.pw_gid)
        for name in (self.access_log, self.cache_log):
            open(name, "a").close()
            os.chown(name, proxy.pw_uid, proxy.pw_gid)
        self.squid = start([sbin("squid"), "-N", "-f", conf], os.path.join(folder, "squid.out"))
        if not wait_for_port(self.port, 30, self.squid):
            raise RuntimeError("squid did not listen: " + self.log())

    def log(self):
        text = ""
        for name in (self.cache_log, os.path.join(self.folder, "squid.out")):
            try:
                with open(name) as f:
                    text += f.read()[-3000:]
            except OSError:
                pass
        return text

    def access(self):
        with open(self.access_log) as f:
            return f.read()

    def stop(self):
        if self.squid.poll() is None:
            self.squid.send_signal(signal.SIGINT)
            try:
                self.squid.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.squid.kill()
                self.squid.wait(timeout=10)
