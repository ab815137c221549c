#include "waypost/core/proxy_debug_model.h"

namespace waypost {

ProxyDebugModel::ProxyDebugModel() = default;
ProxyDebugModel::~ProxyDebugModel() = default;

void ProxyDebugModel::AppendOutput(const std::string& line) {
  m_output += line;
  m_output += "\r\n";
  OnOutputAppended();
}

}  // namespace waypost
