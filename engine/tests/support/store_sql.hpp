#pragma once
// One statement on a store's own connection, its schema made first.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::test {

inline void run_sql(sidecar::persistence::StateStore& store, const std::string& statement,
                    std::vector<sidecar::sqlite::Value> params = {}) {
  store.ensure_schema();
  auto scope = store._connect();
  scope.connection().execute(statement, std::move(params));
  scope.close();
}

// The first row the statement gives, if any.
inline std::optional<sidecar::sqlite::Row> first_row(
    sidecar::persistence::StateStore& store, const std::string& statement,
    std::vector<sidecar::sqlite::Value> params = {}) {
  store.ensure_schema();
  auto scope = store._connect();
  auto row = scope.connection().execute(statement, std::move(params)).fetchone();
  scope.close();
  return row;
}

}  // namespace ondara::test
