// Proxy auto-config support functions, defined over the natives
// Waypost_ResolveIP, Waypost_isInNet and Waypost_Alert. It runs before every
// PAC script (and again at every restart of the script context).
//
// Notes on the environment. Netscape's definition ("Navigator Proxy
// Auto-Config File Format", 1996) leaves failures and some argument forms
// open, and browsers differ there; where they do, the majority of Netscape,
// Firefox and Chromium decides:
//
//   isPlainHostName(h)    true when h has no "." (all three).
//   dnsDomainIs(h, d)     h ends with d; case counts (all three).
//   localHostOrDomainIs   h equals hd, or hd begins with h and a "." (both
//   (h, hd)               browsers; Netscape's text says h has no domain, the
//                         browsers do not check that).
//   dnsResolve(h)         the first IPv4 address as text; null when h does not
//                         resolve, is empty or is missing (both browsers).
//   myIpAddress()         the address of this machine's host name;
//                         "127.0.0.1" when it does not resolve (both browsers).
//   isResolvable(h)       dnsResolve(h) is not null.
//   isInNet(h, p, m)      false unless p and m are dotted quads (Firefox;
//                         Chromium does not check them); h is resolved unless
//                         it is a dotted quad; false when it does not resolve.
//   convert_addr(ip)      the address as a signed 32-bit number (both).
//   dnsDomainLevels(h)    the number of "." in h.
//   shExpMatch(s, p)      "*" any run of characters, "?" one character,
//                         "[...]" a class (all three). Every other character
//                         matches itself: the browsers hand the rest to their
//                         regular expressions, where "+" or "(" change the
//                         meaning and an unbalanced "(" throws, which no PAC
//                         author intends.
//   weekdayRange(d1[, d2][, "GMT"])
//                         SUN MON TUE WED THU FRI SAT, upper case (all three).
//                         d1 after d2 wraps past the end of the week: "FRI",
//                         "MON" is Friday to Monday (Netscape, Firefox; old
//                         Chromium does not wrap). Unknown names: false.
//   dateRange(...)        Netscape's forms. Days are 1 to 31, years are larger
//                         numbers, months JAN to DEC. Each kind given once is
//                         one date that must match in every field given
//                         (24, "DEC" is Christmas Eve, as Netscape documents;
//                         Firefox reads it as a range within this month). Each
//                         kind given twice, in the same order in both halves,
//                         is a range, both ends included; one that ends
//                         before it starts wraps past the year's (or month's)
//                         end (Netscape, Firefox), except with years, where it
//                         matches nothing. Anything else: false.
//   timeRange(h)          true during hour h (all three).
//   timeRange(h1, h2)     h1:00:00 to h2:59:59 (both browsers).
//   timeRange(h1, m1, h2, m2)          h1:m1:00 to h2:m2:59 (both browsers).
//   timeRange(h1, m1, s1, h2, m2, s2)  h1:m1:s1 to h2:m2:s2 (both browsers).
//                         A range that ends before it starts wraps past
//                         midnight (Firefox wraps the last two forms, we wrap
//                         all three: 22, 6 is the night). Other argument
//                         counts throw (both browsers).
//   "GMT" as the last argument of the three range functions compares in UTC.
//   alert(m)              "javascript-alert: " and m in the diagnostics; no
//                         argument, no line.
// Microsoft's "Ex" extensions (isInNetEx, dnsResolveEx, ...) are not defined.

function isPlainHostName(host) {
  return String(host).indexOf(".") < 0;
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
  var ip = Waypost_ResolveIP("");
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
      if (ip === null) return false;
    }
    return Waypost_isInNet(ip, pattern, mask);
  };
})();

var shExpMatch = (function () {
  // Compiled patterns, by pattern text: scripts test thousands of rules per
  // call, with a few hundred distinct patterns.
  var cache = new Map();
  var kMaxCached = 4096;

  function escapeChar(c) {
    return "\\^$.|+()[]{}/".indexOf(c) >= 0 ? "\\" + c : c;
  }

  function compile(pattern) {
    var star = pattern.indexOf("*");
    var plain = pattern.indexOf("?") < 0 && pattern.indexOf("[") < 0;
    if (plain && star < 0) return function (s) { return s === pattern; };
    if (plain && pattern === "*") return function () { return true; };
    if (plain && pattern.indexOf("*", star + 1) < 0) {
      var head = pattern.slice(0, star), tail = pattern.slice(star + 1);
      if (head === "") return function (s) { return s.endsWith(tail); };
      if (tail === "") return function (s) { return s.startsWith(head); };
    }
    if (plain && star === 0 && pattern.length > 2 && pattern.lastIndexOf("*") === pattern.length - 1 &&
        pattern.indexOf("*", 1) === pattern.length - 1) {
      var middle = pattern.slice(1, -1);
      return function (s) { return s.indexOf(middle) >= 0; };
    }
    var source = "^";
    for (var i = 0; i < pattern.length; i++) {
      var c = pattern.charAt(i);
      if (c === "*") {
        source += ".*";
      } else if (c === "?") {
        source += ".";
      } else if (c === "[" && pattern.indexOf("]", i + 2) > 0) {
        var end = pattern.indexOf("]", i + 2);
        source += "[" + pattern.slice(i + 1, end).replace(/\\/g, "\\\\") + "]";
        i = end;
      } else {
        source += escapeChar(c);
      }
    }
    var re = new RegExp(source + "$");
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
  if (arguments.length === 0) return;
  Waypost_Alert(String(message));
}
