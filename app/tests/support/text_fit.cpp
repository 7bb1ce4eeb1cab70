/*
 * Finds layout faults in a widget tree by measuring instead of comparing pictures, and answers
 * them as readable lines that a test can expect to be empty. clippedTexts measures what each
 * visible label or push button needs against the room it has, then checks that the widget stays
 * inside its holders. overlappingChildren compares the geometry of siblings, and hoverToolTip asks
 * a widget for its tip directly. The widgets should be shown and laid out first, because hidden
 * ones are skipped and the sizes are read as they are.
 */
#include "support/text_fit.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <optional>

#include "app/ui_kit/eliding_label.hpp"

namespace ondara::app::test {
namespace {

// Pixels of overrun forgiven in each size check: a text that needs 101 in a room of 100 passes,
// one that needs 102 is reported.
constexpr int kSlack = 1;

QString describe(const QWidget& widget, const QString& text) {
  return QStringLiteral("%1 '%2' \"%3\"")
      .arg(QString::fromLatin1(widget.metaObject()->className()), widget.objectName(), text);
}

// Whether `widget` lies inside every widget that holds it, up to `root` or the viewport of a
// scroll area (whose content is meant to be cut at its edges).
bool liesInsideItsHolders(const QWidget& widget, const QWidget& root) {
  // The rectangle is moved into each holder's coordinates on the way up. A widget 80 wide at x 10
  // ends at 90, so a holder 85 wide fails it.
  QRect rect(QPoint(0, 0), widget.size());
  const QWidget* child = &widget;
  for (const QWidget* holder = widget.parentWidget(); holder; holder = holder->parentWidget()) {
    rect.translate(child->pos());
    // This comes before the bounds check, so scrolled content is never measured against its
    // viewport.
    if (qobject_cast<const QAbstractScrollArea*>(holder->parentWidget()) &&
        static_cast<const QAbstractScrollArea*>(holder->parentWidget())->viewport() == holder) {
      return true;
    }
    if (!QRect(QPoint(0, 0), holder->size())
             .adjusted(-kSlack, -kSlack, kSlack, kSlack)
             .contains(rect)) {
      return false;
    }
    // The climb ends at a window, whose position is no longer relative to a parent widget.
    if (holder == &root || holder->isWindow()) return true;
    child = holder;
  }
  return true;
}

bool isRichText(const QLabel& label) {
  return label.textFormat() == Qt::RichText ||
         (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

std::optional<QString> labelCut(const QLabel& label) {
  const int inset = label.margin();
  // contentsRect leaves out the frame but not the label's own margin, so the margin is taken off
  // here.
  const QRect area = label.contentsRect().adjusted(inset, inset, -inset, -inset);
  if (const auto* eliding = qobject_cast<const ElidingLabel*>(&label)) {
    if (eliding->isElided() && eliding->effectiveToolTip().isEmpty()) {
      return QStringLiteral("elided without a tooltip");
    }
    // A wrapping one must have the height of the lines it shows.
    if (eliding->maximumLineCount() > 1) {
      const int needed = eliding->heightForWidth(label.width());
      if (needed > label.height() + kSlack) {
        return QStringLiteral("needs height %1, has %2").arg(needed).arg(label.height());
      }
    }
    // Returning here keeps the plain width check below from reporting a label that shortens its
    // text on purpose.
    return std::nullopt;
  }
  if (label.wordWrap() || isRichText(label)) {
    // Wrapped or marked-up text has no single fixed width, so only the height it needs at the
    // present width is compared.
    const int needed = label.heightForWidth(label.width());
    if (needed > label.height() + kSlack) {
      return QStringLiteral("needs height %1, has %2").arg(needed).arg(label.height());
    }
    return std::nullopt;
  }
  // Line breaks in the text count here, so a label of two lines needs the height of both.
  const QSize needed = label.fontMetrics().size(0, label.text());
  if (needed.width() > area.width() + kSlack) {
    return QStringLiteral("needs width %1, has %2").arg(needed.width()).arg(area.width());
  }
  if (needed.height() > area.height() + kSlack) {
    return QStringLiteral("needs height %1, has %2").arg(needed.height()).arg(area.height());
  }
  return std::nullopt;
}

std::optional<QString> buttonCut(const QPushButton& button) {
  QString text = button.text();
  // An ampersand marks the shortcut letter and is not drawn as text.
  text.remove(QLatin1Char('&'));
  // A text of several lines needs the width of its widest.
  int needed = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    needed = std::max(needed, button.fontMetrics().horizontalAdvance(line));
  }
  if (!button.icon().isNull()) needed += button.iconSize().width() + 4;
  // The narrowest frame a push button draws around its content.
  const int room = button.contentsRect().width() - 8;
  // Example: a text of 60 with an icon of 16 needs 80. Contents 88 wide leave room for 80 and
  // pass; 86 leave 78 and are reported.
  if (needed > room + kSlack) {
    return QStringLiteral("needs width %1, has %2").arg(needed).arg(room);
  }
  return std::nullopt;
}

}  // namespace

QStringList clippedTexts(const QWidget& root) {
  QStringList found;
  const auto report = [&found, &root](const QWidget& widget, const QString& text,
                                      std::optional<QString> cut) {
    // The holder check runs only when the text itself fits, so a widget is reported at most once.
    if (!cut && !liesInsideItsHolders(widget, root))
      cut = QStringLiteral("reaches past its holder");
    if (cut) found << describe(widget, text) + QStringLiteral(": ") + *cut;
  };
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    // Hidden labels, blank ones and those that show a pixmap have no text to measure.
    if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->pixmap().isNull()) {
      continue;
    }
    report(*label, label->text(), labelCut(*label));
  }
  for (const QPushButton* button : root.findChildren<QPushButton*>()) {
    if (!button->isVisible() || button->text().trimmed().isEmpty()) continue;
    report(*button, button->text(), buttonCut(*button));
  }
  return found;
}

QStringList overlappingChildren(const QWidget& root, const QString& containerName) {
  QStringList found;
  for (const QWidget* container : root.findChildren<QWidget*>(containerName)) {
    QList<const QWidget*> children;
    for (const QObject* object : container->children()) {
      const auto* child = qobject_cast<const QWidget*>(object);
      // Child windows are left out because their geometry is not in the container's coordinates.
      if (child && child->isVisible() && !child->isWindow()) children << child;
    }
    for (qsizetype i = 0; i < children.size(); ++i) {
      // Starting at i + 1 compares each pair once and no child with itself.
      for (qsizetype j = i + 1; j < children.size(); ++j) {
        // Touching edges do not count: a child 50 wide at x 0 and another at x 50 share no pixel.
        if (children[i]->geometry().intersects(children[j]->geometry())) {
          found << describe(*children[i], {}) + QStringLiteral(" over ") +
                       describe(*children[j], {});
        }
      }
    }
  }
  return found;
}

QString hoverToolTip(QWidget& widget) {
  // An earlier tip is hidden first so that its text is not taken for this widget's.
  QToolTip::hideText();
  // Best effort: a tip that never hides is read back below as the answer.
  static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
  const QPoint at(widget.width() / 2, widget.height() / 2);
  QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
  // sendEvent delivers the help event at once, without the hover delay, so the tip can be read on
  // the next line. A widget that shows none gives an empty string.
  QCoreApplication::sendEvent(&widget, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace ondara::app::test
