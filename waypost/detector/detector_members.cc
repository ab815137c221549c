// The detector's members that reach its services and sources: construction
// (which makes the services), and the readers' exported-era members, thin
// shims over the sources the table makes. They live above core, browsers and
// sources, whose code they call, so that no lower folder calls up at link
// time (the layer link check, scripts/layers.py links).
#include "waypost/browsers/netscape.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/ie_settings.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/network_changes.h"

CWaypost::CWaypost(DownloadFn downloadFn, DownloadTextFn downloadTextFn)
    : CWaypost(downloadFn, downloadTextFn, nullptr, nullptr) {}

CWaypost::CWaypost(DownloadFn downloadFn, DownloadTextFn downloadTextFn,
                   std::shared_ptr<waypost::RegistrySource> registry,
                   std::shared_ptr<const waypost::Environment> environment)
    : download_fn(downloadFn),
      download_text_fn(downloadTextFn),
      registry_(std::move(registry)),
      environment_(std::move(environment)),
      services_(std::make_unique<waypost::DetectorServices>(*this)) {
  if (!environment_) environment_ = std::make_shared<waypost::ProcessEnvironment>();
  registry_given_ = registry_ != nullptr;
}

void CWaypost::SetFirefoxProfile(const char* folder) { Seam().SetFirefoxProfile(folder != nullptr ? folder : ""); }

namespace waypost {

NetscapeSource& NetscapeOf(CWaypost& detector) {
  return static_cast<NetscapeSource&>(detector.Seam().Source(SourceId::kNetscape));
}

}  // namespace waypost

bool CWaypost::IsBypassedIE(const char* url) {
  waypost::SourceServices services = Seam().Services();
  return waypost::IsBypassedIE(url, services);
}

int CWaypost::DetectIESettings(const char* url, char* host, int hostSize, int* port) {
  return RunSource(waypost::SourceId::kInternetExplorer, url, host, hostSize, port);
}

int CWaypost::GetNetscapeSetting(const char* name, char** value) {
  waypost::SourceServices services = Seam().Services();
  return waypost::NetscapeOf(*this).GetNetscapeSetting(name, value, services);
}

int CWaypost::DetectNetscapeSettings(const char* url, char* host, int hostSize, int* port) {
  return RunSource(waypost::SourceId::kNetscape, url, host, hostSize, port);
}

int CWaypost::DetectMozillaSettings(const char* url, char* host, int hostSize, int* port) {
  return RunSource(waypost::SourceId::kMozilla, url, host, hostSize, port);
}
