// Internet Explorer settings: not read yet; the reader answers undetermined.
#include "waypost/core/detector.h"

int CWaypost::DetectIESettings(const char*, char*, int, int*) { return 0; }

bool CWaypost::IsBypassedIE(const char*) { return false; }

char* CWaypost::ReadInternetSetting(const char*, const char*, unsigned int, unsigned int*) { return nullptr; }
