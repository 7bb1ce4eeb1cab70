#include "app/settings/storage/storage_rows.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/settings/settings_kit_views.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// The symbol, title and subtitle of a group or card with its figure at the end.
QHBoxLayout* categoryHeader(const QString& icon, const QString& title, const QString& subtitle,
                            const QString& figure, const StorageTint& tint, QWidget* parent) {
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addWidget(storageIconBadge(icon, tint, parent), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  texts->addWidget(storageText(title, 14, QFont::Bold, 0.94, parent));
  auto* detail = storageText(subtitle, 11, QFont::Medium, 0.6, parent);
  detail->setWordWrap(true);
  texts->addWidget(detail);
  row->addLayout(texts, 1);
  // At least 8 between the texts and the figure: a spacer takes no spacing of its own, so it
  // gives the row's spacing once more.
  row->addSpacing(8 + 12);
  // The system font stands for the rounded design: no rounded face ships with the platform's
  // fonts (platform limit).
  auto* value = storageFigure(figure, 15, QFont::Bold, 1, parent);
  value->setObjectName(QStringLiteral("StorageCategoryFigure"));
  setLookStyleSheet(*value, [tint] {
    return QStringLiteral("color: %1;").arg(withOpacity(tint(), 0.95).name(QColor::HexArgb));
  });
  row->addWidget(value, 0, Qt::AlignTop);
  return row;
}

QHBoxLayout* rowLayout(QWidget* owner) {
  // A row keeps its height in a column that is short of room: the page scrolls instead.
  owner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(0, 11, 0, 11);
  layout->setSpacing(14);
  return layout;
}

QVBoxLayout* storageRowTexts(const QString& title, const QString& subtitle, QWidget* parent) {
  // The kit's row texts: the subtitle wraps rather than being cut.
  return settingsRowTexts(title, subtitle, parent);
}

// `label` at `opacity` of `tone` in the appearance shown, now and after each switch.
void followTone(QLabel& label, QColor (*tone)(), double opacity) {
  setFollowingTextColor(label, [tone, opacity] { return withOpacity(tone(), opacity); });
}

// The badge and texts of a row; `texts` gets more lines when given. Answers the row's layout.
QHBoxLayout* rowStart(QWidget* owner, const QString& icon, StorageTint tint, const QString& title,
                      const QString& subtitle, const std::function<void(QVBoxLayout&)>& more = {}) {
  auto* layout = rowLayout(owner);
  layout->addWidget(storageIconBadge(icon, std::move(tint), owner), 0, Qt::AlignTop);
  auto* texts = storageRowTexts(title, subtitle, owner);
  if (more) more(*texts);
  layout->addLayout(texts, 1);
  // At least 8 before the trailing side, besides the row's spacing on both sides of it.
  layout->addSpacing(8 + 14);
  return layout;
}

// The size column beside a second one, above the row's actions.
QVBoxLayout* statsSide(QWidget* owner, const QString& size, const QString& metaTitle,
                       const QString& metaValue) {
  auto* side = new QVBoxLayout();
  side->setSpacing(10);
  auto* stats = new QHBoxLayout();
  stats->setSpacing(16);
  stats->addWidget(
      settingsStatColumn(QStringLiteral("settings.text_ai.model_download.size"), size, owner));
  stats->addWidget(settingsStatColumn(metaTitle, metaValue, owner));
  side->addLayout(stats);
  return side;
}

SettingsLinkButton* linkButton(const QString& titleKey, const QString& icon,
                               std::function<void()> action, QWidget* parent) {
  auto* button = new SettingsLinkButton(titleKey, icon, parent);
  QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

}  // namespace

StorageTint storageAccentTint(double alpha) {
  return [alpha] { return withAlpha(currentAccentColor(), alpha); };
}

QLabel* storageIconBadge(const QString& symbol, StorageTint tint, QWidget* parent) {
  QLabel* badge = settingsIconBadge(symbol, tint(), parent);
  followLook(*badge, [badge, tint = std::move(tint)] { tintSettingsIconBadge(*badge, tint()); });
  return badge;
}

QLabel* storageSymbol(const QString& symbol, int pointSize, StorageTint tint, QFont::Weight weight,
                      QWidget* parent) {
  auto* label = new QLabel(parent);
  followLook(*label, [label, symbol, pointSize, weight, tint = std::move(tint)] {
    label->setPixmap(symbolPixmap(symbol, pointSize, tint(), weight));
  });
  return label;
}

namespace {

QLabel* styledStorageText(QLabel* label, int pointSize, QFont::Weight weight, double opacity,
                          QWidget* parent) {
  label->setTextFormat(Qt::PlainText);
  label->setFont(kitFont(parent->font(), pointSize, weight));
  // The scheme's own tones: the parent's palette is not yet the window's while the page is built.
  if (opacity >= 0.75 && opacity < 1) {
    // Strong texts: the ink at the opacity asked for, in the appearance shown.
    const auto apply = [label, opacity] {
      label->setStyleSheet(
          QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(currentInk(opacity))));
    };
    apply();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, apply);
  } else if (opacity < 1) {
    setToneStyleSheet(*label, QStringLiteral("QLabel { color: %1; }"), tones::secondaryText);
  }
  return label;
}

}  // namespace

QLabel* storageText(const QString& text, int pointSize, QFont::Weight weight, double opacity,
                    QWidget* parent, bool elides) {
  QLabel* label = elides ? new ElidingLabel(text, parent) : new QLabel(text, parent);
  return styledStorageText(label, pointSize, weight, opacity, parent);
}

QLabel* storageFigure(const QString& text, int pointSize, QFont::Weight weight, double opacity,
                      QWidget* parent) {
  return styledStorageText(new TabularDigitsLabel(text, parent), pointSize, weight, opacity,
                           parent);
}

QWidget* settingsStatColumn(const QString& title, const QString& value, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  // The title over the value, both leading, in a column 110 wide.
  layout->setSpacing(4);
  layout->addWidget(storageText(localizedString(title), 11, QFont::Bold, 0.6, column), 0,
                    Qt::AlignLeft);
  layout->addWidget(storageText(value, 13, QFont::Bold, 0.94, column), 0, Qt::AlignLeft);
  column->setFixedWidth(110);
  return column;
}

// -- Usage bar --

StorageUsageBar::StorageUsageBar(double fraction, StorageTint tint, QWidget* parent)
    : QWidget(parent), fraction_(fraction), tint_(std::move(tint)) {
  repaintOnLookChange(*this);
  setFixedHeight(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageUsageBar::setFraction(double fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  update();
}

double StorageUsageBar::fillWidth(double fraction, double width) {
  return std::max(width * fraction, 4.0);
}

void StorageUsageBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(0, 0, width(), height());
  painter.fillPath(capsulePath(track), currentInk(0.08));
  // The fill starts at the leading edge.
  const double filled = fillWidth(fraction_, width());
  const double start = layoutDirection() == Qt::RightToLeft ? width() - filled : 0;
  painter.fillPath(capsulePath(QRectF(start, 0, filled, height())), withOpacity(tint_(), 0.72));
}

StorageUsageBreakdownRow::StorageUsageBreakdownRow(const StorageUsageRowValues& values,
                                                   StorageTint tint,
                                                   bool showsTitleRow, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("StorageUsageBreakdownRow_") + values.id);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* top = new QHBoxLayout();
  top->setSpacing(10);
  if (showsTitleRow) {
    auto* icon = storageSymbol(
        values.icon, 13, [tint] { return withOpacity(tint(), 0.9); }, QFont::DemiBold, this);
    icon->setFixedWidth(18);
    top->addWidget(icon);
    top->addWidget(storageText(values.title, 12, QFont::Bold, 0.9, this));
    // At least 8 before the figures, besides the row's spacing on both sides of it.
    top->addSpacing(8 + 10);
  }
  top->addStretch(1);
  auto* figures = new QVBoxLayout();
  figures->setSpacing(2);
  figures->addWidget(storageFigure(values.value, 12, QFont::Bold, 0.6, this), 0, Qt::AlignRight);
  // The share notes in the secondary tone at 0.9 and 0.78.
  if (values.shareNote) {
    auto* note = storageFigure(*values.shareNote, 10, QFont::DemiBold, 1, this);
    followTone(*note, settingsSecondaryText, 0.9);
    figures->addWidget(note, 0, Qt::AlignRight);
  }
  if (values.secondaryShareNote) {
    auto* note = storageFigure(*values.secondaryShareNote, 10, QFont::Medium, 1, this);
    followTone(*note, settingsSecondaryText, 0.78);
    figures->addWidget(note, 0, Qt::AlignRight);
  }
  top->addLayout(figures);
  layout->addLayout(top);
  layout->addWidget(new StorageUsageBar(values.fraction, std::move(tint), this));
}

// -- Frames, groups and cards --

StorageCategoryFrame::StorageCategoryFrame(StorageTint tint, QWidget* parent)
    : QFrame(parent), tint_(std::move(tint)) {
  repaintOnLookChange(*this);
}

void StorageCategoryFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = !AppearanceContext::shared().isLight();
  const QPainterPath shape =
      continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
  painter.fillPath(shape, dark ? currentInk(0.034) : withAlpha(Qt::white, 0.34));
  const QColor tint = tint_();
  painter.setPen(QPen(withOpacity(tint, dark ? 0.24 : 0.22), 1));
  painter.drawPath(shape);
  // The stripe over the leading edge: radius 2 on a 3-wide bar, so a capsule.
  const double stripeX = layoutDirection() == Qt::RightToLeft ? width() - 3 : 0;
  const QPainterPath stripe = capsulePath(QRectF(stripeX, 8, 3, std::max(0, height() - 16)));
  // A faint tint (the group's) gives a fainter stripe, as its outline.
  painter.fillPath(stripe, withOpacity(tint, 0.82));
}

StorageOverviewGroup::StorageOverviewGroup(const QString& icon, const QString& title,
                                           const QString& subtitle, const QString& total,
                                           const StorageTint& tint, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("StorageOverviewGroup"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addLayout(categoryHeader(icon, title, subtitle, total, tint, this));
  auto* card = new StorageCategoryFrame(tint, this);
  content_ = new QVBoxLayout(card);
  content_->setContentsMargins(12, 0, 12, 0);
  content_->setSpacing(0);
  layout->addWidget(card);
}

StoragePrimaryCategoryCard::StoragePrimaryCategoryCard(const StoragePrimaryCardValues& values,
                                                       const StorageTint& tint, QWidget* parent)
    : StorageCategoryFrame(tint, parent) {
  setObjectName(QStringLiteral("StoragePrimaryCategoryCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  layout->addLayout(
      categoryHeader(values.icon, values.title, values.subtitle, values.value, tint, this));
  layout->addWidget(new StorageUsageBar(values.fraction, tint, this));
  auto* shares = new QHBoxLayout();
  shares->setSpacing(12);
  if (values.primaryShare) {
    auto* share = storageFigure(*values.primaryShare, 10, QFont::DemiBold, 1, this);
    followTone(*share, settingsSecondaryText, 0.9);
    shares->addWidget(share);
  }
  shares->addStretch(1);
  if (values.secondaryShare) {
    auto* share = storageFigure(*values.secondaryShare, 10, QFont::Medium, 1, this);
    followTone(*share, settingsSecondaryText, 0.78);
    shares->addWidget(share);
  }
  layout->addLayout(shares);
}

// -- Rows --

StorageLocationRow::StorageLocationRow(const StorageLocationRowValues& values, StorageTint accent,
                                       std::function<void()> onCopyPath,
                                       std::function<void()> onReveal, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("StorageLocationRow"));
  auto* layout =
      rowStart(this, values.icon, std::move(accent), values.title, values.subtitle, [&](QVBoxLayout& texts) {
        texts.setSpacing(4);
        // A long path keeps its start and its end.
        auto* path = static_cast<ElidingLabel*>(
            storageText(values.displayPath, 12, QFont::DemiBold, 1, this, true));
        setFollowingTextColor(*path, [] { return currentInk(0.78); });
        path->setElideMode(Qt::ElideMiddle);
        path->setObjectName(QStringLiteral("StorageLocationPath"));
        QFont mono = path->font();
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        path->setFont(mono);
        // Selectable while it shows whole; a label cut in the middle draws no selection in Qt, and
        // the copy-path action copies it whole.
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setToolTip(values.path);
        path->setMinimumWidth(80);
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts.addWidget(path);
      });
  auto* side = statsSide(this, values.size, QStringLiteral("settings.storage.overview.modified"),
                         values.modifiedLabel);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(16);
  // The side column aligns its rows at the trailing edge.
  actions->addStretch(1);
  actions->addWidget(linkButton(QStringLiteral("settings.storage.locations.copy_path"),
                                QStringLiteral("doc.on.doc"), std::move(onCopyPath), this));
  auto* reveal = linkButton(QStringLiteral("settings.storage.locations.reveal"),
                            QStringLiteral("folder"), std::move(onReveal), this);
  reveal->setObjectName(QStringLiteral("StorageLocationReveal"));
  actions->addWidget(reveal);
  side->addLayout(actions);
  layout->addLayout(side);
}

DiskJanitorRow::DiskJanitorRow(const StorageMaintenanceRowValues& values, StorageTint tint,
                               std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DiskJanitorRow"));
  auto* layout = rowStart(this, values.icon, std::move(tint), values.title, values.subtitle);
  auto* side = statsSide(this, values.size, values.metaTitle, values.metaValue);
  auto* button = linkButton(values.actionTitle, {}, std::move(action), this);
  button->setObjectName(QStringLiteral("DiskJanitorAction"));
  side->addWidget(button, 0, Qt::AlignRight);
  layout->addLayout(side);
}

StorageShortcutRow::StorageShortcutRow(const StorageShortcutRowValues& values, StorageTint tint,
                                       std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("StorageShortcutRow"));
  auto* layout = rowStart(this, values.icon, std::move(tint), values.title, values.subtitle);
  auto* button = new SettingsLinkButton(values.actionTitle, {}, this, true);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  // The link sits 1 point below the row's top.
  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 1, 0, 0);
  column->addWidget(button);
  column->addStretch(1);
  layout->addLayout(column);
}

}  // namespace ondara::app
