// The precedence of the system settings; each source decides alone.
#include "waypost/sources/system_settings.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "waypost/platform/environment.h"
#include "waypost/sources/chromium_reading.h"
#include "waypost/sources/firefox_reading.h"
#include "waypost/sources/resolver.h"
#include "waypost/sources/source_table.h"
#include "waypost/sources/system_reading.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectSystemSettings";

// Compares whole entries of a ':'-separated list, without case. In "ubuntu:GNOME" the first entry,
// 0 to 6, has another length than "GNOME"; the second, 7 to 12, matches. "GNOMEish" does not,
// being 8 characters long.
bool Contains(const std::string& list, const char* name) {
  const size_t n = std::char_traits<char>::length(name);
  size_t start = 0;
  // The last entry ends at size(), because `min` replaces npos, and the next start is then size()
  // + 1, which ends the loop. With '<=' an empty list is still looked at once, as one empty entry.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end - start == n && std::equal(list.begin() + static_cast<long>(start), list.begin() + static_cast<long>(end),
                                       name, [](char a, char b) {
                                         // tolower is undefined for negative values, which a plain
                                         // char can hold for bytes above 127.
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

DesktopFamily DesktopFromEnvironment(const Environment& env) {
  const std::string desktops = env.Get("XDG_CURRENT_DESKTOP").value_or("");
  // Each spelling is listed because Contains matches whole entries: "Cinnamon" does not cover
  // "X-Cinnamon". These names are tried before KDE, so a list with both gives kGnome in whatever
  // order they stand.
  for (const char* name : {"GNOME", "Unity", "Cinnamon", "X-Cinnamon", "MATE", "Pantheon", "Budgie", "Budgie-desktop",
                           "GNOME-Flashback", "GNOME-Classic"}) {
    if (Contains(desktops, name)) return DesktopFamily::kGnome;
  }
  if (Contains(desktops, "KDE")) return DesktopFamily::kKde;
  return DesktopFamily::kOther;
}

// Builds the table's kSystem sources once, in table order, which is the order Choose tries them
// in. The first of them bound to no desktop becomes m_environment; the table must hold such a row,
// since Choose falls back to it without a null check.
SystemSettingsSource::SystemSettingsSource(std::string gnomeKeyfile, SystemReading reading)
    : m_keyfile(std::move(gnomeKeyfile)), m_reading(reading) {
  SourceOptions options;
  // From the member, as the parameter has been moved from by now.
  options.gnome_keyfile = m_keyfile;
  size_t count = 0;
  const SourceRow* rows = SourceRows(&count);
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].role != SourceRole::kSystem) continue;
    m_members.push_back(Member{&rows[i], rows[i].make(options)});
    // A plain pointer to the object the unique_ptr owns; it stays valid when m_members grows,
    // because only the unique_ptr moves.
    if (rows[i].desktop == DesktopFamily::kOther && m_environment == nullptr)
      m_environment = m_members.back().source.get();
  }
}

SystemSettingsSource::~SystemSettingsSource() = default;

// Returns the first member that fits the session and probes as present. `passed` carries the
// reason the desktop gave no answer, so that the line for a later source also says why the desktop
// was passed over.
ProxySource& SystemSettingsSource::Choose(SourceServices& services, std::string* why) {
  const std::string desktops = services.environment.Get("XDG_CURRENT_DESKTOP").value_or("");
  const DesktopFamily session = DesktopFromEnvironment(services.environment);
  std::string passed = "desktop '" + desktops + "' keeps no proxy settings we read";
  for (const Member& member : m_members) {
    // Rows bound to a desktop count only in their own session; kOther rows are tried in every
    // session.
    if (member.row->desktop != DesktopFamily::kOther && member.row->desktop != session) continue;
    const SourcePresence presence = member.source->Probe(services);
    const bool isDesktop = member.row->desktop != DesktopFamily::kOther;
    if (presence.present) {
      const std::string name = member.source.get() == m_environment ? std::string("the environment")
                                                                    : std::string(member.source->Name());
      *why = isDesktop ? "desktop '" + desktops + "': using the " + member.source->Name() + " settings"
                       : passed + ": using " + name;
      return *member.source;
    }
    if (isDesktop)
      passed = "desktop '" + desktops + "': no " + member.source->Name() + " settings (" + presence.why + ")";
  }
  *why = passed + ": using the environment";
  // Reached when no member is present, not even the environment. It is still returned, so that the
  // caller has a source to ask.
  return *m_environment;
}

// For browser readings only: a reading other than kChromium is taken as Firefox's. The sources in
// m_members play no part; the settings are gathered in one step and turned into a decision, which
// is then resolved for this request.
ProxyAnswer SystemSettingsSource::DetectAsBrowser(const ProxyRequest& request, SourceServices& services) {
  const bool chromium = m_reading == SystemReading::kChromium;
  const char* who = chromium ? "DetectSystemSettings (Chromium)" : "DetectSystemSettings (Firefox)";
  const sources::DesktopSettings settings = sources::ReadDesktopSettings(m_reading, m_keyfile, services, who);
  const Decision decision = chromium ? sources::ReadAsChromium(settings) : sources::ReadAsFirefox(settings);
  return ResolveDecision(who, decision, request, services);
}

// Nothing is kept between calls: the environment is read and the members are probed again for each
// request, so a change in the settings shows in the next answer.
ProxyAnswer SystemSettingsSource::Detect(const ProxyRequest& request, SourceServices& services) {
  if (m_reading != SystemReading::kSystem) return DetectAsBrowser(request, services);
  std::string why;
  ProxySource& source = Choose(services, &why);
  services.diagnostics.Report("%s: %s", kWho, why.c_str());
  return source.Detect(request, services);
}

SourcePresence SystemSettingsSource::Probe(SourceServices& services) {
  std::string why;
  ProxySource& source = Choose(services, &why);
  // Compared by address, to give the environment the same wording as in Choose.
  const std::string decides = &source == m_environment ? std::string("the environment") : source.Name();
  // Probes the chosen source a second time, because Choose hands back the source and not the
  // presence it found.
  return {true, decides + " decides: " + source.Probe(services).why};
}

}  // namespace waypost
