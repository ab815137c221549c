// The precedence of the system settings; each source decides alone.
#include "waypost/sources/system_settings.h"

#include <algorithm>
#include <string>
#include <vector>
#include <cctype>

#include "waypost/platform/environment.h"
#include "waypost/sources/chromium_reading.h"
#include "waypost/sources/firefox_reading.h"
#include "waypost/sources/system_reading.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectSystemSettings";

bool Contains(const std::string& list, const char* name) {
  const size_t n = std::char_traits<char>::length(name);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end - start == n && std::equal(list.begin() + static_cast<long>(start), list.begin() + static_cast<long>(end),
                                       name, [](char a, char b) {
                                         return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b));
                                       })) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

DesktopKind DesktopFromEnvironment(const Environment& env) {
  const std::string desktops = env.Get("XDG_CURRENT_DESKTOP").value_or("");
  for (const char* name : {"GNOME", "Unity", "Cinnamon", "X-Cinnamon", "MATE", "Pantheon", "Budgie",
                           "Budgie-desktop", "GNOME-Flashback", "GNOME-Classic"}) {
    if (Contains(desktops, name)) return DesktopKind::kGnome;
  }
  if (Contains(desktops, "KDE")) return DesktopKind::kKde;
  return DesktopKind::kOther;
}

ProxySource* SystemSettingsSource::DesktopSource(const Environment& env) {
  switch (DesktopFromEnvironment(env)) {
    case DesktopKind::kGnome:
      return &m_gnome;
    case DesktopKind::kKde:
      return &m_kde;
    case DesktopKind::kOther:
      break;
  }
  return nullptr;
}

ProxyAnswer SystemSettingsSource::DetectAsBrowser(const ProxyRequest& request, SourceServices& services) {
  const bool chromium = m_reading == SystemReading::kChromium;
  const char* who = chromium ? "DetectSystemSettings (Chromium)" : "DetectSystemSettings (Firefox)";
  const sources::DesktopSettings settings = sources::ReadDesktopSettings(m_reading, m_keyfile, services, who);
  const Decision decision = chromium ? sources::ReadAsChromium(settings) : sources::ReadAsFirefox(settings);
  return sources::AnswerReading(who, decision, request, services);
}

ProxyAnswer SystemSettingsSource::Detect(const ProxyRequest& request, SourceServices& services) {
  if (m_reading != SystemReading::kSystem) return DetectAsBrowser(request, services);
  Diagnostics& diagnostics = services.diagnostics;
  const std::string desktops = services.environment.Get("XDG_CURRENT_DESKTOP").value_or("");
  ProxySource* desktop = DesktopSource(services.environment);
  if (desktop == nullptr) {
    diagnostics.Report("%s: desktop '%s' keeps no proxy settings we read: using the environment", kWho,
                       desktops.c_str());
    return m_environment.Detect(request, services);
  }
  const SourcePresence presence = desktop->Probe(services);
  if (!presence.present) {
    diagnostics.Report("%s: desktop '%s': no %s settings (%s): using the environment", kWho, desktops.c_str(),
                       desktop->Name(), presence.why.c_str());
    return m_environment.Detect(request, services);
  }
  diagnostics.Report("%s: desktop '%s': using the %s settings", kWho, desktops.c_str(), desktop->Name());
  return desktop->Detect(request, services);
}

SourcePresence SystemSettingsSource::Probe(SourceServices& services) {
  ProxySource* desktop = DesktopSource(services.environment);
  if (desktop != nullptr) {
    const SourcePresence presence = desktop->Probe(services);
    if (presence.present) return {true, std::string(desktop->Name()) + " decides: " + presence.why};
  }
  return {true, "the environment decides: " + m_environment.Probe(services).why};
}

}  // namespace waypost
