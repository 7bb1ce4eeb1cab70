#pragma once
// Codex keeps its MCP servers itself: the entry is read, added and removed through its program.

#include <QByteArray>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/platform/sandbox_env.hpp"

namespace ondara::core::codex_mcp {

// The first executable "codex" in the environment's PATH, ~/.local/bin or /usr/local/bin.
std::optional<QString> codexExecutable(const QString& homeDirectory,
                                       const Environment& environment);

// The entry "ondara" of the `mcp list --json` output: a stdio server as {command, args, env[,
// enabled false]}, any other transport as {"url": "conflict"}.
std::optional<nlohmann::json> entryInList(const QByteArray& output);

// The arguments that add `entry` (or remove the entry when none).
QStringList writeArguments(const std::optional<nlohmann::json>& entry);

}  // namespace ondara::core::codex_mcp
