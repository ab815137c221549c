// GIO through dlopen: GLib's headers give the types and signatures, the
// loaded library the functions, so nothing here is bound at link time.
#define G_SETTINGS_ENABLE_BACKEND
#include "waypost/platform/gsettings.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>
#include <mutex>

#include "waypost/platform/system_library.h"

namespace waypost {
namespace {

constexpr const char kGioLibrary[] = "libgio-2.0.so.0";

// The GLib functions this file calls, from the loaded library.
struct GioApi {
  decltype(&::g_settings_schema_source_get_default) schema_source_get_default = nullptr;
  decltype(&::g_settings_schema_source_lookup) schema_source_lookup = nullptr;
  decltype(&::g_settings_schema_unref) schema_unref = nullptr;
  decltype(&::g_settings_schema_has_key) schema_has_key = nullptr;
  decltype(&::g_settings_schema_list_children) schema_list_children = nullptr;
  decltype(&::g_settings_new_full) new_full = nullptr;
  decltype(&::g_keyfile_settings_backend_new) keyfile_backend_new = nullptr;
  decltype(&::g_settings_get_child) get_child = nullptr;
  decltype(&::g_settings_get_string) get_string = nullptr;
  decltype(&::g_settings_get_int) get_int = nullptr;
  decltype(&::g_settings_get_boolean) get_boolean = nullptr;
  decltype(&::g_settings_get_strv) get_strv = nullptr;
  decltype(&::g_object_get) object_get = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
  decltype(&::g_free) free = nullptr;
  decltype(&::g_strfreev) strfreev = nullptr;
};

bool LoadGio(GioApi& api, std::string& why) {
  // dlsym finds GObject's and GLib's functions through GIO's needs.
  void* library = OpenSystemLibrary(kGioLibrary, &why);
  if (library == nullptr) return false;
  const auto Find = [library](const char* name, auto& fn, std::string& why) {
    return FindFunction(library, kGioLibrary, name, fn, &why);
  };
  GioApi found;
  if (!Find("g_settings_schema_source_get_default", found.schema_source_get_default, why) ||
      !Find("g_settings_schema_source_lookup", found.schema_source_lookup, why) ||
      !Find("g_settings_schema_unref", found.schema_unref, why) ||
      !Find("g_settings_schema_has_key", found.schema_has_key, why) ||
      !Find("g_settings_schema_list_children", found.schema_list_children, why) ||
      !Find("g_settings_new_full", found.new_full, why) ||
      !Find("g_keyfile_settings_backend_new", found.keyfile_backend_new, why) ||
      !Find("g_settings_get_child", found.get_child, why) || !Find("g_settings_get_string", found.get_string, why) ||
      !Find("g_settings_get_int", found.get_int, why) || !Find("g_settings_get_boolean", found.get_boolean, why) ||
      !Find("g_settings_get_strv", found.get_strv, why) || !Find("g_object_get", found.object_get, why) ||
      !Find("g_object_unref", found.object_unref, why) || !Find("g_free", found.free, why) ||
      !Find("g_strfreev", found.strfreev, why)) {
    return false;
  }
  api = found;
  return true;
}

// The process's GIO, loaded once; null (with the reason in `why`) when it
// cannot be.
const GioApi* Gio(std::string* why) {
  static std::once_flag once;
  static GioApi api;
  static bool loaded = false;
  static std::string failure;
  std::call_once(once, [] { loaded = LoadGio(api, failure); });
  if (!loaded) {
    if (why != nullptr) *why = failure;
    return nullptr;
  }
  return &api;
}

// Set by every Open that returned a node: a node exists only once GIO is.
const GioApi& Api() { return *Gio(nullptr); }

GSettings* Settings(void* p) { return static_cast<GSettings*>(p); }

// The node's schema, one reference the caller drops.
GSettingsSchema* SchemaOf(void* settings) {
  GSettingsSchema* schema = nullptr;
  Api().object_get(settings, "settings-schema", &schema, nullptr);
  return schema;
}

}  // namespace

std::unique_ptr<GSettingsNode> GSettingsNode::Open(const char* schema, const std::string& keyfile, std::string* why) {
  const GioApi* gio = Gio(why);
  if (gio == nullptr) return nullptr;
  GSettingsSchemaSource* source = gio->schema_source_get_default();
  GSettingsSchema* found = source != nullptr ? gio->schema_source_lookup(source, schema, TRUE) : nullptr;
  if (found == nullptr) {
    if (why != nullptr) *why = std::string("the schema ") + schema + " is not installed";
    return nullptr;
  }
  GSettings* settings = nullptr;
  if (keyfile.empty()) {
    settings = gio->new_full(found, nullptr, nullptr);
  } else {
    GSettingsBackend* backend = gio->keyfile_backend_new(keyfile.c_str(), "/", nullptr);
    settings = gio->new_full(found, backend, nullptr);
    if (backend != nullptr) gio->object_unref(backend);
  }
  gio->schema_unref(found);
  if (settings == nullptr) {
    if (why != nullptr) *why = std::string("cannot open the settings of ") + schema;
    return nullptr;
  }
  return std::unique_ptr<GSettingsNode>(new GSettingsNode(settings));
}

GSettingsNode::~GSettingsNode() {
  if (m_settings != nullptr) Api().object_unref(m_settings);
}

bool GSettingsNode::HasKey(const char* key) const {
  GSettingsSchema* schema = SchemaOf(m_settings);
  if (schema == nullptr) return false;
  const bool has = Api().schema_has_key(schema, key) != FALSE;
  Api().schema_unref(schema);
  return has;
}

std::string GSettingsNode::String(const char* key) const {
  if (!HasKey(key)) return {};
  gchar* value = Api().get_string(Settings(m_settings), key);
  std::string out = value != nullptr ? value : "";
  Api().free(value);
  return out;
}

int GSettingsNode::Int(const char* key) const { return HasKey(key) ? Api().get_int(Settings(m_settings), key) : 0; }

bool GSettingsNode::Boolean(const char* key) const {
  return HasKey(key) && Api().get_boolean(Settings(m_settings), key) != FALSE;
}

std::vector<std::string> GSettingsNode::Strings(const char* key) const {
  std::vector<std::string> out;
  if (!HasKey(key)) return out;
  gchar** values = Api().get_strv(Settings(m_settings), key);
  for (gchar** v = values; v != nullptr && *v != nullptr; ++v) out.emplace_back(*v);
  Api().strfreev(values);
  return out;
}

std::unique_ptr<GSettingsNode> GSettingsNode::Child(const char* name) const {
  // GSettings aborts the process for a child its schema lacks.
  GSettingsSchema* schema = SchemaOf(m_settings);
  if (schema == nullptr) return nullptr;
  gchar** children = Api().schema_list_children(schema);
  bool has = false;
  for (gchar** c = children; c != nullptr && *c != nullptr && !has; ++c) has = std::strcmp(*c, name) == 0;
  Api().strfreev(children);
  Api().schema_unref(schema);
  if (!has) return nullptr;
  GSettings* child = Api().get_child(Settings(m_settings), name);
  return child != nullptr ? std::unique_ptr<GSettingsNode>(new GSettingsNode(child)) : nullptr;
}

}  // namespace waypost
