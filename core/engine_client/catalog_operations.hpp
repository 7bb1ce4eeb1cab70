#pragma once
// The fixed request settings of the model, download, storage and artifact operations: method,
// time-out in force and failure texts, one entry per operation name. Shared by those families
// and their tests; not part of the client's public interface.

#include <QByteArray>
#include <chrono>
#include <string_view>

#include "core/engine_client/client_exchange.hpp"

namespace ondara::core::client::detail {

struct OperationSpec {
  QByteArray method;
  std::chrono::milliseconds timeout;
  Failure failure;
};

// The settings of the operation `name` ("fetchModels"); throws std::out_of_range when unknown.
const OperationSpec& catalogOperation(std::string_view name);

// The standard exchange of operation `name` on `path` without body.
HTTPRequest catalogRequest(std::string_view name, const QUrl& baseURL, const QString& path);
// The same with a JSON body.
HTTPRequest catalogJSONRequest(std::string_view name, const QUrl& baseURL, const QString& path,
                               const nlohmann::json& body);

}  // namespace ondara::core::client::detail
