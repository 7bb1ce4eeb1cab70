#pragma once
// The Hermes agent's MCP servers in "config.yaml": the top-level `mcp_servers` block, read and
// edited line by line within a narrow subset of YAML, the entry kept on one line of JSON.

#include <QByteArray>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace ondara::core::hermes_mcp {

struct HermesServerBlock {
  QStringList fileLines;
  int headerIndex = -1;
  bool isMissing = true;
  int endIndex = 0;
  int entryIndent = 2;
};

// Throws OndaraMCPInstallerError (configurationInvalid) outside the subset.
HermesServerBlock hermesServerBlock(const QByteArray& bytes);
// The entry "ondara" of the block, if any (nameConflict when not in the one-line form).
std::optional<nlohmann::json> hermesEntry(const QByteArray& bytes);
// The file with the entry set (or removed when none).
QByteArray hermesConfigurationData(const QByteArray& previous,
                                   const std::optional<nlohmann::json>& entry);

}  // namespace ondara::core::hermes_mcp
