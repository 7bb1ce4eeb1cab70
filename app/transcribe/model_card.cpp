/*
 * Builds the transcribe view's model column and its language chooser. The column creates a model
 * card and an installing card once, as two pages of a stacked layout; setValues then fills them,
 * adds or drops the install control and picks the page. Clicks and hovering go out through the
 * callbacks, and the look follows only when the owner passes new values in. The chooser works the
 * same way: it reports the chosen code and shows what setOptions gives it. Colours are worked out
 * again when the appearance changes.
 */
#include "app/transcribe/model_card.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/transcribe/rounded_press.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// Gives `widget` the style sheet `rules` makes for the present scheme, again at every change.
void setSchemeStyleSheet(QWidget& widget, std::function<QString()> rules) {
  widget.setStyleSheet(rules());
  // The widget is the connection's context, so the connection ends with it and the captured
  // reference is not used after its destruction.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget,
                   [&widget, rules] { widget.setStyleSheet(rules()); });
}

}  // namespace

// The platform's blue of the appearance shown.
QColor platformBlue() {
  return currentColorScheme() == ColorScheme::dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

namespace {

QLabel* modelChip(QWidget* parent) {
  auto* label = new ElidingLabel(parent);
  label->setFont(kitFont(label->font(), 10, QFont::DemiBold));
  // The colour is read inside the function, not before it, so each run picks up the scheme of that
  // moment.
  setSchemeStyleSheet(*label, [] {
    return QStringLiteral("QLabel { color: %1; padding: 3px 7px; }")
        .arg(styleSheetColor(withOpacity(tones::secondaryText(currentColorScheme()), 0.95)));
  });
  setContinuousSurface(*label, 8, [](const QWidget&) {
    return SurfaceColors{currentInk(0.025), Qt::transparent};
  });
  return label;
}

// The model button: its label's size, at least 44 high (a push button's own size hints know
// nothing of the label laid out on it, and its minimum would be the whole label's width).
class ModelCardButton final : public SurfacePushButton {
 public:
  using SurfacePushButton::SurfacePushButton;
  // Calls QWidget's version on purpose: it answers from the layout set on the button, which holds
  // the tile and the texts. A width of 0 in expandedTo leaves the layout's width as it is.
  QSize sizeHint() const override { return QWidget::sizeHint().expandedTo({0, 44}); }
  QSize minimumSizeHint() const override {
    return QWidget::minimumSizeHint().expandedTo({0, 44});
  }
};

}  // namespace

TranscriptionModelColumn::TranscriptionModelColumn(ModelColumnActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  // Shows one page at a time; setValues chooses between the model card and the installing card.
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  modelCard_ = new QWidget(this);
  modelCardLayout_ = new QHBoxLayout(modelCard_);
  modelCardLayout_->setContentsMargins(0, 0, 0, 0);
  modelCardLayout_->setSpacing(8);

  modelButton_ = new ModelCardButton(modelCard_);
  modelButton_->setObjectName(QStringLiteral("transcribe.model.card"));
  modelButton_->setFlat(true);
  modelButton_->setMinimumHeight(44);
  // Fills the column's width; keeps its own height, centred in the column's.
  modelButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Enter and Leave of the button reach eventFilter this way, which passes them on as hover
  // changes.
  modelButton_->installEventFilter(this);
  pointingCursor(*modelButton_);
  auto* label = new QHBoxLayout(modelButton_);
  label->setContentsMargins(8, 4, 8, 4);
  label->setSpacing(12);
  auto* tile = new QLabel(modelButton_);
  tile->setFixedSize(32, 32);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(symbolPixmap(QStringLiteral("shippingbox"), 15,
                               QColor::fromRgbF(0.46f, 0.38f, 0.95f), QFont::DemiBold));
  setContinuousSurface(*tile, 12, [](const QWidget&) {
    return SurfaceColors{currentInk(0.06), Qt::transparent};
  });
  label->addWidget(tile);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  auto* title = new ElidingLabel(modelButton_);
  // No rounded face ships with the application: the system font stands for the rounded design
  // (here and in the installing card's title).
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  title->setMinimumScale(0.82);
  title_ = title;
  texts->addWidget(title_);
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(6);
  statusDot_ = new QLabel(modelButton_);
  statusDot_->setFixedSize(7, 7);
  statusLine->addWidget(statusDot_);
  auto* status = new ElidingLabel(modelButton_);
  status->setObjectName(QStringLiteral("transcribe.model.status"));
  status->setFont(kitFont(status->font(), 11, QFont::DemiBold));
  status->setMinimumScale(0.84);
  status_ = status;
  statusLine->addWidget(status_);
  variantChip_ = modelChip(modelButton_);
  variantChip_->setObjectName(QStringLiteral("transcribe.model.variantChip"));
  languageChip_ = modelChip(modelButton_);
  languageChip_->setObjectName(QStringLiteral("transcribe.model.languageChip"));
  // Short of room, the status and the chips give way alike: the status first shrinks to 84 %,
  // then each is cut with "…" and shows whole on hover.
  statusLine->addWidget(variantChip_);
  statusLine->addWidget(languageChip_);
  statusLine->addStretch();
  subtitle_ = new ElidingLabel(modelButton_);
  subtitle_->setFont(kitFont(subtitle_->font(), 11, QFont::DemiBold));
  texts->addLayout(statusLine);
  texts->addWidget(subtitle_);
  label->addLayout(texts, 1);
  // Lets presses on the tile, labels and chips fall through to the button. The loop has to run
  // after the last child is created; a widget added to the button later would need the attribute
  // set separately.
  for (auto* child : modelButton_->findChildren<QWidget*>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(modelButton_, &QPushButton::clicked, this, [this] {
    // Each callback may be empty, hence the check before each call.
    if (actions_.modelCardTapped) actions_.modelCardTapped();
  });
  modelCardLayout_->addWidget(modelButton_, 1, Qt::AlignVCenter);
  stack_->addWidget(modelCard_);

  // The installing card fills the column's width at its own height, centred in the column's.
  installingPage_ = new QWidget(this);
  auto* installingPage = new QVBoxLayout(installingPage_);
  installingPage->setContentsMargins(0, 0, 0, 0);
  installingPage->setSpacing(0);
  installingCard_ = new QFrame(installingPage_);
  installingCard_->setObjectName(QStringLiteral("transcribe.model.installingCard"));
  installingCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  installingPage->addWidget(installingCard_, 0, Qt::AlignVCenter);
  setContinuousSurface(*installingCard_, 14, [](const QWidget&) {
    return SurfaceColors{currentInk(0.04), currentInk(0.08)};
  });
  auto* installing = new QHBoxLayout(installingCard_);
  installing->setContentsMargins(16, 4, 16, 4);
  installing->setSpacing(11);
  const QColor blue = platformBlue();
  auto* box = new QLabel(installingCard_);
  box->setObjectName(QStringLiteral("transcribe.model.installingSymbol"));
  box->setFixedSize(18, 18);
  box->setAlignment(Qt::AlignCenter);
  installing->addWidget(box);
  auto* column = new QVBoxLayout();
  column->setSpacing(8);
  auto* installingTitle = new ElidingLabel(
      localizedString(QStringLiteral("model_library.status.installing_runtime")), installingCard_);
  installingTitle->setObjectName(QStringLiteral("transcribe.model.installingTitle"));
  installingTitle->setFont(kitFont(installingTitle->font(), 13, QFont::Bold));
  installingTitle->setMinimumScale(0.82);
  column->addWidget(installingTitle);
  // The bar takes plain colours rather than a function, so these hold only until applyLook sets
  // them anew.
  installingBar_ = new IndeterminateLinearBar(
      blue, withOpacity(blue, currentColorScheme() == ColorScheme::dark ? 0.16 : 0.12), 5, 0.26,
      1.2, installingCard_);
  column->addWidget(installingBar_);
  installing->addLayout(column, 1);
  stack_->addWidget(installingPage_);
  // The signal covers later changes only; the direct call below gives the first look, and it needs
  // every widget above to exist already.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { applyLook(); });
  applyLook();
}

// Sets again the colours that were handed over as finished values: the symbol's pixmap, the bar
// and the text colours. Surfaces given a function are not repeated here, and the status colour is
// left alone because it comes with the values.
void TranscriptionModelColumn::applyLook() {
  const QColor blue = platformBlue();
  // Found by object name, as no member keeps it; changing the name in the constructor alone would
  // silently end the recolouring.
  if (auto* box = installingCard_->findChild<QLabel*>(
          QStringLiteral("transcribe.model.installingSymbol"))) {
    box->setPixmap(symbolPixmap(QStringLiteral("shippingbox.and.arrow.backward.fill"), 17, blue,
                                QFont::DemiBold));
  }
  installingBar_->setColors(
      blue, withOpacity(blue, currentColorScheme() == ColorScheme::dark ? 0.16 : 0.12));
  setTextColor(*title_, currentInk(0.94));
  setTextColor(*subtitle_, tones::secondaryText(currentColorScheme()));
  if (auto* installingTitle =
          installingCard_->findChild<QLabel*>(QStringLiteral("transcribe.model.installingTitle"))) {
    setTextColor(*installingTitle, currentInk(0.94));
  }
}

bool TranscriptionModelColumn::showsInstallingCard() const {
  // Both flags are needed: an active job without canInstallRuntime keeps the model card on show,
  // though setValues hides its chips.
  return values_.canInstallRuntime && values_.hasActiveInstallJob;
}

// Null while no runtime can be installed. setValues may replace or drop the control, so a caller
// should ask again rather than keep the pointer.
QAbstractButton* TranscriptionModelColumn::installControl() const { return install_; }

QString TranscriptionModelColumn::titleText() const { return title_->text(); }
QString TranscriptionModelColumn::subtitleText() const {
  // Visibility is asked relative to the button, so the answer does not depend on the window being
  // shown or on the page in front. Without a model it is the subtitle, with one the status.
  return subtitle_->isVisibleTo(modelButton_) ? subtitle_->text() : status_->text();
}

QStringList TranscriptionModelColumn::chipTexts() const {
  QStringList texts;
  // isHidden reads the chip's own flag, which setValues sets, so it works even before the window
  // is shown.
  if (!variantChip_->isHidden()) texts.append(variantChip_->text());
  if (!languageChip_->isHidden()) texts.append(languageChip_->text());
  return texts;
}

void TranscriptionModelColumn::setValues(const ModelColumnValues& values) {
  // The title check lets the first call through even when its values equal the default ones; until
  // then no label has been filled.
  if (values == values_ && title_->text().size() > 0) return;
  // Must be stored before the calls further down: rebuildInstallControl and showsInstallingCard
  // read values_, not the parameter.
  values_ = values;
  const bool hasEntry = values.displayName.has_value();
  title_->setText(hasEntry ? *values.displayName
                           : localizedString(QStringLiteral("transcribe.model.none")));
  subtitle_->setText(localizedString(QStringLiteral("transcribe.model.choose_to_enable")));
  // The subtitle and the status line take turns: without a model only the subtitle shows, with one
  // the dot and the status do.
  subtitle_->setVisible(!hasEntry);
  statusDot_->setVisible(hasEntry);
  status_->setVisible(hasEntry);
  status_->setText(values.statusText);
  setTextColor(*status_, values.statusColor);
  setContinuousSurface(*statusDot_, kCapsuleRadius, values.statusColor, Qt::transparent);
  // The chips give up their room as soon as a runtime can be installed or a job is active.
  const bool showsChips = hasEntry && !values.hasActiveInstallJob && !values.canInstallRuntime;
  variantChip_->setText(values.variantLabel.value_or(QString()));
  // A missing label and an empty one both hide the variant chip, whereas the language chip does
  // not look at its text.
  variantChip_->setVisible(showsChips && values.variantLabel && !values.variantLabel->isEmpty());
  languageChip_->setText(values.languageLabel);
  languageChip_->setVisible(showsChips);
  modelButton_->setEnabled(!values.isTranscribing);
  setDrawnOpacity(*modelButton_, values.isTranscribing ? 0.72 : 1);
  modelButton_->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; }"));
  // The hover state is captured by value, so a change in it needs a new call. The way round is
  // eventFilter, hoverChanged, the owner, then setValues with the new isHovered.
  setContinuousSurface(*modelButton_, 14, [hovered = values.isHovered](const QWidget&) {
    return SurfaceColors{hovered ? currentInk(0.04) : QColor(Qt::transparent), Qt::transparent};
  });
  rebuildInstallControl();
  stack_->setCurrentWidget(showsInstallingCard() ? installingPage_ : modelCard_);
}

// Brings the install control in line with values_: none without canInstallRuntime, otherwise one
// titled for the present job state. An existing control is kept while its title key stays the
// same, so a mere hover change does not replace a button that is being pressed.
void TranscriptionModelColumn::rebuildInstallControl() {
  const QString key = values_.hasActiveInstallJob
                          ? QStringLiteral("model_library.status.installing_runtime")
                          : QStringLiteral("model_library.action.install_runtime");
  if (!values_.canInstallRuntime) {
    if (install_ != nullptr) {
      // Deletion is deferred because this can run inside the control's own click, when
      // installRuntimeTapped leads the owner to call setValues; deleting at once would destroy the
      // object whose handler is still running.
      install_->deleteLater();
      install_ = nullptr;
    }
    return;
  }
  // installTitleKey_ keeps its old value after a removal, so the null check is what brings the
  // control back when the key has not changed.
  if (install_ == nullptr || installTitleKey_ != key) {
    if (install_ != nullptr) install_->deleteLater();
    install_ = new AppModalCompactActionControl(
        localizedString(key), ModalActionRole::secondary,
        [this] {
          if (actions_.installRuntimeTapped) actions_.installRuntimeTapped();
        },
        modelCard_);
    install_->setObjectName(QStringLiteral("transcribe.model.installRuntime"));
    modelCardLayout_->addWidget(install_);
    installTitleKey_ = key;
  }
  // Stands outside the branch so that a kept control follows isTranscribing as well.
  install_->setEnabled(!values_.isTranscribing);
}

bool TranscriptionModelColumn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == modelButton_ && actions_.hoverChanged) {
    if (event->type() == QEvent::Enter) actions_.hoverChanged(true);
    if (event->type() == QEvent::Leave) actions_.hoverChanged(false);
  }
  // The events are only watched, not consumed: the button still gets them for its own handling.
  return QWidget::eventFilter(watched, event);
}

// -- Language chooser

TranscriptionLanguageChooser::TranscriptionLanguageChooser(
    std::function<void(const QString& code)> choose, QWidget* parent)
    : QPushButton(parent), choose_(std::move(choose)), menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("transcribe.language"));
  setFixedWidth(150);
  setFont(kitFont(font(), 14, QFont::DemiBold));
  // With a menu set, a press opens it, so no clicked handler is needed; the choice arrives through
  // the menu's actions.
  setMenu(menu_);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(12), 0.035, 0.1, 1.0, 0.12});
  pointingCursor(*this);
  // The style's own menu arrow is given no image and no width, since paintEvent draws a chevron
  // instead.
  setSchemeStyleSheet(*this, [] {
    return QStringLiteral(
               "QPushButton { text-align: left; padding: 6px 12px; "
               "border: 1px solid transparent; color: %1; }"
               "QPushButton::menu-indicator { image: none; width: 0px; }")
        .arg(styleSheetColor(currentInk(0.92)));
  });
  setContinuousSurface(*this, 12, [](const QWidget&) {
    return SurfaceColors{currentInk(0.04), currentInk(0.08)};
  });
  // Gives paintEvent a flag to draw before the first setOptions; the name stays empty until then.
  selected_ = automaticLanguageOption();
}

bool TranscriptionLanguageChooser::hitButton(const QPoint& pos) const {
  return pressInsideSurface(*this, pos);
}

// The label: the flag in an 18-point leading frame, 8, the name (cut to fit), then the
// up-and-down chevron at 11 points semibold in the secondary tone.
void TranscriptionLanguageChooser::paintEvent(QPaintEvent* event) {
  // The base class paints first so that the label lands on top of the button's background.
  QPushButton::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect content = rect().adjusted(12, 0, -12, 0);
  const QColor ink = currentInk(0.92);
  painter.setFont(font());
  painter.setPen(ink);
  painter.drawText(QRect(content.left(), 0, 18, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   selected_.flag);
  const QColor muted = tones::secondaryText(currentColorScheme());
  const int chevronSize = 11;
  const QPixmap chevron =
      symbolPixmap(QStringLiteral("chevron.up.chevron.down"), chevronSize, muted, QFont::DemiBold);
  const int chevronWidth = chevronSize;
  // QRect::right() is the last column inside the rectangle, hence the 1 added. At the fixed width
  // of 150 the content ends at 138, so the chevron starts at 127.
  painter.drawPixmap(QPoint(content.right() + 1 - chevronWidth, (height() - chevronSize) / 2),
                     chevron);
  const int nameLeft = content.left() + 18 + 8;
  // What is left between the flag and the chevron: at 150 wide the name starts at 38 and gets 138
  // - 11 - 8 - 38 = 81. The maximum keeps the width from going negative in a narrower button.
  const QRect name(nameLeft, 0, std::max(0, content.right() + 1 - chevronWidth - 8 - nameLeft),
                   height());
  painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(nameText_, Qt::ElideRight, name.width()));
}

void TranscriptionLanguageChooser::setOptions(const QList<TranscribeLanguageOption>& options,
                                              const TranscribeLanguageOption& selected,
                                              bool isTranscribing) {
  setEnabled(!isTranscribing);
  setDrawnOpacity(*this, isTranscribing ? 0.72 : 1);
  const QString label = selected.flag + QLatin1Char(' ') + voiceLanguageLabel(selected.name);
  // Has to be compared before the next line overwrites selected_, or every call would look like
  // the same selection.
  const bool sameSelection = selected == selected_;
  selected_ = selected;
  // The button's own text stays empty: paintEvent lays out the flag, the name and the chevron.
  nameText_ = voiceLanguageLabel(selected.name);
  setAccessibleName(label);
  setToolTip(label);
  update();
  // The label is up to date by now; only the menu is left. Unchanged options with an unchanged
  // selection keep their entries, while an empty menu is still filled, as on the first call.
  if (options == options_ && sameSelection && !menu_->isEmpty()) return;
  options_ = options;
  // Also deletes the old actions, which belong to the menu, and with them their entry widgets and
  // connections.
  menu_->clear();
  for (const auto& option : options_) {
    // Each row draws its own title, and the selected one the check mark right after it; no row
    // is checkable, so none gets a leading check box.
    const QString title = option.flag + QLatin1Char(' ') + voiceLanguageLabel(option.name);
    auto* action = new QWidgetAction(menu_);
    action->setText(title);
    action->setData(option.code);
    // The check mark goes by code alone, while the comparison that decides on a rebuild takes in
    // the whole option.
    auto* entry = new CheckedMenuEntry(*action, title, option.code == selected_.code,
                                       QFont::Normal, *menu_);
    entry->setObjectName(QStringLiteral("transcribe.language.entry"));
    action->setDefaultWidget(entry);
    menu_->addAction(action);
    // Copied for the handler, because `option` refers into options_, which a later call replaces.
    const QString code = option.code;
    connect(action, &QAction::triggered, this, [this, code] {
      // Only reports the choice; the label and the check mark move when the owner answers with
      // setOptions.
      if (choose_) choose_(code);
    });
  }
}

}  // namespace ondara::app
