// Netscape Navigator settings: not read yet; the reader answers undetermined.
#include "waypost/core/detector.h"

int CWaypost::GetNetscapeSetting(const char*, char**) { return -1; }
int CWaypost::DetectNetscapeSettings(const char*, char*, int, int*) { return 0; }
