#pragma once
// A menu entry that draws itself: the title, then the check mark when it is the chosen value. The
// menu's own entries put their icon before the text.

#include <QString>
#include <QWidget>

class QAction;
class QMenu;

namespace ondara::app {

class CheckedMenuEntry final : public QWidget {
 public:
  // `title` as it is shown (the action's text may carry "&&" for a literal "&").
  CheckedMenuEntry(QAction& action, const QString& title, bool checked, QMenu& menu);
  QSize sizeHint() const override;
  // Where the title, and the check mark, are drawn.
  QRect titleRect() const;
  QRect markRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static constexpr int kPadding = 12;
  static constexpr int kSpacing = 6;
  QAction& action_;
  QMenu& menu_;
  QString title_;
  bool checked_;
};

}  // namespace ondara::app
