/*
 * Gives a view model the engine object its constructor takes, without launching anything. Starting
 * yields a failed result, stopping finishes at once and the residual check finds nothing, so each
 * coroutine completes without waiting on outside work.
 */
#pragma once

// An engine facade that is never started, for benchmarks whose view model only needs one to exist.

#include <QUrl>
#include <memory>
#include <optional>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_forwarding.hpp"

namespace ondara::bench {

class IdleEngine final : public core::SidecarForwardingFacade {
 public:
  IdleEngine() : SidecarForwardingFacade(std::make_shared<core::URLSessionSidecarHTTPClient>()) {}
  QUrl baseURL() const override { return QUrl(QStringLiteral("http://127.0.0.1:1")); }
  QCoro::Task<core::SidecarStartResult> start() override {
    // The failure travels as an ordinary result, so an awaiting caller gets a value and not an
    // exception.
    co_return core::SidecarStartResult::failed(core::SidecarUserError(
        QStringLiteral("bench"), QStringLiteral("Not started."), std::nullopt, std::nullopt));
  }
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<std::optional<core::ResidualSidecarInfo>> checkForResidualSidecar() override {
    co_return std::nullopt;
  }

 protected:
  QUrl currentBaseURL() const override { return baseURL(); }
};

}  // namespace ondara::bench
