// Marks the members a host application may call. The library is built with
// hidden visibility, so everything without this mark stays private to it.
#ifndef WAYPOST_EXPORT_H_
#define WAYPOST_EXPORT_H_

#define WAYPOST_EXPORT __attribute__((visibility("default")))

// Inside an exported class: a member the library keeps to itself.
#define WAYPOST_INTERNAL __attribute__((visibility("hidden")))

#endif  // WAYPOST_EXPORT_H_
