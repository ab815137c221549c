// "use asm" code that is not valid asm.js: the engine warns (on line 2) and
// runs it as plain script.
function notAsm() { "use asm"; return 1; }
function FindProxyForURL(url, host) { return "DIRECT"; }
