// The reader of the Codex program's server list: any output gives an entry, none, or a refusal
// (installer error or JSON parse error), never a crash.

#include <cstddef>
#include <cstdint>

#include "core/agent/mcp_installer.hpp"
#include "core/agent/mcp_installer_codex.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::core;
  const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const auto entry = codex_mcp::entryInList(output);
    if (entry) {
      ondara::fuzz::check(entry->is_object(), "an entry is an object");
      static_cast<void>(OndaraMCPInstaller::isOwnedEntry(*entry));
      static_cast<void>(codex_mcp::writeArguments(entry));
    }
  } catch (const OndaraMCPInstallerError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
