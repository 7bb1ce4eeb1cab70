#include "app/transcribe/transcribe_media_preview_pane.hpp"

#include <QVBoxLayout>

namespace ondara::app {

TranscribeMediaPreviewPane::TranscribeMediaPreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TranscribeMediaPreviewPane"));
  auto* layout = new QVBoxLayout(this);
  switcher_ = new QLabel(this);
  switcher_->setTextFormat(Qt::PlainText);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  layout->addWidget(switcher_);
  layout->addWidget(title_, 1);
}

void TranscribeMediaPreviewPane::setItems(const QList<TranscribeMediaPreviewItem>& items,
                                          const QString& selectedID,
                                          const std::optional<QString>& requestedItemID,
                                          const std::function<void()>& clearRequest) {
  QStringList tabs;
  QString title = items.isEmpty() ? QString() : items.first().title;
  bool requestedExists = false;
  for (const auto& item : items) {
    if (item.showsInSwitcher) tabs.append(item.title);
    if (item.id == selectedID) title = item.title;
    if (requestedItemID == item.id) requestedExists = true;
  }
  switcher_->setText(tabs.join(QStringLiteral("  ·  ")));
  title_->setText(title);
  if (requestedExists && clearRequest) clearRequest();
}

}  // namespace ondara::app
