// FindProxyForURL is a getter that never returns a function.
Object.defineProperty(this, "FindProxyForURL", {
  get: function () {
    for (;;) {}
  }
});
