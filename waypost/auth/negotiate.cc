// GSS-API calls are looked up in libgssapi_krb5.so.2 on the first handshake
// (gssapi/gssapi.h gives the types and constants only). The library stays
// loaded for the life of the process once opened: MIT's keeps process-wide
// state (its error tables, the kernel keyring) that does not survive an
// unload.
//
// Errors are sorted so that the line names what the user can mend; the
// mechanism's own text follows it. MIT's mechanism glue hands callers a
// remapped minor status rather than the Kerberos code, so the sorting goes
// by the code where it shows through and otherwise by MIT's message texts
// (English; under another language the line falls back to the generic
// form, still followed by the mechanism's text).
#include "waypost/auth/negotiate.h"

#include <dlfcn.h>
#include <gssapi/gssapi.h>
#include <krb5/krb5.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "waypost/auth/base64.h"

namespace {

constexpr char kGssapiLibrary[] = "libgssapi_krb5.so.2";

// SPNEGO (1.3.6.1.5.5.2) and the host-based service name type
// (1.2.840.113554.1.2.1.4), in DER.
gss_OID_desc kSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kHostBasedService = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};

// A token from the network is at most this long (a Kerberos ticket with a
// large PAC stays far below it).
constexpr size_t kMaxTokenText = 64 * 1024;

struct GssCalls {
  decltype(&gss_import_name) importName;
  decltype(&gss_release_name) releaseName;
  decltype(&gss_init_sec_context) initSecContext;
  decltype(&gss_delete_sec_context) deleteSecContext;
  decltype(&gss_release_buffer) releaseBuffer;
  decltype(&gss_display_status) displayStatus;
};

template <typename F>
bool Find(void* library, const char* name, F* call) {
  *call = reinterpret_cast<F>(dlsym(library, name));
  return *call != nullptr;
}

// The calls, or null with `why` set; loaded once per process.
const GssCalls* Gss(std::string* why) {
  static std::once_flag once;
  static GssCalls calls;
  static bool loaded = false;
  static std::string failure;
  std::call_once(once, [] {
    void* library = dlopen(kGssapiLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
      const char* e = dlerror();
      failure = e != nullptr ? e : "not found";
      return;
    }
    loaded = Find(library, "gss_import_name", &calls.importName) &&
             Find(library, "gss_release_name", &calls.releaseName) &&
             Find(library, "gss_init_sec_context", &calls.initSecContext) &&
             Find(library, "gss_delete_sec_context", &calls.deleteSecContext) &&
             Find(library, "gss_release_buffer", &calls.releaseBuffer) &&
             Find(library, "gss_display_status", &calls.displayStatus);
    if (!loaded) failure = "a GSS-API call is missing";
  });
  if (!loaded) *why = failure;
  return loaded ? &calls : nullptr;
}

// The texts GSS-API gives for a status, joined; bounded, as the loop over
// its messages is.
std::string StatusText(const GssCalls& gss, OM_uint32 status, int type) {
  std::string text;
  OM_uint32 context = 0;
  for (int i = 0; i < 8; ++i) {
    OM_uint32 minor = 0;
    gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss.displayStatus(&minor, status, type, GSS_C_NO_OID, &context, &message))) break;
    if (!text.empty()) text += "; ";
    std::string piece(static_cast<const char*>(message.value), message.length);
    // Some mechanisms count the terminator in the length.
    piece.erase(std::find(piece.begin(), piece.end(), '\0'), piece.end());
    text += piece;
    gss.releaseBuffer(&minor, &message);
    if (context == 0) break;
  }
  return text;
}

// MIT's texts for the errors a user can mend, by what they mean.
enum class Missing { kNone, kTicket, kKdc, kClock, kService };

Missing ByText(const std::string& text) {
  static const struct {
    const char* text;
    Missing missing;
  } kTexts[] = {
      {"No Kerberos credentials available", Missing::kTicket},
      {"Credentials cache file", Missing::kTicket},  // "... not found"
      {"Matching credential not found", Missing::kTicket},
      {"Ticket expired", Missing::kTicket},
      {"Cannot contact any KDC", Missing::kKdc},
      {"Cannot find KDC", Missing::kKdc},
      {"Cannot resolve network address for KDC", Missing::kKdc},
      {"Clock skew too great", Missing::kClock},
      {"not found in Kerberos database", Missing::kService},
  };
  for (const auto& t : kTexts) {
    if (text.find(t.text) != std::string::npos) return t.missing;
  }
  return Missing::kNone;
}

// SPNEGO says only that it found no mechanism; the cache it looked in is
// what the user needs to know.
std::string NoTicket(const std::string& detail) {
  const char* cache = std::getenv("KRB5CCNAME");
  std::string line = "no Kerberos ticket (kinit first)";
  if (cache != nullptr && *cache != '\0') line += std::string(", ticket cache ") + cache;
  return line + ": " + detail;
}

std::string Describe(const GssCalls& gss, OM_uint32 major, OM_uint32 minor, const std::string& host) {
  const std::string mech = StatusText(gss, minor, GSS_C_MECH_CODE);
  const std::string detail = mech.empty() ? StatusText(gss, major, GSS_C_GSS_CODE) : mech;
  const auto code = static_cast<krb5_error_code>(minor);
  switch (ByText(detail)) {
    case Missing::kTicket:
      return NoTicket(detail);
    case Missing::kKdc:
      return "the KDC cannot be reached: " + detail;
    case Missing::kClock:
      return "the clocks of this machine and the KDC differ too much: " + detail;
    case Missing::kService:
      return "the KDC knows no service HTTP/" + host + ": " + detail;
    case Missing::kNone:
      break;
  }
  std::string what;
  switch (code) {
    case KRB5_FCC_NOFILE:
    case KRB5_CC_NOTFOUND:
    case KRB5_CC_END:
    case KRB5KRB_AP_ERR_TKT_EXPIRED:
      return NoTicket(detail);
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_CANT_RESOLVE:
    case KRB5_REALM_UNKNOWN:
      what = "the KDC cannot be reached";
      break;
    case KRB5KRB_AP_ERR_SKEW:
      what = "the clocks of this machine and the KDC differ too much";
      break;
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
      what = "the KDC knows no service HTTP/" + host;
      break;
    default:
      if (GSS_ROUTINE_ERROR(major) == GSS_S_NO_CRED) return NoTicket(detail);
      what = "Kerberos refused the handshake";
      break;
  }
  return what + ": " + detail;
}

}  // namespace

struct NegotiateAuth::Context {
  gss_ctx_id_t context{GSS_C_NO_CONTEXT};
  const GssCalls* gss{nullptr};
};

NegotiateAuth::NegotiateAuth() : m_context(std::make_unique<Context>()) {}

NegotiateAuth::~NegotiateAuth() {
  if (m_context->gss != nullptr && m_context->context != GSS_C_NO_CONTEXT) {
    OM_uint32 minor = 0;
    m_context->gss->deleteSecContext(&minor, &m_context->context, GSS_C_NO_BUFFER);
  }
}

bool NegotiateAuth::Step(const std::string& host, const std::string& serverToken, std::string* token,
                         std::string* error) {
  if (token == nullptr || error == nullptr) return false;
  token->clear();
  error->clear();
  std::string why;
  const GssCalls* gss = Gss(&why);
  if (gss == nullptr) {
    *error = std::string(kGssapiLibrary) + " cannot be loaded: " + why;
    return false;
  }
  m_context->gss = gss;
  if (host.empty() || host.find('@') != std::string::npos) {
    *error = "no proxy host to name the service HTTP@<host> after";
    return false;
  }

  std::vector<unsigned char> input;
  if (!serverToken.empty()) {
    if (serverToken.size() > kMaxTokenText) {
      *error = "the proxy's Negotiate token is too long";
      return false;
    }
    input.resize(serverToken.size() + 3);
    const int n = Base64Decode(serverToken.c_str(), input.data(), static_cast<int>(input.size()));
    input.resize(static_cast<size_t>(n));
  } else if (m_context->context != GSS_C_NO_CONTEXT) {
    // A new handshake: the previous context is dropped, so the ticket cache
    // is read again.
    OM_uint32 minor = 0;
    gss->deleteSecContext(&minor, &m_context->context, GSS_C_NO_BUFFER);
  }

  const std::string service = "HTTP@" + host;
  gss_buffer_desc nameText{service.size(), const_cast<char*>(service.data())};
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 minor = 0;
  OM_uint32 major = gss->importName(&minor, &nameText, &kHostBasedService, &name);
  if (GSS_ERROR(major)) {
    *error = "the service name " + service + " is not valid: " + StatusText(*gss, major, GSS_C_GSS_CODE);
    return false;
  }
  gss_buffer_desc in{input.size(), input.empty() ? nullptr : input.data()};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  major = gss->initSecContext(&minor, GSS_C_NO_CREDENTIAL, &m_context->context, name, &kSpnego, 0, GSS_C_INDEFINITE,
                              GSS_C_NO_CHANNEL_BINDINGS, input.empty() ? GSS_C_NO_BUFFER : &in, nullptr, &out, nullptr,
                              nullptr);
  OM_uint32 ignored = 0;
  gss->releaseName(&ignored, &name);
  if (GSS_ERROR(major)) {
    *error = Describe(*gss, major, minor, host);
    gss->releaseBuffer(&ignored, &out);
    if (m_context->context != GSS_C_NO_CONTEXT) {
      gss->deleteSecContext(&ignored, &m_context->context, GSS_C_NO_BUFFER);
    }
    return false;
  }
  if (out.length != 0) {
    std::vector<char> text(4 * ((out.length + 2) / 3) + 1);
    const int n =
        Base64Encode(static_cast<const unsigned char*>(out.value), static_cast<unsigned int>(out.length), text.data());
    token->assign(text.data(), static_cast<size_t>(n));
  }
  gss->releaseBuffer(&ignored, &out);
  return true;
}
