/*
 * Checks how a session's name picks the settings that answer, first the mapping from name to
 * desktop family alone, then SystemSettingsSource with real fixture files. The second test gives
 * each row its own home folder, into which the kioslaverc fixture is copied, while the GNOME
 * keyfile is passed to the constructor by path. Every row also sets http_proxy to a host of its
 * own, so the expected text tells whether the desktop or the environment answered.
 */
#include "waypost/sources/system_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;
using testing::TempDir;

std::string Testdata(const std::string& name) {
  return std::string(WAYPOST_SOURCE_DIR) + "/waypost/sources/testdata/" + name;
}

// A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopFromEnvironmentTest, NamesTheFamily) {
  struct Row {
    const char* value;
    // "kde" shows that case does not matter, "ubuntu:GNOME" that a later entry counts, and
    // "GNOMEish" that a mere prefix does not.
    DesktopFamily kind;
  } rows[] = {
      {"GNOME", DesktopFamily::kGnome},
      {"ubuntu:GNOME", DesktopFamily::kGnome},
      {"Unity", DesktopFamily::kGnome},
      {"X-Cinnamon", DesktopFamily::kGnome},
      {"MATE", DesktopFamily::kGnome},
      {"Pantheon", DesktopFamily::kGnome},
      {"Budgie:GNOME", DesktopFamily::kGnome},
      {"KDE", DesktopFamily::kKde},
      {"kde", DesktopFamily::kKde},
      {"XFCE", DesktopFamily::kOther},
      {"", DesktopFamily::kOther},
      {"GNOMEish", DesktopFamily::kOther},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    MapEnvironment env;
    env.Set("XDG_CURRENT_DESKTOP", row.value);
    EXPECT_EQ(DesktopFromEnvironment(env), row.kind);
  }
}

TEST(SystemSettingsSourceTest, TheDesktopsSettingsFirstThenTheEnvironment) {
  struct Row {
    const char* label;
    const char* desktop;
    const char* gnome;  // keyfile fixture, "" for GSettings' defaults
    const char* kde;    // kioslaverc fixture, "" for none
    // The KDE row pairs two fixtures with different ports: 8080 comes from the kioslaverc and 3128
    // from the keyfile, so the port shows which was read. "GNOME none" must stay direct although
    // http_proxy is set, because settings that say "no proxy" are present and end the search.
    const char* expected;
  } rows[] = {
      {"GNOME manual", "GNOME", "gnome/manual.keyfile", "", "1 PROXY proxy.corp.example:3128"},
      {"GNOME none is an answer", "GNOME", "gnome/none.keyfile", "", "1 DIRECT"},
      {"KDE on a GNOME session is not read", "GNOME", "gnome/none.keyfile", "kde/manual.kioslaverc", "1 DIRECT"},
      {"KDE manual", "KDE", "gnome/manual.keyfile", "kde/manual-kde4.kioslaverc", "1 PROXY proxy.corp.example:8080"},
      {"KDE without kioslaverc: the environment", "KDE", "", "", "1 PROXY env.example:3128"},
      {"XFCE: the environment", "XFCE", "gnome/manual.keyfile", "kde/manual.kioslaverc", "1 PROXY env.example:3128"},
      {"no desktop: the environment", "", "gnome/manual.keyfile", "", "1 PROXY env.example:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir home;
    if (row.kde[0] != '\0') home.Write(".config/kioslaverc", Read(Testdata(row.kde)));
    SourceHarness h;
    h.env.Set("HOME", home.path());
    // A folder that is not created, so that a kioslaverc installed on the machine running the test
    // cannot answer for the row without one.
    h.env.Set("XDG_CONFIG_DIRS", home.Path("none"));
    if (row.desktop[0] != '\0') h.env.Set("XDG_CURRENT_DESKTOP", row.desktop);
    h.env.Set("http_proxy", "env.example:3128");
    // The one row without a keyfile is a KDE session, where the GNOME source is passed over, so
    // the absent path does not affect its answer.
    SystemSettingsSource source(row.gnome[0] != '\0' ? Testdata(row.gnome) : home.Path("absent.keyfile"));
    EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), row.expected) << h.diagnostics.All();
    // Holds for every row, whichever source decides.
    EXPECT_TRUE(source.Probe(h.services).present);
  }
}

}  // namespace
}  // namespace waypost
