#include "waypost/platform/idna.h"

#include <idn2.h>

#include <algorithm>

namespace waypost {

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<std::string> HostToAscii(std::string_view host) {
  if (!HasNonAscii(host)) return std::string(host);
  // libidn2 reads a terminated string: a NUL inside would cut the name.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(host);
  char* output = nullptr;
  const int result = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (result != IDN2_OK || output == nullptr) {
    idn2_free(output);
    return std::nullopt;
  }
  std::string ascii(output);
  idn2_free(output);
  if (ascii.empty()) return std::nullopt;
  return ascii;
}

}  // namespace waypost
