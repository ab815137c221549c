// Settings in for a reading, a decision's answer out (see the header).
#include "waypost/sources/system_reading.h"

#include <algorithm>
#include <vector>

#include "waypost/platform/environment.h"

#include "waypost/sources/system_settings.h"

namespace waypost::sources {

namespace {

// The session's desktop as Chromium's base::nix::GetDesktopEnvironment
// names it, for the desktops whose settings Chromium reads: the first entry
// of XDG_CURRENT_DESKTOP it knows decides. MATE and XFCE are none of them,
// so there Chromium reads the environment only.
DesktopFamily ChromiumDesktop(const Environment& env) {
  const std::string desktops = env.Get("XDG_CURRENT_DESKTOP").value_or("");
  size_t start = 0;
  while (start <= desktops.size()) {
    const size_t end = std::min(desktops.find(':', start), desktops.size());
    const std::string name = desktops.substr(start, end - start);
    start = end + 1;
    for (const char* gnome : {"GNOME", "Unity", "X-Cinnamon", "Pantheon", "Deepin", "UKUI"}) {
      if (name == gnome) return DesktopFamily::kGnome;
    }
    if (name == "KDE") return DesktopFamily::kKde;
    for (const char* other : {"XFCE", "LXQt", "MATE"}) {
      if (name == other) return DesktopFamily::kOther;
    }
  }
  return DesktopFamily::kOther;
}

}  // namespace

DesktopSettings ReadDesktopSettings(SystemReading reading, const std::string& keyfile, SourceServices& services,
                                    const char* who) {
  Diagnostics& diagnostics = services.diagnostics;
  DesktopSettings settings;
  if (reading == SystemReading::kChromium) {
    settings.desktop = ChromiumDesktop(services.environment);
  } else {
    settings.desktop = DesktopFromEnvironment(services.environment);
  }
  const bool gnome = reading == SystemReading::kFirefox ||
                     (reading != SystemReading::kSystem && settings.desktop == DesktopFamily::kGnome);
  if (gnome) {
    std::string why;
    settings.gnome = ReadGnomeSettings(keyfile, &why);
    if (!settings.gnome) diagnostics.Report("%s: no GSettings: %s", who, why.c_str());
  }
  std::vector<std::string> named;
  if (reading == SystemReading::kChromium && settings.desktop == DesktopFamily::kKde) {
    settings.kde = ReadKdeSettings(services, true, KdeUserFile::kHomeConfig);
    if (settings.kde) {
      diagnostics.Report("%s: using %s", who, settings.kde->file.c_str());
      for (const std::string& lower : settings.kde->under) diagnostics.Report("%s: read over %s", who, lower.c_str());
      const std::string* type = settings.kde->Find("ProxyType");
      if (type != nullptr && *type == "4") {
        for (const auto& entry : settings.kde->values) named.push_back(entry.second);
      }
    }
  }
  settings.environment = ReadEnvironmentSettings(services.environment, named);
  return settings;
}

}  // namespace waypost::sources
