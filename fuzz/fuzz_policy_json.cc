// The policy files of Chromium (with Chrome's comments and trailing commas)
// and Firefox's policies.json on arbitrary input, deep nesting included.
// Input: one byte that picks the reader, then the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "waypost/sources/chrome_policy.h"
#include "waypost/sources/firefox_prefs.h"
#include "waypost/sources/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  waypost::fuzz::Silent diagnostics;
  switch (data[0] % 3) {
    case 0: {
      // Two levels, so that the merge and the folding of old policies run.
      const waypost::sources::ChromeProxyPolicy policy = waypost::sources::ResolveChromeProxyPolicy(
          {{"/etc/chromium/policies/recommended/r.json", "recommended", R"({"ProxyMode": "direct"})"},
           {"/etc/chromium/policies/managed/m.json", "managed", text}},
          diagnostics);
      (void)policy;
      break;
    }
    case 1: {
      waypost::sources::FirefoxPrefLayers layers;
      layers.AddPolicies(text, "policies.json", diagnostics);
      layers.Resolve(diagnostics);
      break;
    }
    case 2: {
      const waypost::sources::JsonDocument doc = waypost::sources::ParseJsonDocument(text, true);
      // What is kept was nested no deeper than the bound, so printing it
      // (which recurses) is safe.
      if (doc.problem == waypost::sources::JsonDocument::Problem::kNone) (void)doc.value.dump();
      break;
    }
  }
  return 0;
}
