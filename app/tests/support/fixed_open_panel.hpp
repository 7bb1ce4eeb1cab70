#pragma once
// An open panel that always answers one path and keeps every request it was shown.

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "core/export/open_panel_presenter.hpp"

namespace ondara::app::test {

class FixedOpenPanel final : public core::OpenPanelPresenter {
 public:
  explicit FixedOpenPanel(QString path) : path_(std::move(path)) {}
  std::optional<QString> runOpenPanel(const core::OpenPanelRequest& request) override {
    requests.append(request);
    return path_;
  }
  void setPath(QString path) { path_ = std::move(path); }
  QList<core::OpenPanelRequest> requests;

 private:
  QString path_;
};

}  // namespace ondara::app::test
