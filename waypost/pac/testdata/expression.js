// Evaluates the URL argument as an expression and answers with its value as
// text ("throw: ..." when it throws), so that tests reach the prelude and the
// natives through FindProxyForURL. fixClock() replaces the clock that the
// date functions read.
var RealDate = Date;

// local and utc: [year, month (1-12), day, hours, minutes, seconds].
function fixClock(local, utc) {
  function weekday(t) { return new RealDate(RealDate.UTC(t[0], t[1] - 1, t[2])).getUTCDay(); }
  var fixed = {
    getFullYear: function () { return local[0]; },
    getMonth: function () { return local[1] - 1; },
    getDate: function () { return local[2]; },
    getDay: function () { return weekday(local); },
    getHours: function () { return local[3]; },
    getMinutes: function () { return local[4]; },
    getSeconds: function () { return local[5]; },
    getUTCFullYear: function () { return utc[0]; },
    getUTCMonth: function () { return utc[1] - 1; },
    getUTCDate: function () { return utc[2]; },
    getUTCDay: function () { return weekday(utc); },
    getUTCHours: function () { return utc[3]; },
    getUTCMinutes: function () { return utc[4]; },
    getUTCSeconds: function () { return utc[5]; }
  };
  Date = function () { return fixed; };
  return "fixed";
}

function FindProxyForURL(url, host) {
  try {
    return String(eval(url));
  } catch (e) {
    return "throw: " + e;
  }
}
