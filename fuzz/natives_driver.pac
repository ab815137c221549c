// Calls one of the prelude's functions or natives with arguments read from
// the URL, so that a fuzzer reaches them from script as a PAC script does:
//   name|arg|arg...   each arg a type letter and text:
//   s text   n number   b boolean ("1")   u undefined   l null
//   o object whose toString gives text   x object whose toString throws
//   r text repeated 4096 times   a text split at ',' (an array)
var targets = {};
["isPlainHostName", "dnsDomainIs", "localHostOrDomainIs", "isResolvable", "isInNet", "dnsResolve", "myIpAddress",
 "dnsDomainLevels", "shExpMatch", "weekdayRange", "dateRange", "timeRange", "isResolvableEx", "isInNetEx",
 "dnsResolveEx", "myIpAddressEx", "sortIpAddressList", "getClientVersion", "alert", "convert_addr",
 "Waypost_ResolveIP", "Waypost_isInNet", "Waypost_Alert", "Waypost_ResolveIPEx"].forEach(function (name) {
  if (typeof this[name] == "function") targets[name] = this[name];
}, this);
var names = Object.keys(targets);

function argument(text) {
  var rest = text.substring(1);
  switch (text.charAt(0)) {
    case "n": return Number(rest);
    case "b": return rest == "1";
    case "u": return undefined;
    case "l": return null;
    case "o": return { toString: function () { return rest; } };
    case "x": return { toString: function () { throw new Error(rest); } };
    case "r": return rest.repeat(4096);
    case "a": return rest.split(",");
    default: return rest;
  }
}

function FindProxyForURL(url, host) {
  var parts = url.split("|");
  var f = targets[parts[0]];
  if (typeof f != "function") f = targets[names[parts[0].length % names.length]];
  var args = [];
  for (var i = 1; i < parts.length; i++) args.push(argument(parts[i]));
  try {
    return String(f.apply(null, args));
  } catch (e) {
    return "throw";
  }
}
