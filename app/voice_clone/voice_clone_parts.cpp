/*
 * Builds the cards, labels, button looks, menus and tag chips that the clone screen is put
 * together from. The frames ask for their colours at each paint, while a button look is a plain
 * value with the colours of the moment and must be made again after a change of appearance.
 * Changed content takes one of two ways: replaceSection swaps a whole widget, while syncMenuRows
 * and syncStyleTagChips update kept controls in place. The second way matches controls by object
 * name, so a retired control gives its name up at once.
 */
#include "app/voice_clone/voice_clone_parts.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <functional>

#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/logic/voice_clone_rules.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app::voice_clone_parts {
namespace {

// A card whose fill and outline are taken from the appearance shown when it paints.
class CardFrame final : public QFrame {
 public:
  CardFrame(std::function<QColor()> fill, std::function<QColor()> stroke, QWidget* parent)
      : QFrame(parent), fill_(std::move(fill)), stroke_(std::move(stroke)) {
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), 18, fill_(), stroke_());
  }

 private:
  std::function<QColor()> fill_;
  std::function<QColor()> stroke_;
};

// Differs from CardFrame in that the caller picks the radius while the colours are fixed: the
// current ink at 0.03 for the fill and at 0.08 for the outline.
class SoftBox final : public QFrame {
 public:
  SoftBox(int radius, QWidget* parent) : QFrame(parent), radius_(radius) {
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), radius_, withOpacity(currentInk(), 0.03),
                        withOpacity(currentInk(), 0.08));
  }

 private:
  int radius_;
};

}  // namespace

QFrame* softBox(QWidget* parent, int radius) { return new SoftBox(radius, parent); }

QFrame* card(QWidget* parent, const QString& name) {
  auto* frame = new CardFrame(
      [] { return withOpacity(currentInk(), currentSchemeIsLight() ? 0.02 : 0.025); },
      [] { return withOpacity(currentInk(), 0.08); }, parent);
  frame->setObjectName(name);
  // Callers reach this layout through the frame and cast it to QVBoxLayout, so it must stay a
  // vertical box.
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  return frame;
}

QFrame* sectionCard(QWidget* parent, const QString& name, const QString& symbol,
                    const QString& titleKey) {
  auto* frame = new CardFrame(
      [] {
        return currentSchemeIsLight() ? withOpacity(Qt::white, 0.54)
                                      : withOpacity(currentInk(), 0.025);
      },
      [] {
        return currentSchemeIsLight() ? withOpacity(Qt::black, 0.055)
                                      : withOpacity(currentInk(), 0.08);
      },
      parent);
  frame->setObjectName(name);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* icon = new QLabel(frame);
  // A pixmap has its colour baked in, so the symbol is rendered anew for each look.
  followLook(*icon, [icon, symbol] {
    icon->setPixmap(symbolPixmap(symbol, 13, secondaryInk(), QFont::DemiBold));
  });
  header->addWidget(icon);
  // The platform has no rounded design of the system font: the title keeps the system design.
  auto* title = kitTextLabel(localizedString(titleKey), 15, QFont::Bold, currentInk(), frame);
  setLookTextColor(*title, [] { return currentInk(); });
  header->addWidget(title);
  header->addStretch(1);
  column->addLayout(header);
  return frame;
}

QLabel* lookTextLabel(const QString& text, double points, QFont::Weight weight,
                      std::function<QColor()> ink, QWidget* parent, bool wraps) {
  // ink is called here before the next statement moves it into the callback; the other way round a
  // moved-from function would be called.
  auto* label = kitTextLabel(text, points, weight, ink(), parent, wraps);
  followLook(*label, [label, ink = std::move(ink)] { setTextColor(*label, ink()); });
  return label;
}

void followButtonLook(SymbolButton& button, std::function<SymbolButtonLook()> look) {
  followLook(button, [&button, look = std::move(look)] { button.setLook(look()); });
}

QColor secondaryInk() { return tones::secondaryText(currentColorScheme()); }

QLabel* fieldLabel(const QString& key, QWidget* parent) {
  return lookTextLabel(localizedString(key), 11, QFont::Bold, secondaryInk, parent);
}

SymbolButtonLook shuffleLook(bool busy) {
  SymbolButtonLook look;
  look.symbol = QStringLiteral("shuffle");
  look.spinning = busy;
  look.foreground = withOpacity(currentInk(), 0.72);
  look.fill = Qt::transparent;
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::rounded(8);
  look.symbolPoints = 12;
  look.symbolWeight = QFont::Bold;
  look.fixedSide = 28;
  return look;
}

// The platform has no rounded design of the system font: the labels keep the system design.
SymbolButtonLook wideButtonLook(const QString& symbol, const QString& text, double opacity) {
  SymbolButtonLook look;
  look.symbol = symbol;
  look.text = text;
  look.foreground = Qt::white;
  look.fill = withOpacity(currentAccentColor(), opacity);
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::rounded(14);
  // Symbol and text alike are bold at 15 points.
  look.fontPoints = 15;
  look.symbolPoints = 15;
  look.symbolWeight = QFont::Bold;
  look.verticalInset = 13;
  look.spacing = 10;
  return look;
}

SymbolButtonLook menuLook(const QString& text, const QColor& chevron) {
  SymbolButtonLook look;
  look.text = text;
  look.symbol = QStringLiteral("chevron.up.chevron.down");
  look.symbolTrailing = true;
  look.symbolColor = chevron;
  look.foreground = withOpacity(currentInk(), 0.92);
  look.fill = withOpacity(currentInk(), 0.04);
  look.outline = withOpacity(currentInk(), 0.08);
  look.shape = OndaraHoverShape::rounded(12);
  look.fontPoints = 14;
  look.weight = QFont::DemiBold;
  look.symbolPoints = 11;
  look.symbolWeight = QFont::DemiBold;
  look.horizontalInset = 14;
  look.verticalInset = 8;
  return look;
}

void replaceSection(QVBoxLayout& host, QWidget* widget) {
  // takeAt hands over the layout item but not its widget, so the two are deleted separately. An
  // empty host skips the loop and simply receives the new widget.
  while (QLayoutItem* item = host.takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Out of the layout, the old widget is still a child of its parent and would stay on screen
      // until its deletion, so it is hidden first.
      old->hide();
      // Old controls keep no names, so lookups find the new ones.
      old->setObjectName(QString());
      for (QObject* child : old->findChildren<QObject*>()) child->setObjectName(QString());
      old->deleteLater();
    }
    delete item;
  }
  host.addWidget(widget);
}

namespace {

// The entry a markable row draws itself with.
CheckedMenuEntry* markedEntry(QAction& action) {
  // Null for a plain action and for a widget action whose default widget is of another type;
  // syncMenuRows tells the two kinds of row apart by it.
  auto* item = qobject_cast<QWidgetAction*>(&action);
  return item ? dynamic_cast<CheckedMenuEntry*>(item->defaultWidget()) : nullptr;
}

// A markable row's action holds its text as it is drawn: an "&" in it is no mnemonic.
QString rowActionText(const MenuRow& row) {
  // For example "R&B" becomes "R&&B" in a markable row's action, while its entry gets the plain
  // "R&B". In a plain row the menu itself reads the text, so an "&" there marks a mnemonic.
  return row.markable ? QString(row.text).replace(QLatin1Char('&'), QStringLiteral("&&"))
                      : row.text;
}

}  // namespace

// Compares names and kinds in order to choose between an update in place and a full rebuild.
// Separators are left out of the comparison, and in place a row's pick and separatorAfter are not
// taken again, so a pick has to work from values that are current when it runs.
void syncMenuRows(QMenu& menu, const QList<MenuRow>& rows) {
  QList<QAction*> shown;
  for (QAction* action : menu.actions()) {
    if (!action->isSeparator()) shown.append(action);
  }
  // The sizes are compared first, so the indexed loops below never read past either list. Rows a,
  // b against b, a count as different.
  bool same = shown.size() == rows.size();
  for (qsizetype i = 0; same && i < rows.size(); ++i) {
    same = shown[i]->objectName() == rows[i].name;
  }
  // A row that turned markable or plain under the same name needs another type of action, so it
  // cannot be updated in place.
  for (qsizetype i = 0; same && i < rows.size(); ++i) {
    same = (markedEntry(*shown[i]) != nullptr) == rows[i].markable;
  }
  if (same) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const QString text = rowActionText(rows[i]);
      if (shown[i]->text() != text) shown[i]->setText(text);
      if (CheckedMenuEntry* entry = markedEntry(*shown[i])) {
        entry->setTitle(rows[i].text);
        entry->setChecked(rows[i].checked);
        if (!rows[i].markSymbol.isEmpty()) entry->setMarkSymbol(rows[i].markSymbol);
      }
    }
    return;
  }
  // actions() returns a list of its own, so removing from the menu inside the loop does not
  // disturb it. Separators go too, as the rows bring theirs again. removeAction does not delete,
  // hence deleteLater.
  for (QAction* action : menu.actions()) {
    menu.removeAction(action);
    action->setObjectName(QString());
    action->deleteLater();
  }
  for (const MenuRow& row : rows) {
    QAction* action = nullptr;
    if (row.markable) {
      auto* item = new QWidgetAction(&menu);
      item->setText(rowActionText(row));
      auto* entry = new CheckedMenuEntry(*item, row.text, row.checked, QFont::Normal, menu,
                                         CheckedMenuEntry::MarkPlacement::trailingEnd);
      if (!row.markSymbol.isEmpty()) entry->setMarkSymbol(row.markSymbol);
      item->setDefaultWidget(entry);
      menu.addAction(item);
      action = item;
    } else {
      action = menu.addAction(row.text);
    }
    action->setObjectName(row.name);
    // The connection holds a copy of pick, so the list of rows need not live on. With the menu as
    // context it ends when the menu or the action goes.
    QObject::connect(action, &QAction::triggered, &menu, row.pick);
    if (row.separatorAfter) menu.addSeparator();
  }
}

namespace {

SymbolButtonLook styleTagLook(const QString& tag, bool selected) {
  SymbolButtonLook look;
  look.text = voiceTagLabel(tag);
  look.foreground = selected                 ? QColor(Qt::white)
                    : currentSchemeIsLight() ? withOpacity(Qt::black, 0.7)
                                             : withOpacity(currentInk(), 0.66);
  look.fill = selected ? withOpacity(currentAccentColor(), 0.95) : withOpacity(currentInk(), 0.04);
  look.outline = selected ? currentAccentColor() : withOpacity(currentInk(), 0.08);
  look.shape = OndaraHoverShape::rounded(12);
  look.fontPoints = 11;
  look.minimumScale = 0.82;
  look.horizontalInset = 10;
  look.verticalInset = 7;
  return look;
}

}  // namespace

QGridLayout* styleTagGrid(const QString& tags, const HoverEffectStyle& hover, QWidget* parent,
                          const std::function<void(const QString&)>& toggle,
                          std::function<bool(const QString&)> isSelected) {
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  int index = 0;
  for (const QString& tag : core::VoiceMetadata::recommendedStyleTags()) {
    const bool selected = isCloneStyleTagSelected(tags, tag);
    // toggle arrives by reference but is captured by copy, since the chip calls it long after this
    // function has returned.
    auto* chip = new SymbolButton(
        styleTagLook(tag, selected), [toggle, tag] { toggle(tag); }, parent, hover);
    followButtonLook(*chip, [tag, selected, isSelected] {
      return styleTagLook(tag, isSelected ? isSelected(tag) : selected);
    });
    chip->setObjectName(QStringLiteral("tag:") + tag);
    chip->setCheckable(true);
    chip->setChecked(selected);
    // The label's width is ignored, so together with the equal stretch below a long tag cannot
    // widen its column.
    chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Index 7 gives row 7 / 6 = 1 and column 7 % 6 = 1, the second chip of the second row.
    grid->addWidget(chip, index / 6, index % 6);
    ++index;
  }
  for (int c = 0; c < 6; ++c) {
    grid->setColumnStretch(c, 1);
    grid->setColumnMinimumWidth(c, 10);
  }
  return grid;
}

void syncStyleTagChips(QWidget& root, const QString& tags) {
  for (const QString& tag : core::VoiceMetadata::recommendedStyleTags()) {
    // The name set in styleTagGrid is the link to the chip. A tag without a chip under root is
    // skipped.
    auto* chip = root.findChild<SymbolButton*>(QStringLiteral("tag:") + tag);
    if (!chip) continue;
    const bool selected = isCloneStyleTagSelected(tags, tag);
    chip->setChecked(selected);
    const SymbolButtonLook look = styleTagLook(tag, selected);
    // For a given tag the text stays the same and the outline changes together with the fill, so
    // these two colours tell whether the look has to be set again.
    if (chip->look().fill != look.fill || chip->look().foreground != look.foreground) {
      chip->setLook(look);
    }
  }
}

}  // namespace ondara::app::voice_clone_parts
