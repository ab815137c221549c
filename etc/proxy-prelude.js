// Proxy auto-config support functions, defined over the natives
// Waypost_ResolveIP, Waypost_ResolveIPEx, Waypost_MyIpAddress,
// Waypost_MyIpAddressEx, Waypost_isInNet and Waypost_Alert.
// It runs before every PAC script (and again at every restart of the script
// context).
//
// Scripts are written against browsers, so the helpers behave as Firefox's
// and Chromium's PAC utility scripts do (the two share one lineage and agree
// on nearly everything). Netscape's definition ("Navigator Proxy Auto-Config
// File Format", 1996) decides where it is explicit and the browsers misread
// it; Microsoft's "IPv6 extensions to the Navigator PAC format" define the
// "Ex" functions, which Chromium implements. docs/pac-conformance.md has the
// table with sources.
//
//   isPlainHostName(h)    true when h has no "." and no ":" (an IPv6
//                         literal is no plain name; Chromium).
//   dnsDomainIs(h, d)     h ends with d; case counts.
//   localHostOrDomainIs   h equals hd, or hd begins with h and a ".".
//   (h, hd)
//   dnsResolve(h)         the first IPv4 address as text; null when h does
//                         not resolve, is empty or is missing.
//   myIpAddress()         this machine's address as Chromium finds it: the
//                         source of its route to the Internet, else its host
//                         name's address, else the source of a route to a
//                         private range, else an interface's address (where
//                         Chromium gives up); IPv4 first, never loopback,
//                         link-local only when nothing else is there;
//                         "127.0.0.1" when there is nothing.
//   isResolvable(h)       dnsResolve(h) is not null.
//   isInNet(h, p, m)      false unless p and m are dotted quads (Firefox); h
//                         is resolved unless it is a dotted quad; false when
//                         it does not resolve. Every part is decimal, as
//                         convert_addr reads it: "192.168.010.0" is
//                         192.168.10.0, never octal.
//   convert_addr(ip)      the address as a signed 32-bit number.
//   dnsDomainLevels(h)    the number of "." in h.
//   shExpMatch(s, p)      p becomes a regular expression anchored at both
//                         ends: "." is escaped, "*" becomes ".*", "?"
//                         becomes ".", and every other character keeps its
//                         regular-expression meaning ("a+b" matches "aab",
//                         "a|b" matches "ab"). A pattern that is no regular
//                         expression ("(") throws a SyntaxError: the call
//                         fails as in the browser. "*" and "?" do not match
//                         line breaks (they are regular-expression dots).
//   weekdayRange(d1[, d2][, "GMT"])
//                         SUN MON TUE WED THU FRI SAT, upper case. d1 after
//                         d2 wraps past the end of the week: "FRI", "MON" is
//                         Friday to Monday. Unknown names: false.
//   dateRange(...)        Days are 1 to 31, years are larger numbers, months
//                         JAN to DEC. Each kind given twice, in the same
//                         order in both halves, is a range, both ends
//                         included; one that ends before it starts wraps past
//                         the year's (or month's) end. "GMT" last: UTC.
//   timeRange(h) ...      true during hour h; (h1, h2) is h1:00:00 to
//                         h2:59:59; (h1, m1, h2, m2) and (h1, m1, s1, h2, m2,
//                         s2) as written, both ends included. Other argument
//                         counts throw.
//   alert(m)              "javascript-alert: " and m in the diagnostics;
//                         alert() shows "undefined", as both browsers do.
//
// The IPv6 extensions (Microsoft's definitions, as Chromium runs them):
//   dnsResolveEx(h)       every address of h, IPv6 and IPv4, joined by ";";
//                         "" when h does not resolve.
//   isResolvableEx(h)     dnsResolveEx(h) is not "".
//   myIpAddressEx()       every address of the first of those places that
//                         has any (no loopback; one link-local address at
//                         most); "" when there is none.
//   isInNetEx(ip, "prefix/len")
//                         ip is an IPv4 or IPv6 literal (never resolved) in
//                         the prefix; false for a name or a malformed prefix.
//                         Across families the IPv4 side is read as its
//                         IPv4-mapped IPv6 address (::ffff:a.b.c.d; an IPv4
//                         prefix gains 96 bits), as Chromium compares them:
//                         "::ffff:192.168.100.5" is in "192.168.1.1/16".
//   sortIpAddressList(l)  the ";"-separated literals of l (blanks removed)
//                         with IPv6 before IPv4, each ascending; false when
//                         l is empty or holds anything but literals.
//   getClientVersion()    "1.0".
//   FindProxyForURLEx(url, host), when a script defines it, is called
//   instead of FindProxyForURL.
//
// Where we depart from both browsers, and why:
//   - Arguments are read as strings (String(h)); the browsers call string
//     methods on them and throw a TypeError for a number or null. Nothing a
//     script can rely on answers differently.
//   - dateRange with each kind given once is one date that must match in
//     every field given: dateRange(24, "DEC") is Christmas Eve, as Netscape's
//     document shows it. Both browsers read it as the range from the 24th of
//     January to the end of December, which no author of that line means.
//     Years never wrap: dateRange(1997, 1995) matches nothing.
//   - timeRange(h1, h2) wraps past midnight as the longer forms do in Firefox:
//     timeRange(22, 6) is the night. Both browsers make it match nothing.

function isPlainHostName(host) {
  host = String(host);
  return host.indexOf(".") < 0 && host.indexOf(":") < 0;
}

function dnsDomainIs(host, domain) {
  return String(host).endsWith(String(domain));
}

function localHostOrDomainIs(host, hostdom) {
  host = String(host);
  hostdom = String(hostdom);
  return host === hostdom || hostdom.startsWith(host + ".");
}

function dnsDomainLevels(host) {
  return String(host).split(".").length - 1;
}

function dnsResolve(host) {
  if (host === undefined || host === null) return null;
  host = String(host);
  if (host === "") return null;  // the native would answer for this machine
  var ip = Waypost_ResolveIP(host);
  return ip === "" ? null : ip;
}

function myIpAddress() {
  var ip = Waypost_MyIpAddress();
  return ip === "" ? "127.0.0.1" : ip;
}

function isResolvable(host) {
  return dnsResolve(host) !== null;
}

function convert_addr(ipchars) {
  var parts = String(ipchars).split(".");
  var value = 0;
  for (var i = 0; i < 4; i++) value = (value << 8) | (parts[i] & 0xff);
  return value;
}

var isInNet = (function () {
  var quad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
  function isDottedQuad(text) {
    var m = quad.exec(text);
    return m !== null && m[1] <= 255 && m[2] <= 255 && m[3] <= 255 && m[4] <= 255;
  }
  return function isInNet(host, pattern, mask) {
    pattern = String(pattern);
    mask = String(mask);
    if (!isDottedQuad(pattern) || !isDottedQuad(mask)) return false;
    var ip = String(host);
    if (!isDottedQuad(ip)) {
      ip = dnsResolve(host);
      if (ip === null || !isDottedQuad(ip)) return false;
    }
    // Compared here, in decimal parts, rather than by the native, whose
    // reading of "010" is octal.
    var m = convert_addr(mask);
    return (convert_addr(ip) & m) === (convert_addr(pattern) & m);
  };
})();

var shExpMatch = (function () {
  // Compiled patterns, by pattern text: scripts test thousands of rules per
  // call, with a few hundred distinct patterns.
  var cache = new Map();
  var kMaxCached = 4096;
  // Characters that change a regular expression besides ".", "*" and "?".
  var special = /[\\^$|+()[\]{}]/;
  // What "*" and "?" (regular-expression dots) never match.
  var lineBreak = /[\n\r\u2028\u2029]/;
  // A script tests one string against many patterns: remember the last.
  var lastString = "", lastHasBreak = false;
  function hasLineBreak(s) {
    if (s !== lastString) {
      lastString = s;
      lastHasBreak = lineBreak.test(s);
    }
    return lastHasBreak;
  }

  // The conversion the browsers make, then plain string tests where the
  // pattern needs no regular expression to mean the same.
  function compile(pattern) {
    var source = "^" + pattern.replace(/\./g, "\\.").replace(/\*/g, ".*").replace(/\?/g, ".") + "$";
    var re = new RegExp(source);  // a SyntaxError for a bad pattern, as in the browsers
    if (special.test(pattern) || pattern.indexOf("?") >= 0) return function (s) { return re.test(s); };
    var star = pattern.indexOf("*");
    if (star < 0) return function (s) { return s === pattern; };
    var last = pattern.lastIndexOf("*");
    if (pattern.slice(star, last + 1).replace(/\*/g, "") === "") {
      // "head*tail" (a run of "*" is one "*").
      var head = pattern.slice(0, star), tail = pattern.slice(last + 1);
      var fixed = head.length + tail.length;
      return function (s) {
        if (hasLineBreak(s)) return re.test(s);
        return s.length >= fixed && s.startsWith(head) && s.endsWith(tail);
      };
    }
    var inner = pattern.slice(1, -1);
    if (star === 0 && last === pattern.length - 1 && inner.indexOf("*") < 0) {
      // "*inner*"
      return function (s) { return hasLineBreak(s) ? re.test(s) : s.indexOf(inner) >= 0; };
    }
    return function (s) { return re.test(s); };
  }

  return function shExpMatch(str, pattern) {
    pattern = String(pattern);
    var match = cache.get(pattern);
    if (match === undefined) {
      if (cache.size >= kMaxCached) cache.clear();
      match = compile(pattern);
      cache.set(pattern, match);
    }
    return match(String(str));
  };
})();

var weekdayRange, dateRange, timeRange;
(function () {
  var kDays = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
  var kMonths = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];

  // The arguments without a trailing "GMT", and whether it was there.
  function splitGmt(args) {
    var list = Array.prototype.slice.call(args);
    var gmt = list.length > 0 && list[list.length - 1] === "GMT";
    if (gmt) list.pop();
    return { list: list, gmt: gmt };
  }

  // From d1 to d2 inclusive; a range that ends before it starts wraps.
  function inRange(value, from, to) {
    return from <= to ? from <= value && value <= to : value >= from || value <= to;
  }

  weekdayRange = function weekdayRange() {
    var a = splitGmt(arguments);
    if (a.list.length < 1 || a.list.length > 2) return false;
    var from = kDays.indexOf(a.list[0]);
    var to = a.list.length === 2 ? kDays.indexOf(a.list[1]) : from;
    if (from < 0 || to < 0) return false;
    var now = new Date();
    return inRange(a.gmt ? now.getUTCDay() : now.getDay(), from, to);
  };

  // One dateRange argument: {kind: "day" | "month" | "year", value}, or null.
  function dateField(arg) {
    var month = kMonths.indexOf(arg);
    if (month >= 0) return { kind: "month", value: month };
    var n = parseInt(arg, 10);
    if (isNaN(n) || n < 1) return null;
    return n <= 31 ? { kind: "day", value: n } : { kind: "year", value: n };
  }

  // The fields given, and the same fields of today, each folded into one
  // number that orders dates: year, then month, then day.
  function dateKey(fields, year, month, day) {
    var scale = { year: 10000, month: 100, day: 1 };
    var today = { year: year, month: month, day: day };
    var key = 0, now = 0;
    for (var i = 0; i < fields.length; i++) {
      key += fields[i].value * scale[fields[i].kind];
      now += today[fields[i].kind] * scale[fields[i].kind];
    }
    return { key: key, now: now };
  }

  function kindsOf(fields) {
    return fields.map(function (f) { return f.kind; });
  }

  function hasRepeats(list) {
    return list.some(function (x, i) { return list.indexOf(x) !== i; });
  }

  dateRange = function dateRange() {
    var a = splitGmt(arguments);
    var n = a.list.length;
    if (n < 1 || n > 6) return false;
    var fields = [];
    for (var i = 0; i < n; i++) {
      var f = dateField(a.list[i]);
      if (f === null) return false;
      fields.push(f);
    }
    var now = new Date();
    var year = a.gmt ? now.getUTCFullYear() : now.getFullYear();
    var month = a.gmt ? now.getUTCMonth() : now.getMonth();
    var day = a.gmt ? now.getUTCDate() : now.getDate();

    if (!hasRepeats(kindsOf(fields))) {
      var single = dateKey(fields, year, month, day);
      return single.key === single.now;
    }
    if (n % 2 !== 0) return false;
    var first = fields.slice(0, n / 2), second = fields.slice(n / 2);
    var firstKinds = kindsOf(first);
    if (firstKinds.join() !== kindsOf(second).join() || hasRepeats(firstKinds)) return false;
    var from = dateKey(first, year, month, day);
    var to = dateKey(second, year, month, day);
    if (from.key > to.key && firstKinds.indexOf("year") >= 0) return false;
    return inRange(from.now, from.key, to.key);
  };

  timeRange = function timeRange() {
    var a = splitGmt(arguments);
    var v = a.list.map(Number);
    if (v.length === 0 || v.some(isNaN)) return false;
    var now = new Date();
    var hour = a.gmt ? now.getUTCHours() : now.getHours();
    var second = hour * 3600 + (a.gmt ? now.getUTCMinutes() : now.getMinutes()) * 60 +
                 (a.gmt ? now.getUTCSeconds() : now.getSeconds());
    switch (v.length) {
      case 1:
        return hour === v[0];
      case 2:
        return inRange(second, v[0] * 3600, v[1] * 3600 + 3599);
      case 4:
        return inRange(second, v[0] * 3600 + v[1] * 60, v[2] * 3600 + v[3] * 60 + 59);
      case 6:
        return inRange(second, v[0] * 3600 + v[1] * 60 + v[2], v[3] * 3600 + v[4] * 60 + v[5]);
      default:
        throw new Error("timeRange: bad number of arguments");
    }
  };
})();

function alert(message) {
  Waypost_Alert(String(message));
}

function getClientVersion() {
  return "1.0";
}

function dnsResolveEx(host) {
  if (host === undefined || host === null) return "";
  host = String(host);
  if (host === "") return "";  // the native would answer for this machine
  return Waypost_ResolveIPEx(host);
}

function isResolvableEx(host) {
  return dnsResolveEx(host) !== "";
}

function myIpAddressEx() {
  return Waypost_MyIpAddressEx();
}

var isInNetEx, sortIpAddressList;
(function () {
  var quad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
  var group = /^[0-9A-Fa-f]{1,4}$/;

  // An IPv4 literal as 4 byte values; null when it is not one.
  function parseIPv4(text) {
    var m = quad.exec(text);
    if (m === null) return null;
    var bytes = [Number(m[1]), Number(m[2]), Number(m[3]), Number(m[4])];
    return bytes.every(function (b) { return b <= 255; }) ? bytes : null;
  }

  // An IPv6 literal as 16 byte values, with "::" and a dotted IPv4 tail;
  // null when it is not one.
  function parseIPv6(text) {
    if (text.indexOf(":") < 0) return null;
    var halves = text.split("::");
    if (halves.length > 2) return null;
    function groups(part) {
      return part === "" ? [] : part.split(":");
    }
    var head = groups(halves[0]);
    var tail = halves.length === 2 ? groups(halves[1]) : [];
    var bytes = [];
    var all = head.concat(tail);
    var tailIPv4 = null;
    if (all.length > 0 && all[all.length - 1].indexOf(".") >= 0) {
      tailIPv4 = parseIPv4(all[all.length - 1]);
      if (tailIPv4 === null) return null;
      if (tail.length > 0) tail.pop(); else if (halves.length === 2) return null; else head.pop();
    }
    var width = (tailIPv4 !== null ? 6 : 8);
    var count = head.length + tail.length;
    if (halves.length === 2 ? count >= width : count !== width) return null;
    function push(list) {
      for (var i = 0; i < list.length; i++) {
        if (!group.test(list[i])) return false;
        var v = parseInt(list[i], 16);
        bytes.push(v >> 8, v & 0xff);
      }
      return true;
    }
    if (!push(head)) return null;
    for (var z = count; z < width; z++) bytes.push(0, 0);
    if (!push(tail)) return null;
    if (tailIPv4 !== null) bytes = bytes.concat(tailIPv4);
    return bytes;
  }

  function parseAddress(text) {
    return parseIPv4(text) || parseIPv6(text);
  }

  // An IPv4 address as its IPv4-mapped IPv6 address, ::ffff:a.b.c.d.
  function mapped(v4) {
    return [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff].concat(v4);
  }

  isInNetEx = function isInNetEx(ip, prefix) {
    var address = parseAddress(String(ip));
    var parts = String(prefix).split("/");
    if (address === null || parts.length !== 2 || !/^\d{1,3}$/.test(parts[1])) return false;
    var net = parseAddress(parts[0]);
    var bits = Number(parts[1]);
    if (net === null || bits > net.length * 8) return false;
    if (net.length !== address.length) {
      if (net.length === 4) bits += 96;
      if (address.length === 4) address = mapped(address); else net = mapped(net);
    }
    for (var i = 0; bits > 0; i++, bits -= 8) {
      var mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
      if ((address[i] & mask) !== (net[i] & mask)) return false;
    }
    return true;
  };

  sortIpAddressList = function sortIpAddressList(list) {
    if (list === undefined || list === null) return false;
    var items = String(list).replace(/[ \t]/g, "").split(";").filter(function (s) { return s !== ""; });
    if (items.length === 0) return false;
    var parsed = [];
    for (var i = 0; i < items.length; i++) {
      var bytes = parseAddress(items[i]);
      if (bytes === null) return false;
      parsed.push({ text: items[i], bytes: bytes, index: i });
    }
    parsed.sort(function (a, b) {
      if (a.bytes.length !== b.bytes.length) return b.bytes.length - a.bytes.length;  // IPv6 first
      for (var k = 0; k < a.bytes.length; k++) {
        if (a.bytes[k] !== b.bytes[k]) return a.bytes[k] - b.bytes[k];
      }
      return a.index - b.index;
    });
    return parsed.map(function (p) { return p.text; }).join(";");
  };
})();
