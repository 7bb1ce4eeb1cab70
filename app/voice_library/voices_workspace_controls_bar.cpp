#include "app/voice_library/voices_workspace_controls_bar.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"

namespace ondara::app {
namespace {

// A menu's label: the symbol, then the title 8 apart, 12 in from both ends and 10 from the top
// and bottom. The button draws the two itself: the style's tool button would keep room for a menu
// indicator at the trailing end and no inset at the leading one.
class MenuLabelButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

  void setTitleColor(const QColor& color) {
    color_ = color;
    update();
  }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    const QSize symbol = icon().isNull() ? QSize() : iconSize();
    const int gap = symbol.isEmpty() ? 0 : kGap;
    const int title = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 1;
    return {kInsetX + symbol.width() + gap + title + kInsetX,
            kInsetY + std::max(symbol.height(), static_cast<int>(std::ceil(metrics.height()))) +
                kInsetY};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    int x = kInsetX;
    if (!icon().isNull()) {
      const QSize symbol = iconSize();
      icon().paint(&painter, QRect(QPoint(x, (height() - symbol.height()) / 2), symbol));
      x += symbol.width() + kGap;
    }
    painter.setFont(font());
    painter.setPen(color_);
    const QRect titleRect(x, 0, std::max(0, width() - x - kInsetX), height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, titleRect.width()));
  }

 private:
  static constexpr int kInsetX = 12;
  static constexpr int kInsetY = 10;
  static constexpr int kGap = 8;
  QColor color_;
};

// The favourites toggle: its one symbol, 12 in from both ends and 9 from the top and bottom. The
// button draws the symbol itself: the style's tool button would add its own frame around it.
class FavoritesToggleButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

  QSize sizeHint() const override { return iconSize() + QSize(2 * kInsetX, 2 * kInsetY); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QSize symbol = iconSize();
    icon().paint(
        &painter,
        QRect(QPoint((width() - symbol.width()) / 2, (height() - symbol.height()) / 2), symbol));
  }

 private:
  static constexpr int kInsetX = 12;
  static constexpr int kInsetY = 9;
};

QToolButton* filterMenuButton(const QString& name, QWidget* parent) {
  auto* button = new MenuLabelButton(parent);
  button->setObjectName(name);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setMenu(new QMenu(button));
  return button;
}

// The platform's yellow of the favourites star.
QColor favoritesToggleYellow() {
  return currentSchemeIsLight() ? QColor(255, 204, 0) : QColor(255, 214, 10);
}

// A menu's label: the symbol (12 semibold, or 13 semibold for the language menu's globe) and the
// title (12 points bold, 14 for the language menu), on a rounded surface of ink at 0.04 that
// alone takes presses. Only the title turns to ink when a value is set; the filter symbols stay
// secondary.
void setLabel(QToolButton& button, const QString& symbol, const QString& title, bool neutral,
              bool language = false) {
  const QColor color =
      neutral ? tones::secondaryText(currentColorScheme()) : withOpacity(currentInk(), 0.92);
  const QColor symbolColor = language ? color : tones::secondaryText(currentColorScheme());
  const int symbolSize = designPixelSize(language ? 13 : 12);
  const QPixmap glyph = symbol.isEmpty()
                            ? QPixmap()
                            : symbolPixmap(symbol, symbolSize, symbolColor, QFont::DemiBold);
  button.setIcon(glyph.isNull() ? QIcon() : QIcon(glyph));
  button.setIconSize(glyph.isNull() ? QSize(symbolSize, symbolSize)
                                    : glyph.deviceIndependentSize().toSize());
  button.setText(title);
  setContinuousSurface(button, 10, withOpacity(currentInk(), 0.04), Qt::transparent);
  button.setStyleSheet(
      QStringLiteral("QToolButton { background: transparent; color: %1; border: none; } "
                     "QToolButton::menu-indicator { image: none; }")
          .arg(styleSheetColor(color)));
  if (auto* label = dynamic_cast<MenuLabelButton*>(&button)) label->setTitleColor(color);
  button.setFont(kitFont(button.font(), language ? 14 : 12, QFont::Bold));
  button.updateGeometry();
}

// The menu's rows go on a later turn: one of them may be the action being triggered.
void clearMenu(QMenu& menu) {
  for (QAction* action : menu.actions()) {
    menu.removeAction(action);
    action->deleteLater();
  }
}

// A button may be the one whose click is being handled: it goes on a later turn.
void discard(SymbolButton*& button) {
  if (!button) return;
  button->hide();
  button->setObjectName(QString());
  button->deleteLater();
  button = nullptr;
}

}  // namespace

VoicesWorkspaceControlsBar::VoicesWorkspaceControlsBar(VoiceLibraryFilters& filters,
                                                       Actions actions, QWidget* parent)
    : QWidget(parent), filters_(filters), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("VoicesWorkspaceControlsBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  // The magnifier and a plain field, 8 apart, on their own rounded surface.
  searchBox_ = new QFrame(this);
  searchBox_->setObjectName(QStringLiteral("searchBox"));
  // Flexible up to 250, sharing the room with the spacer before the trailing buttons.
  searchBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  searchBox_->setMaximumWidth(250);
  auto* searchRow = new QHBoxLayout(searchBox_);
  searchRow->setSpacing(8);
  magnifier_ = new QLabel(searchBox_);
  magnifier_->setObjectName(QStringLiteral("searchSymbol"));
  searchRow->addWidget(magnifier_);
  search_ = new QLineEdit(searchBox_);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(localizedString(QStringLiteral("voices.search")));
  search_->setFrame(false);
  search_->setClearButtonEnabled(false);
  searchRow->addWidget(search_, 1);
  styleSearchBox(false);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { styleSearchBox(embeddedInOverlay_); });
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    filters_.searchText = text;
    Q_EMIT filtersChanged();
  });
  row->addWidget(searchBox_, 1);
  source_ = filterMenuButton(QStringLiteral("sourceMenu"), this);
  language_ = filterMenuButton(QStringLiteral("languageMenu"), this);
  gender_ = filterMenuButton(QStringLiteral("genderMenu"), this);
  styleTag_ = filterMenuButton(QStringLiteral("styleTagMenu"), this);
  sort_ = filterMenuButton(QStringLiteral("sortMenu"), this);
  for (QToolButton* button : {source_, language_, gender_, styleTag_, sort_}) {
    row->addWidget(button);
  }
  favorites_ = new FavoritesToggleButton(this);
  favorites_->setObjectName(QStringLiteral("favoritesToggle"));
  favorites_->setCheckable(true);
  nameSymbolButton(*favorites_, localizedString(QStringLiteral("voices.filter.favorites_only")));
  favorites_->setAutoRaise(true);
  favorites_->setCursor(Qt::PointingHandCursor);
  OndaraHoverEffect::apply(*favorites_,
                           HoverEffectStyle{OndaraHoverShape::rounded(10), 0.035, 0.1, 1.0, 0.12});
  connect(favorites_, &QToolButton::clicked, this, [this] {
    filters_.libraryFavoritesOnly = !filters_.libraryFavoritesOnly;
    Q_EMIT filtersChanged();
  });
  row->addWidget(favorites_);
  clearSlot_ = new QWidget(this);
  auto* clearLayout = new QHBoxLayout(clearSlot_);
  clearLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(clearSlot_);
  // The flexible spacer keeps the row's 20 on both sides of it: a spacer takes no spacing of its
  // own, so it gives the row's spacing once more.
  row->addStretch(1);
  row->addSpacing(20);
  trailingHost_ = new QWidget(this);
  trailing_ = new QHBoxLayout(trailingHost_);
  trailing_->setContentsMargins(0, 0, 0, 0);
  trailing_->setSpacing(20);
  row->addWidget(trailingHost_);
  clearSlot_->setVisible(false);
  trailingHost_->setVisible(false);
}

QToolButton& VoicesWorkspaceControlsBar::menu(const QString& name) const {
  for (QToolButton* button : {source_, language_, gender_, styleTag_, sort_}) {
    if (button->objectName() == name) return *button;
  }
  return *source_;
}

void VoicesWorkspaceControlsBar::setField(QString VoiceLibraryFilters::*field,
                                          const QString& value) {
  filters_.*field = value;
  Q_EMIT filtersChanged();
}

namespace {

// Gives a filter menu its rows. Rows that are those it shows keep their actions, so an open menu
// stays open under the pointer; only which one is current is set again.
bool keepsMenuRows(QMenu& menu, const QList<QString>& values, const QList<QString>& titles) {
  const QList<QAction*> actions = menu.actions();
  if (actions.size() != values.size()) return false;
  for (qsizetype i = 0; i < values.size(); ++i) {
    if (actions[i]->data().toString() != values[i] ||
        actions[i]->property("title").toString() != titles[i]) {
      return false;
    }
  }
  return true;
}

// A row that draws its title and, while it is the current one, the check mark at its trailing
// end; the rows are not checkable, so no row gets a leading check box.
QAction* addMenuRow(QMenu& menu, const QString& title, const QString& value) {
  auto* item = new QWidgetAction(&menu);
  item->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
  item->setProperty("title", title);
  item->setData(value);
  item->setDefaultWidget(new CheckedMenuEntry(*item, title, false, QFont::Normal, menu,
                                              CheckedMenuEntry::MarkPlacement::trailingEnd));
  menu.addAction(item);
  return item;
}

void markCurrentRow(QMenu& menu, const QString& current) {
  for (QAction* action : menu.actions()) {
    const bool isCurrent = action->data().toString() == current;
    action->setProperty("current", isCurrent);
    if (auto* row = qobject_cast<QWidgetAction*>(action)) {
      if (auto* entry = dynamic_cast<CheckedMenuEntry*>(row->defaultWidget())) {
        entry->setChecked(isCurrent);
      }
    }
  }
}

}  // namespace

void VoicesWorkspaceControlsBar::fillMenu(QToolButton& button, const QList<QString>& options,
                                          QString VoiceLibraryFilters::*field,
                                          const std::function<QString(const QString&)>& title) {
  QMenu* menu = button.menu();
  const QString current = filters_.*field;
  QList<QString> titles;
  for (const QString& option : options) titles.append(title(option));
  if (!keepsMenuRows(*menu, options, titles)) {
    clearMenu(*menu);
    for (qsizetype i = 0; i < options.size(); ++i) {
      const QString option = options[i];
      QAction* item = addMenuRow(*menu, titles[i], option);
      connect(item, &QAction::triggered, this, [this, field, option] { setField(field, option); });
    }
  }
  markCurrentRow(*menu, current);
}

void VoicesWorkspaceControlsBar::fillSortMenu() {
  QMenu* menu = sort_->menu();
  QList<QString> values;
  QList<QString> titles;
  for (core::VoiceLibrarySortOption option : core::allVoiceLibrarySortOptions()) {
    values.append(core::rawValue(option));
    titles.append(localizedString(core::titleKey(option)));
  }
  if (!keepsMenuRows(*menu, values, titles)) {
    clearMenu(*menu);
    for (core::VoiceLibrarySortOption option : core::allVoiceLibrarySortOptions()) {
      QAction* item =
          addMenuRow(*menu, localizedString(core::titleKey(option)), core::rawValue(option));
      connect(item, &QAction::triggered, this, [this, option] {
        filters_.selectedSortOption = option;
        Q_EMIT filtersChanged();
      });
    }
  }
  markCurrentRow(*menu, core::rawValue(filters_.selectedSortOption));
  setLabel(*sort_, QStringLiteral("arrow.up.arrow.down"),
           localizedString(core::titleKey(filters_.selectedSortOption)),
           filters_.selectedSortOption == core::VoiceLibrarySortOption::recommended);
}

void VoicesWorkspaceControlsBar::styleSearchBox(bool embeddedInOverlay) {
  embeddedInOverlay_ = embeddedInOverlay;
  const int vertical = embeddedInOverlay ? 11 : 12;
  searchBox_->layout()->setContentsMargins(14, vertical, 14, vertical);
  const ColorScheme scheme = currentColorScheme();
  setContinuousSurface(*searchBox_, 14, withOpacity(currentInk(), 0.03),
                       withOpacity(currentInk(), 0.08));
  searchBox_->setStyleSheet(QStringLiteral("QFrame#searchBox { border: 1px solid transparent; }"));
  search_->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; %1 }")
          .arg(QLatin1String(kStyleSheetTextColor)));
  magnifier_->setPixmap(
      symbolPixmap(QStringLiteral("magnifyingglass"), 14, tones::secondaryText(scheme), QFont::Normal));
}

void VoicesWorkspaceControlsBar::refresh(const Options& options) {
  if (options.embeddedInOverlay != embeddedInOverlay_) styleSearchBox(options.embeddedInOverlay);
  if (search_->text() != filters_.searchText) search_->setText(filters_.searchText);
  const auto labelled = [](QToolButton& button, const QString& symbol, const QString& nameKey,
                           const QString& value) {
    setLabel(button, symbol,
             value == kAllMenuValue ? localizedString(nameKey) : filterOptionTitle(value),
             value == kAllMenuValue);
  };
  fillMenu(*source_, options.availableSourceFilters, &VoiceLibraryFilters::selectedSourceFilter,
           filterOptionTitle);
  labelled(*source_, QStringLiteral("waveform"), QStringLiteral("voices.filter.source"),
           filters_.selectedSourceFilter);
  fillMenu(*language_, options.availableLanguageFilters,
           &VoiceLibraryFilters::selectedLanguageFilter, languageFilterTitle);
  if (filters_.selectedLanguageFilter == kAllMenuValue) {
    setLabel(*language_, QStringLiteral("globe"),
             localizedString(QStringLiteral("voices.filter.all")), true, true);
  } else {
    setLabel(*language_, QString(), languageFilterTitle(filters_.selectedLanguageFilter), false,
             true);
  }
  fillMenu(*gender_, options.availableGenderFilters, &VoiceLibraryFilters::selectedGenderFilter,
           filterOptionTitle);
  labelled(*gender_, QStringLiteral("person.2"), QStringLiteral("voices.filter.gender"),
           filters_.selectedGenderFilter);
  fillMenu(*styleTag_, options.availableStyleTagFilters,
           &VoiceLibraryFilters::selectedStyleTagFilter, filterOptionTitle);
  labelled(*styleTag_, QStringLiteral("tag"), QStringLiteral("voices.filter.tags"),
           filters_.selectedStyleTagFilter);
  fillSortMenu();

  const bool light = currentColorScheme() == ColorScheme::light;
  const bool favoritesOnly = filters_.libraryFavoritesOnly;
  const QColor starColor = favoritesOnly ? favoritesToggleYellow()
                           : light       ? withOpacity(Qt::black, 0.7)
                                         : withOpacity(currentInk(), 0.66);
  favorites_->setChecked(favoritesOnly);
  // One 12-point bold symbol on a rounded surface that alone takes presses; the icon keeps the
  // symbol's own size, not the style's default one.
  const QPixmap star =
      symbolPixmap(favoritesOnly ? QStringLiteral("star.fill") : QStringLiteral("star"),
                   designPixelSize(12), starColor, QFont::Bold);
  favorites_->setIcon(QIcon(star));
  favorites_->setIconSize(star.deviceIndependentSize().toSize());
  setContinuousSurface(
      *favorites_, 10,
      favoritesOnly ? withOpacity(favoritesToggleYellow(), 0.12) : withOpacity(currentInk(), 0.04),
      Qt::transparent);

  // The buttons stay while they are shown (a press on one lives through a refresh); an absent
  // one takes no room, nor the row's spacing.
  const bool overlay = options.embeddedInOverlay;
  const bool clears =
      hasActiveMenuFilters(filters_.selectedSourceFilter, filters_.selectedLanguageFilter,
                           filters_.selectedGenderFilter, filters_.selectedStyleTagFilter);
  if (clearFilters_ && clearFilters_->property("overlay").toBool() != overlay) {
    discard(clearFilters_);
  }
  if (clears) {
    SymbolButtonLook look;
    look.text = localizedString(QStringLiteral("voices.clear_filters"));
    look.foreground = tones::secondaryText(currentColorScheme());
    look.fill = withOpacity(currentInk(), overlay ? 0.03 : 0.04);
    look.outline = Qt::transparent;
    look.fontPoints = overlay ? 11 : 12;
    look.horizontalInset = overlay ? 8 : 12;
    look.verticalInset = overlay ? 5 : 8;
    if (!clearFilters_) {
      clearFilters_ =
          new SymbolButton(look, actions_.onClearFilters, clearSlot_,
                           HoverEffectStyle{OndaraHoverShape::rounded(10), overlay ? 0.025 : 0.03,
                                            overlay ? 0.08 : 0.1, 1.0, 0.12});
      clearFilters_->setObjectName(QStringLiteral("clearFilters"));
      clearFilters_->setProperty("overlay", overlay);
      clearSlot_->layout()->addWidget(clearFilters_);
    } else {
      clearFilters_->setLook(look);
    }
  } else {
    discard(clearFilters_);
  }
  clearSlot_->setVisible(clearFilters_ != nullptr);

  if (options.canCreateVoice) {
    SymbolButtonLook look;
    look.symbol = QStringLiteral("plus");
    look.symbolWeight = QFont::DemiBold;
    look.text = localizedString(QStringLiteral("voices.new_voice"));
    look.foreground = currentAccentColor();
    look.fill = withOpacity(currentAccentColor(), light ? 0.10 : 0.18);
    look.outline = withOpacity(currentAccentColor(), light ? 0.24 : 0.32);
    look.hoverFill = withOpacity(currentAccentColor(), light ? 0.14 : 0.23);
    look.hoverOutline = withOpacity(currentAccentColor(), light ? 0.30 : 0.38);
    look.shape = OndaraHoverShape::capsule();
    look.symbolPoints = 13;
    look.symbolAtPointSize = true;
    look.fontPoints = 13;
    look.horizontalInset = 13;
    // A 34-point capsule in a button 40 high: the capsule takes presses.
    look.minimumHeight = 40;
    look.surfaceMargin = 3;
    if (!newVoice_) {
      // The button's own hover colours stand for the overlay.
      newVoice_ = new SymbolButton(look, actions_.onNewVoice, this,
                                   HoverEffectStyle{OndaraHoverShape::capsule(), 0, 0, 1.0, 0});
      newVoice_->setObjectName(QStringLiteral("newVoice"));
      trailing_->insertWidget(0, newVoice_);
    } else {
      newVoice_->setLook(look);
    }
  } else {
    discard(newVoice_);
  }
  if (options.showFactoryStudio && options.factoryVoiceStudioEnabled) {
    SymbolButtonLook look;
    look.symbol = QStringLiteral("hammer");
    // Symbol and text at 12 points bold, the symbol as large as the menus' 12-point ones.
    look.symbolWeight = QFont::Bold;
    look.symbolAtPointSize = true;
    look.text = localizedString(QStringLiteral("shell.module.factory_studio.title"));
    look.foreground = light ? currentAccentColor() : QColor(Qt::white);
    look.fill = light ? withOpacity(currentAccentColor(), 0.12) : withOpacity(currentInk(), 0.08);
    look.outline = Qt::transparent;
    look.minimumHeight = 34;
    if (!factoryStudio_) {
      factoryStudio_ =
          new SymbolButton(look, actions_.onOpenFactoryStudio, this,
                           HoverEffectStyle{OndaraHoverShape::rounded(10), 0.04, 0.12, 1.0, 0.12});
      factoryStudio_->setObjectName(QStringLiteral("factoryStudio"));
      trailing_->addWidget(factoryStudio_);
    } else {
      factoryStudio_->setLook(look);
    }
  } else {
    discard(factoryStudio_);
  }
  trailingHost_->setVisible(newVoice_ || factoryStudio_);
}

}  // namespace ondara::app
