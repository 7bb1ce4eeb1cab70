#include "core/agent/mcp_installer_hermes.hpp"

#include <QStringDecoder>

#include "core/agent/mcp_installer_error.hpp"
#include "core/agent/relaxed_json.hpp"

namespace ondara::core::hermes_mcp {
namespace {

using Code = OndaraMCPInstallerError::Code;

[[noreturn]] void invalid() { throw OndaraMCPInstallerError(Code::configurationInvalid); }

// Spaces and tabs trimmed from both ends.
QString trimmedBlank(const QString& line) {
  qsizetype start = 0;
  qsizetype end = line.size();
  while (start < end && (line[start] == u' ' || line[start] == u'\t')) ++start;
  while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
  return line.mid(start, end - start);
}

bool isSignificant(const QString& line) {
  const QString trimmed = trimmedBlank(line);
  return !trimmed.isEmpty() && !trimmed.startsWith(u'#');
}

int leadingSpaces(const QString& line) {
  int count = 0;
  while (count < line.size() && line[count] == u' ') ++count;
  return count;
}

const QString kHeader = QStringLiteral("mcp_servers:");

QString entryLine(int indent, const nlohmann::json& entry) {
  return QString(indent, u' ') + QStringLiteral("ondara: ") + QString::fromStdString(entry.dump());
}

}  // namespace

HermesServerBlock hermesServerBlock(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) invalid();
  HermesServerBlock block;
  block.fileLines = text.split(u'\n');
  const QStringList& lines = block.fileLines;
  for (const QString& line : lines) {
    const QString trimmed = trimmedBlank(line);
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed == QLatin1String("---")) continue;
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) invalid();
    break;
  }
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith(kHeader)) continue;
    if (block.headerIndex >= 0) invalid();
    block.headerIndex = i;
  }
  if (block.headerIndex < 0) {
    if (text.contains(QLatin1String("mcp_servers"))) invalid();
    block.endIndex = static_cast<int>(lines.size());
    return block;
  }
  block.isMissing = false;
  const QString inline_ = trimmedBlank(lines[block.headerIndex].mid(kHeader.size()));
  if (!inline_.isEmpty() && !inline_.startsWith(u'#') && inline_ != QLatin1String("{}")) invalid();
  block.endIndex = static_cast<int>(lines.size());
  for (int i = block.headerIndex + 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (!line.isEmpty() && !line.startsWith(u' ') && !line.startsWith(u'#')) {
      block.endIndex = i;
      break;
    }
  }
  int indent = -1;
  for (int i = block.headerIndex + 1; i < block.endIndex; ++i) {
    if (!isSignificant(lines[i])) continue;
    if (lines[i].contains(u'\t')) invalid();
    const int spaces = leadingSpaces(lines[i]);
    if (indent < 0 || spaces < indent) indent = spaces;
  }
  block.entryIndent = indent < 0 ? 2 : indent;
  if (block.entryIndent < 1) invalid();
  return block;
}

std::optional<nlohmann::json> hermesEntry(const QByteArray& bytes) {
  const HermesServerBlock block = hermesServerBlock(bytes);
  if (block.isMissing) return std::nullopt;
  int candidate = -1;
  for (int i = block.headerIndex + 1; i < block.endIndex; ++i) {
    const QString& line = block.fileLines[i];
    if (trimmedBlank(line).startsWith(QLatin1String("ondara:")) ||
        line.contains(QLatin1String("\"ondara\":")) || line.contains(QLatin1String("'ondara':"))) {
      if (candidate >= 0) invalid();
      candidate = i;
    }
  }
  if (candidate < 0) return std::nullopt;
  const QString prefix = QString(block.entryIndent, u' ') + QStringLiteral("ondara: {");
  const QString& line = block.fileLines[candidate];
  if (!line.startsWith(prefix)) throw OndaraMCPInstallerError(Code::nameConflict);
  nlohmann::json entry;
  try {
    entry = relaxed_json::parse(line.mid(prefix.size() - 1).toStdString());
  } catch (const relaxed_json::ParseError& error) {
    if (error.kind() == relaxed_json::ParseError::Kind::nonFiniteNumber) invalid();
    throw;
  }
  if (!entry.is_object()) invalid();
  return entry;
}

QByteArray hermesConfigurationData(const QByteArray& previous,
                                   const std::optional<nlohmann::json>& entry) {
  HermesServerBlock block = hermesServerBlock(previous);
  QStringList& lines = block.fileLines;
  if (block.isMissing) {
    if (!entry) return previous;
    lines << kHeader << entryLine(2, *entry) << QString();
    return lines.join(u'\n').toUtf8();
  }
  const QString prefix = QString(block.entryIndent, u' ') + QStringLiteral("ondara: ");
  for (int i = block.headerIndex + 1; i < block.endIndex; ++i) {
    if (lines[i].startsWith(prefix)) {
      lines.removeAt(i);
      --block.endIndex;
      break;
    }
  }
  if (entry) {
    if (trimmedBlank(lines[block.headerIndex]) == QLatin1String("mcp_servers: {}")) {
      lines[block.headerIndex] = kHeader;
    }
    lines.insert(block.headerIndex + 1, entryLine(block.entryIndent, *entry));
  } else {
    bool others = false;
    for (int i = block.headerIndex + 1; i < block.endIndex; ++i)
      others = others || isSignificant(lines[i]);
    if (!others) lines[block.headerIndex] = QStringLiteral("mcp_servers: {}");
  }
  return lines.join(u'\n').toUtf8();
}

}  // namespace ondara::core::hermes_mcp
