// Script evaluation: not built yet; every form fails as a detection error.
#include "waypost/core/detector.h"

int CWaypost::GetProxyFromPAC(const char*, const char*, char*, int*) { return -99; }
int CWaypost::GetProxyFromPAC(const char*, const char*, Vec<ProxyDefStruct>&) { return -99; }
int CWaypost::GetProxyFromPAC(const char*, char*, int, int*, const char*) { return -99; }
