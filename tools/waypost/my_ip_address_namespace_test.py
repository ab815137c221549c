#!/usr/bin/env python3
"""myIpAddress() on a real network stack: `waypost pac` in a network
namespace of its own (private_net.py), with only loopback, with an address on
a veth pair and no route out, and with a default route through another
address. The machine's host name maps to 127.0.1.1 there, as Debian maps it.
Nothing leaves the namespace: both ends of the pair are inside it.

usage: my_ip_address_namespace_test.py WAYPOST SOURCE_DIR
Exits 77 (skipped) where a namespace or a veth pair cannot be made.
"""
import os
import shlex
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_net  # noqa: E402

SKIPPED = 77

SCRIPT = (
    "function FindProxyForURL(url, host) {\n"
    "  return myIpAddress() + '|' + myIpAddressEx() + '|' +\n"
    "      isInNet(myIpAddress(), '192.0.2.0', '255.255.255.0');\n"
    "}\n")

VETH = ("ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
        "ip addr add 192.0.2.55/24 dev v0")

# name, network set-up inside the namespace, expected answer
# (myIpAddress | myIpAddressEx | isInNet(myIpAddress(), 192.0.2.0/24)).
CASES = [
    ("only loopback: 127.0.0.1, nothing for Ex", "true", "127.0.0.1||false"),
    ("192.0.2.55 on a veth pair, no route out: the interface's address", VETH, "192.0.2.55|192.0.2.55|true"),
    ("default route from 198.51.100.7 on the pair's other end: the route's source, not the first interface",
     VETH + " && ip addr add 198.51.100.7/24 dev v1 && ip route add default dev v1 src 198.51.100.7",
     "198.51.100.7|198.51.100.7|false"),
]


def main():
    waypost = sys.argv[1]
    why = private_net.unavailable()
    if why:
        print(f"SKIPPED: no network namespace here: {why}")
        return SKIPPED
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        script = os.path.join(scratch, "my_ip.pac")
        with open(script, "w") as f:
            f.write(SCRIPT)
        run = shlex.join([waypost, "pac", "--pac", script, "--url", "http://www.example.com/"])
        hosts = {socket.gethostname(): "127.0.1.1"}
        for name, setup, expected in CASES:
            # 77 from the set-up: this kernel cannot make the pair.
            command = ["sh", "-c", f"({setup}) || exit {SKIPPED}; exec {run}"]
            done = private_net.run(command, dict(os.environ), hosts=hosts)
            answer = done.stdout.decode("utf-8", "replace").strip()
            if done.returncode == SKIPPED:
                print(f"SKIPPED: cannot set up '{name}': {done.stderr.decode('utf-8', 'replace').strip()}")
                return SKIPPED
            ok = done.returncode == 0 and answer == expected
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {answer}" + ("" if ok else f" (expected {expected}, exit "
                  f"{done.returncode}, stderr {done.stderr.decode('utf-8', 'replace').strip()})"))
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
