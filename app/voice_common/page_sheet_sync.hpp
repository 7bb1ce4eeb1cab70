#pragma once
// A page's one open sheet, kept to the kind the page's state asks for: a page works out which
// sheet it wants (none, or a kind such as "delete") and hands it here with a way to build one.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

namespace ondara::app {

class PageSheetSync final {
 public:
  // Sheets are named `namePrefix` + their kind; closing one cuts its connections to `owner`.
  PageSheetSync(QObject& owner, QString namePrefix);
  PageSheetSync(const PageSheetSync&) = delete;
  PageSheetSync& operator=(const PageSheetSync&) = delete;

  QDialog* sheet() const { return sheet_.data(); }
  const QString& kind() const { return kind_; }

  // Leaves a sheet of kind `wanted` that is open as it is; otherwise closes the open one and, for
  // a kind (not empty), opens the sheet `make` builds for it.
  void sync(const QString& wanted, const std::function<QDialog*(const QString& kind)>& make);
  // Cuts the open sheet's connections to the owner, hides it and deletes it on a later loop turn.
  void close();
  // Deletes the open sheet now, for an owner that is going.
  void discard();

 private:
  QObject& owner_;
  QString namePrefix_;
  QString kind_;
  QPointer<QDialog> sheet_;
};

}  // namespace ondara::app
