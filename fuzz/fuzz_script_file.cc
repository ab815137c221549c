// A proxy script file of arbitrary bytes, as the engine gets it: read from
// disk, taken as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise (byte
// order marks and UTF-16 text included), compiled after the prelude, run,
// and asked once.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_engine_support.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Latin-1 keeps every byte as one unit of the same value.
  const std::u16string wide = waypost::pac::WidenLatin1(bytes);
  if (wide.size() != size || (size > 0 && wide.back() != static_cast<unsigned char>(bytes.back()))) __builtin_trap();

  static const std::string path = waypost::fuzz::ScratchFolder() + "/script.pac";
  static const std::string prelude = waypost::fuzz::PreludePath();
  static const auto host = std::make_shared<waypost::fuzz::QuietHost>();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  WaypostJavaContext js(prelude.c_str(), path.c_str(), host, 655360, 16384);
  if (js.status == WPJC_NoError) {
    std::string answer;
    js.CallFindProxyForURL("http://www.example.com/p?q=1", "www.example.com", answer);
  }
  return 0;
}
