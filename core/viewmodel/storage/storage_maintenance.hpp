#pragma once
// Local clean-ups of the application's cache folders and the due test of the scheduled
// retention purge.

#include <QString>

#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {

// Removes the folder's top-level entries that are not hidden, each with everything in it; a
// folder that cannot be listed or an entry that cannot be removed is passed over. Links are
// removed as links (their targets stay); a folder that is itself a link is left alone.
void removeDirectoryContents(const QString& folder);
// The contents, then the folder itself; a folder that is a link loses only the link.
void removeDirectoryAndContents(const QString& folder);

// Due when "storage.lastAuditPurgeAt" is absent or not above 0, or lies at least 86400 seconds
// before the clock's wall time.
bool isScheduledAuditRetentionDue(const UserDefaults& defaults, const Clock& clock);

}  // namespace ondara::core
