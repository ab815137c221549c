// GSettings, read through the system's GIO, which is loaded the first time a
// reader opens a schema. A detection that never reads GNOME's settings never
// maps GLib: GIO, GObject and GLib bring ten libraries and a few thousand
// symbol bindings to a process that otherwise needs the C++ runtime only.
//
//   std::string why;
//   std::unique_ptr<GSettingsNode> proxy = GSettingsNode::Open("org.gnome.system.proxy", "", &why);
//   if (proxy) mode = proxy->String("mode");  // "" when the key is missing
//
// GIO is loaded by soname and never unloaded (GLib cannot be), and a process
// that already has it (a GTK host) shares its copy.
#ifndef WAYPOST_PLATFORM_GSETTINGS_H_
#define WAYPOST_PLATFORM_GSETTINGS_H_

#include <memory>
#include <string>
#include <vector>

namespace waypost {

// One GSettings object: a schema's keys, or a child's.
class GSettingsNode {
 public:
  // The settings of `schema` from GSettings' default backend, or when
  // `keyfile` is given from that keyfile (the layout GSETTINGS_BACKEND=keyfile
  // writes). Null when GIO cannot be loaded or the schema is not installed;
  // `why` then says which.
  static std::unique_ptr<GSettingsNode> Open(const char* schema, const std::string& keyfile, std::string* why);

  ~GSettingsNode();
  GSettingsNode(const GSettingsNode&) = delete;
  GSettingsNode& operator=(const GSettingsNode&) = delete;

  // Whether the schema has `key`; the getters answer "", 0, false or no
  // entries for a key it lacks, where GSettings itself would abort.
  bool HasKey(const char* key) const;
  std::string String(const char* key) const;
  int Int(const char* key) const;
  bool Boolean(const char* key) const;
  std::vector<std::string> Strings(const char* key) const;
  // The child schema `name` ("http" of org.gnome.system.proxy); null when
  // there is none.
  std::unique_ptr<GSettingsNode> Child(const char* name) const;

 private:
  explicit GSettingsNode(void* settings) : m_settings(settings) {}
  void* m_settings{nullptr};  // a GSettings*, one reference owned
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_GSETTINGS_H_
