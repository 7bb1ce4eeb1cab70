/*
 * Replaces a page's dialog when the wanted kind changes, following it through a QPointer that
 * turns null once the dialog is destroyed.
 */
#include "app/voice_common/page_sheet_sync.hpp"

#include <utility>

namespace ondara::app {

PageSheetSync::PageSheetSync(QObject& owner, QString namePrefix)
    : owner_(owner), namePrefix_(std::move(namePrefix)) {}

void PageSheetSync::sync(const QString& wanted,
                         const std::function<QDialog*(const QString& kind)>& make) {
  // An equal kind is not enough: after the dialog is destroyed elsewhere kind_ still names it, and
  // the sheet must be built again.
  if (wanted == kind_ && (wanted.isEmpty() || sheet_)) return;
  close();
  if (wanted.isEmpty()) return;
  QDialog* dialog = make(wanted);
  dialog->setObjectName(namePrefix_ + wanted);
  kind_ = wanted;
  sheet_ = dialog;
  dialog->open();
}

void PageSheetSync::close() {
  if (sheet_) {
    sheet_->disconnect(&owner_);
    sheet_->hide();
    sheet_->deleteLater();
  }
  sheet_.clear();
  kind_.clear();
}

void PageSheetSync::discard() {
  if (sheet_) delete sheet_.data();
}

}  // namespace ondara::app
