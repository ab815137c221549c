// A prelude that only announces each of its runs (the scripts of these tests
// need none of the usual helpers).
Waypost_Alert("prelude ran");
