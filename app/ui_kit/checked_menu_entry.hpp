#pragma once
// A menu entry that draws itself: the title, then the check mark when it is the chosen value. The
// menu's own entries put their icon before the text.

#include <QFont>
#include <QString>
#include <QWidget>

class QAction;
class QMenu;

namespace ondara::app {

class CheckedMenuEntry final : public QWidget {
 public:
  // Where the check mark sits: right after the title, or at the row's trailing end.
  enum class MarkPlacement { afterTitle, trailingEnd };

  // `title` as it is shown (the action's text may carry "&&" for a literal "&"); the mark is
  // drawn at `markWeight`.
  CheckedMenuEntry(QAction& action, const QString& title, bool checked, QFont::Weight markWeight,
                   QMenu& menu, MarkPlacement placement = MarkPlacement::afterTitle);
  QSize sizeHint() const override;
  // Where the title, and the check mark, are drawn.
  QRect titleRect() const;
  QRect markRect() const;
  bool isChecked() const { return checked_; }
  QFont::Weight markWeight() const { return markWeight_; }
  // Change the row in place, so an open menu keeps its rows.
  void setChecked(bool checked);
  void setTitle(const QString& title);
  // The symbol drawn as the mark ("checkmark" unless told; a row that leads on, "chevron.right").
  void setMarkSymbol(const QString& symbol);
  const QString& markSymbol() const { return markSymbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayOut();
  static constexpr int kPadding = 12;
  static constexpr int kSpacing = 6;
  QAction& action_;
  QMenu& menu_;
  QString title_;
  bool checked_;
  QFont::Weight markWeight_;
  MarkPlacement placement_;
  QString markSymbol_ = QStringLiteral("checkmark");
};

}  // namespace ondara::app
