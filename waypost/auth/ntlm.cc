// NTLM: not built yet.
#include "waypost/auth/ntlm.h"

void NTLMAuth::createNegotiateMessage(char*, int&, const char*, const char*) {}
void NTLMAuth::readChallengeMessage(const char*, int, const char*, unsigned char*, unsigned char*) {}
void NTLMAuth::createAuthenticateMessage(char*, int&, const char*, const char*, const char*,
                                         const unsigned char* const, const unsigned char* const) {}
