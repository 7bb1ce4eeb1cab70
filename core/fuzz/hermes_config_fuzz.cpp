// The Hermes "config.yaml" reader and editor: any file scans or is refused with an installer
// error; an accepted file takes the entry, reads it back, and gives it up again.

#include <cstddef>
#include <cstdint>

#include "core/agent/mcp_installer.hpp"
#include "core/agent/mcp_installer_hermes.hpp"
#include "core/agent/relaxed_json.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::core;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const nlohmann::json entry = {{"args", nlohmann::json::array()},
                                {"command", "/opt/ondara/bin/ondara-mcp"},
                                {"env", {{"ONDARA_CALLER", "mcp:Hermes Agent"}}}};
  try {
    const auto existing = hermes_mcp::hermesEntry(bytes);
    if (existing && !OndaraMCPInstaller::isOwnedEntry(*existing)) return 0;
    const QByteArray added = hermes_mcp::hermesConfigurationData(bytes, entry);
    ondara::fuzz::check(hermes_mcp::hermesEntry(added) == entry, "the written entry reads back");
    const QByteArray removed = hermes_mcp::hermesConfigurationData(added, std::nullopt);
    ondara::fuzz::check(!hermes_mcp::hermesEntry(removed).has_value(), "the entry is removed");
  } catch (const OndaraMCPInstallerError&) {
  } catch (const relaxed_json::ParseError&) {
  }
  return 0;
}
