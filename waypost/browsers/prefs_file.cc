// Preference files: not read yet.
#include "waypost/core/detector.h"

void GetPrefsValue(FILE*, const char*, char** value) {
  if (value != nullptr) *value = nullptr;
}

int CWaypost::GetFileInfo(const Text&, const Text&, Text&) { return 0; }
int CWaypost::GetPrefsFilePath(const Text&, Text&) { return 0; }
bool CWaypost::_useProxy(const char*, const char*) { return true; }
bool CWaypost::IsBypassedByPrefs(const char*, FILE*) { return false; }
