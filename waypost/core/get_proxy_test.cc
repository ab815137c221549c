#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/lines.h"

namespace {

using waypost::RegistryRoot;

using waypost::testing::SplitLines;

std::vector<std::string> Lines(const std::string& output) { return SplitLines(output); }

struct Fixture : waypost::testing::DetectorHarness {
  CWaypost& Detector() { return *detector; }
  void SetClass(const char* extension, const char* docClass) {
    registry->SetString(RegistryRoot::kClassesRoot, extension, nullptr, docClass);
  }
  void SetCommand(const std::string& docClass, const char* command) {
    registry->SetString(RegistryRoot::kClassesRoot, docClass + "\\shell\\open\\command", nullptr, command);
  }
};

TEST(GetProxyTest, DefaultBrowserFromTheHtmlDocumentClass) {
  struct Case {
    const char* label;
    const char* html;  // class of .html, or null
    const char* htm;   // class of .htm, or null
    const char* docClass;
    const char* command;  // null: no command registered
    char browser;
    const char* line;
  } cases[] = {
      {"Netscape by its program name", "NetscapeMarkup", nullptr, "NetscapeMarkup",
       "C:\\PROGRA~1\\Netscape\\Communicator\\Program\\NETSCAPE.EXE -h \"%1\"", 'N', "Default browser = Netscape"},
      {"Mozilla", "MozillaHTML", nullptr, "MozillaHTML",
       "\"C:\\Program Files\\mozilla.org\\Mozilla\\mozilla.exe\" -url \"%1\"", 'M', "Default browser = Mozilla"},
      {"a Mozilla folder inside a Netscape folder is Netscape", "htmlfile", nullptr, "htmlfile",
       "C:\\Netscape\\mozilla\\run.exe %1", 'N', "Default browser = Netscape"},
      {".htm when .html is missing", nullptr, "MozHtm", "MozHtm", "mozilla.exe %1", 'M',
       "Default browser = Mozilla"},
      {"htmlfile when neither class is registered", nullptr, nullptr, "htmlfile", "MOZILLA.EXE", 'M',
       "Default browser = Mozilla"},
      {"Internet Explorer's own command", "htmlfile", nullptr, "htmlfile",
       "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome", 'I',
       "Default browser = Internet Explorer"},
      {"no command at all", nullptr, nullptr, "htmlfile", nullptr, 'I', "Default browser = Internet Explorer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    if (c.html != nullptr) f.SetClass(".html", c.html);
    if (c.htm != nullptr) f.SetClass(".htm", c.htm);
    if (c.command != nullptr) f.SetCommand(c.docClass, c.command);
    EXPECT_EQ(f.Detector().DetectDefaultBrowser(), c.browser);
    EXPECT_EQ(f.dialog.m_output, std::string(c.line) + "\r\n");
  }
}

TEST(GetProxyTest, DialogOverridesTheDefaultBrowser) {
  struct Case {
    int choice;
    char browser;
    const char* override_line;  // null: silent
  } cases[] = {
      {0, 'I', nullptr},
      {1, 'I', nullptr},  // already Internet Explorer
      {2, 'N', "** Overriding default browser.  Using Netscape. **"},
      {3, 'M', "** Overriding default browser.  Using Mozilla. **"},
      {7, 'I', nullptr},  // out of range: no override
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    Fixture f;
    f.Detector().SetBrowser(c.choice);
    EXPECT_EQ(f.Detector().DetectDefaultBrowser(), c.browser);
    std::vector<std::string> lines = Lines(f.dialog.m_output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Default browser = Internet Explorer");
    if (c.override_line == nullptr) {
      EXPECT_EQ(lines.size(), 1u);
    } else {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], c.override_line);
    }
  }

  Fixture netscape;
  netscape.SetCommand("htmlfile", "netscape.exe");
  netscape.Detector().SetBrowser(1);
  EXPECT_EQ(netscape.Detector().DetectDefaultBrowser(), 'I');
  EXPECT_EQ(Lines(netscape.dialog.m_output).back(), "** Overriding default browser.  Using Internet Explorer. **");
}

TEST(GetProxyTest, NoOverrideWithoutADialog) {
  waypost::testing::DetectorOptions quiet;
  quiet.attach_dialog = false;
  waypost::testing::DetectorHarness h(quiet);
  h.detector->SetBrowser(3);
  EXPECT_EQ(h.detector->DetectDefaultBrowser(), 'I');
}

TEST(GetProxyTest, ArgumentChecks) {
  {
    Fixture f;
    char host[8] = "keep";
    int port = 77;
    EXPECT_EQ(f.Detector().GetProxy(nullptr, host, 7, &port), 0);
    EXPECT_STREQ(host, "keep");
    EXPECT_EQ(port, 77);
    EXPECT_EQ(f.dialog.m_output, "GetProxy: pURL not set\r\n");
  }
  {
    Fixture f;
    int port = 77;
    EXPECT_EQ(f.Detector().GetProxy("http://a/", nullptr, 7, &port), -99);
    EXPECT_EQ(port, 77);
    EXPECT_EQ(f.dialog.m_output, "GetProxy: Detecting proxy for 'http://a/\r\nserver parameter is NULL\r\n");
  }
  {
    Fixture f;
    char host[8] = "keep";
    EXPECT_EQ(f.Detector().GetProxy("http://a/", host, 7, nullptr), -99);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(f.dialog.m_output, "GetProxy: Detecting proxy for 'http://a/\r\nport parameter is NULL\r\n");
  }
}

TEST(GetProxyTest, ReportsTheRequestTheBrowserAndTheAnswer) {
  Fixture f;
  f.SetCommand("htmlfile", "iexplore.exe");
  f.Detector().SetBrowser(3);
  char host[64] = "junk";
  int port = 99;
  const int result = f.Detector().GetProxy("http://www.example.com/%s%n", host, 63, &port);
  std::vector<std::string> lines = Lines(f.dialog.m_output);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "GetProxy: Detecting proxy for 'http://www.example.com/%s%n");
  EXPECT_EQ(lines[1], "Default browser = Internet Explorer");
  EXPECT_EQ(lines[2], "** Overriding default browser.  Using Mozilla. **");
  // Mozilla without a profile: undetermined, the buffers cleared.
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0);
  EXPECT_EQ(lines.back(), "GetProxy done:  proxy='', port=0,  retval=0");
}

TEST(GetProxyTest, RegistryValueLongerThanTheBufferIsAbsent) {
  Fixture f;
  f.registry->SetString(RegistryRoot::kCurrentUser, "Software\\Test", "Fits", std::string(1023, 'a'));
  f.registry->SetString(RegistryRoot::kCurrentUser, "Software\\Test", "TooLong", std::string(1024, 'a'));
  unsigned int type = 99;
  char* fits = f.Detector().ReadRegistryValue(RegistryRoot::kCurrentUser, "SOFTWARE\\test", "fits", 1024, &type);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(std::string(fits), std::string(1023, 'a'));
  EXPECT_EQ(type, 1u);
  delete[] fits;
  EXPECT_EQ(f.Detector().ReadRegistryValue(RegistryRoot::kCurrentUser, "Software\\Test", "TooLong", 1024, &type),
            nullptr);
  EXPECT_EQ(f.Detector().ReadRegistryValue(RegistryRoot::kCurrentUser, "Software\\Missing", "Fits", 1024, &type),
            nullptr);

  f.registry->SetDword(RegistryRoot::kCurrentUser, "Software\\Test", "Enable", 1);
  char* dword = f.Detector().ReadRegistryValue(RegistryRoot::kCurrentUser, "Software\\Test", "Enable", 1024, &type);
  ASSERT_NE(dword, nullptr);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(dword[0], 1);
  EXPECT_EQ(dword[4], 0);  // terminator after the four bytes
  delete[] dword;
}

}  // namespace
