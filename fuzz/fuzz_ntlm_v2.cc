// A proxy's raw NTLM challenge message (type 2) through the version 2
// reader and the authenticate message built from it. Every security buffer
// of a message that is built must lie inside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "waypost/auth/ntlm_v2.h"

namespace {

unsigned U16(const std::string& m, size_t at) {
  return static_cast<uint8_t>(m[at]) | static_cast<unsigned>(static_cast<uint8_t>(m[at + 1])) << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string challenge(reinterpret_cast<const char*>(data), size);
  (void)waypost::auth::ReadNtlmChallenge(challenge);
  const waypost::auth::NtlmIdentity identity{"D\xc3\xa9", "user", "WS", "pw"};
  const std::optional<std::string> m = waypost::auth::AuthenticateMessageV2(
      waypost::auth::NegotiateMessageV2(), challenge, identity, waypost::auth::NtlmChallenge{}, 0);
  if (!m) return 0;
  if (m->size() < 88) __builtin_trap();
  for (size_t at : {12, 20, 28, 36, 44}) {
    const size_t length = U16(*m, at);
    const size_t offset = U16(*m, at + 4) | static_cast<size_t>(U16(*m, at + 6)) << 16;
    if (offset + length > m->size()) __builtin_trap();
  }
  return 0;
}
