// FindProxyForURL is text, not a function.
var FindProxyForURL = "PROXY evil.example.com:8080";
