// Proxy auto-config support functions, defined over the natives
// Waypost_ResolveIP, Waypost_isInNet and Waypost_Alert.
