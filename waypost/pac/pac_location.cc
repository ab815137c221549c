// Script location and download: not built yet.
#include "waypost/core/detector.h"

char* CWaypost::GetProxyPACURL(char*) { return nullptr; }
char* CWaypost::NormalizePACURL(char* url) { return url; }
bool CWaypost::DownloadPACFile(const char*, std::string&, std::string&) { return false; }
int CWaypost::FindCachedPACFile(std::string&, const char*) { return 0; }
bool CWaypost::RunDownloadCallback(const char*, std::string&, std::string&) { return false; }
int CopyPACFile(const char*, const char*) { return 0; }
