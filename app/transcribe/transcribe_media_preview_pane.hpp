#pragma once
// The media preview pane, for now showing the selected tab's title and the tabs of the items
// listed in the switcher. A pending playback request whose item exists is taken (cleared).

#include <QLabel>
#include <QWidget>
#include <functional>

#include "app/transcribe/logic/timeline_model.hpp"

namespace ondara::app {

class TranscribeMediaPreviewPane final : public QWidget {
  Q_OBJECT

 public:
  explicit TranscribeMediaPreviewPane(QWidget* parent = nullptr);

  // The items; `hasPendingRequestFor` tells whether a request names an item, `clearRequest`
  // takes it.
  void setItems(const QList<TranscribeMediaPreviewItem>& items, const QString& selectedID,
                const std::optional<QString>& requestedItemID,
                const std::function<void()>& clearRequest);
  QString selectedTitle() const { return title_->text(); }

 private:
  QLabel* title_;
  QLabel* switcher_;
};

}  // namespace ondara::app
