// Marks the members a host application may call. The library is built with
// hidden visibility, so everything without this mark stays private to it.
#ifndef WAYPOST_EXPORT_H_
#define WAYPOST_EXPORT_H_

#define WAYPOST_EXPORT __attribute__((visibility("default")))

#endif  // WAYPOST_EXPORT_H_
