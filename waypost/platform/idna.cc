// libidn2 is loaded on the first name beyond ASCII (system_library.h): it
// and libunistring were two more libraries for every process to map and
// bind at start, for names that scripts and settings almost never hold.
#include "waypost/platform/idna.h"

#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "waypost/platform/system_library.h"

namespace waypost {
namespace {

constexpr const char kIdn2Library[] = "libidn2.so.0";

struct Idn2Api {
  decltype(&::idn2_to_ascii_8z) to_ascii_8z = nullptr;
  decltype(&::idn2_free) free = nullptr;
};

// The process's libidn2, loaded once; null when it cannot be (a name beyond
// ASCII then has no ASCII form, as a name libidn2 refuses).
const Idn2Api* Idn2() {
  static std::once_flag once;
  static Idn2Api api;
  static bool loaded = false;
  std::call_once(once, [] {
    void* library = OpenSystemLibrary(kIdn2Library, nullptr);
    loaded = library != nullptr && FindFunction(library, kIdn2Library, "idn2_to_ascii_8z", api.to_ascii_8z, nullptr) &&
             FindFunction(library, kIdn2Library, "idn2_free", api.free, nullptr);
  });
  return loaded ? &api : nullptr;
}

}  // namespace

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<std::string> HostToAscii(std::string_view host) {
  if (!HasNonAscii(host)) return std::string(host);
  // libidn2 reads a terminated string: a NUL inside would cut the name.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  const Idn2Api* idn2 = Idn2();
  if (idn2 == nullptr) return std::nullopt;
  const std::string input(host);
  char* output = nullptr;
  const int result = idn2->to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (result != IDN2_OK || output == nullptr) {
    idn2->free(output);
    return std::nullopt;
  }
  std::string ascii(output);
  idn2->free(output);
  // UTS 46 maps some characters onto ASCII punctuation (U+037E is ';', U+3000
  // a blank, U+FF1A ':'): what comes out must still be a host name.
  const bool name = std::all_of(ascii.begin(), ascii.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
  });
  if (ascii.empty() || !name) return std::nullopt;
  return ascii;
}

}  // namespace waypost
