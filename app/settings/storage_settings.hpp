#pragma once
// The settings the storage actions read and write, held by the settings workspace: the
// retention days, the history rule, the times of the last clean-ups and the request filters.

#include <QtGlobal>

#include "core/api/storage_records.hpp"

namespace ondara::app {

class StorageSettings {
 public:
  virtual qint64 auditRetentionDays() const = 0;
  virtual qint64 historyRetentionDays() const = 0;
  virtual bool includeExternalAgentRequestsInHistory() const = 0;
  virtual void storeIncludeExternalAgentRequestsInHistory(bool include) = 0;
  // Writes engine values in without starting a save.
  virtual void hydrateRetention(const core::DiskKeepRulesResponse& policy) = 0;
  virtual double lastTemporaryCleanupAt() const = 0;
  virtual double lastLocalDataCleanupAt() const = 0;
  virtual bool meaningfulRequestsOnly() const = 0;
  virtual bool hideSystemNoise() const = 0;

 protected:
  ~StorageSettings() = default;
};

}  // namespace ondara::app
