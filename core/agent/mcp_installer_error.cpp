#include "core/agent/mcp_installer_error.hpp"

namespace ondara::core {
namespace {

using MCPErrorCode = OndaraMCPInstallerError::Code;

const char* codeName(MCPErrorCode code) {
  switch (code) {
    case MCPErrorCode::unsupportedTarget:
      return "unsupportedTarget";
    case MCPErrorCode::launcherUnavailable:
      return "launcherUnavailable";
    case MCPErrorCode::configurationInvalid:
      return "configurationInvalid";
    case MCPErrorCode::nameConflict:
      return "nameConflict";
    case MCPErrorCode::configurationChanged:
      return "configurationChanged";
    case MCPErrorCode::commandUnavailable:
      return "commandUnavailable";
    case MCPErrorCode::commandFailed:
      return "commandFailed";
  }
  return "";
}

}  // namespace

OndaraMCPInstallerError::OndaraMCPInstallerError(MCPErrorCode code)
    : code_(code), text_(std::string("MCP installer: ") + codeName(code)) {}

}  // namespace ondara::core
