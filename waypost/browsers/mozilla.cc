// Mozilla settings: not read yet; the reader answers undetermined.
#include "waypost/core/detector.h"

int CWaypost::DetectMozillaSettings(const char*, char*, int, int*) { return 0; }
