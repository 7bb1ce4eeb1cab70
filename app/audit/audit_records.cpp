/*
 * Builds each id by joining fields with "|"; an unset optional becomes an empty piece, so the
 * pieces keep their places and an unset caller gives the same id as an empty one.
 */
#include "app/audit/audit_records.hpp"

#include <QStringList>

namespace ondara::app {

QString AuditCenterQuery::id() const {
  return QStringList{requestID.value_or(QString()),
                     capabilityID.value_or(QString()),
                     caller.value_or(QString()),
                     title,
                     meaningfulOnly ? QStringLiteral("meaningful") : QStringLiteral("all"),
                     hideSystemNoise ? QStringLiteral("hide-noise") : QStringLiteral("show-noise")}
      .join(QLatin1Char('|'));
}

QString ArtifactLookupContext::id() const { return artifactID + QLatin1Char('|') + title; }

}  // namespace ondara::app
