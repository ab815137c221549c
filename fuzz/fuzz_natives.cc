// The prelude's functions and the natives under it, called from script with
// arguments of every type a script can pass (natives_driver.pac says how the
// input names them). One started context serves every input, as a detector's
// serves every URL.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_engine_support.h"
#include "waypost/pac/java_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string prelude = waypost::fuzz::PreludePath();
  static const std::string driver = std::string(WAYPOST_SOURCE_DIR) + "/fuzz/natives_driver.pac";
  static auto js = std::make_unique<WaypostJavaContext>(prelude.c_str(), driver.c_str(),
                                                        std::make_shared<waypost::fuzz::QuietHost>(), 655360, 16384);
  if (js->status != WPJC_NoError) __builtin_trap();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string answer;
  js->CallFindProxyForURL(input, "www.example.com", answer);
  return 0;
}
