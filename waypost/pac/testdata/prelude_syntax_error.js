// A prelude with a syntax error on line 3: an assignment without a value.
function isPlainHostName(host) { return host.indexOf(".") < 0; }
var broken = ;
