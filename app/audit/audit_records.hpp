#pragma once
// The values with which a screen opens the audit centre and the artifact detail overlay, and
// the option record of the audit filter menus. A sheet showing one of them is keyed by its id.

#include <QString>
#include <optional>

namespace ondara::app {

struct AuditCenterQuery {
  std::optional<QString> requestID;
  std::optional<QString> capabilityID;
  std::optional<QString> caller;
  QString title;
  std::optional<QString> subtitle;
  bool meaningfulOnly = true;
  bool hideSystemNoise = true;

  // Request id, capability, caller, title, "meaningful"/"all", "hide-noise"/"show-noise",
  // joined with "|"; the subtitle takes no part.
  QString id() const;
  bool operator==(const AuditCenterQuery&) const = default;
};

struct ArtifactLookupContext {
  QString artifactID;
  QString title;
  std::optional<QString> subtitle;
  std::optional<QString> fallbackPath;

  // The artifact id and the title joined with "|".
  QString id() const;
  bool operator==(const ArtifactLookupContext&) const = default;
};

// One row of an audit filter menu: the stored value (empty for "all") and its label, a text key
// or a plain value shown through the text lookup. Its identity is its value.
struct AuditFilterOption {
  QString value;
  QString label;

  const QString& id() const { return value; }
  bool operator==(const AuditFilterOption&) const = default;
};

}  // namespace ondara::app
