#include "app/model_library/model_detail_overlay.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/model_library/model_entry_labels.hpp"
#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

QColor primaryTone() { return tones::ink(currentColorScheme(), 0.86, 0.96); }
QColor secondaryTone() { return tones::ink(currentColorScheme(), 0.70, 0.66); }
QColor platformSecondaryTone() { return tones::secondaryText(currentColorScheme()); }
QColor hairlineTone() { return tones::ink(currentColorScheme(), 0.08, 0.08); }
QColor cardFillTone() { return tones::ink(currentColorScheme(), 0.028, 0.025); }

// The overlay's fade as it enters and leaves: its whole look, backdrop included, drawn as one
// picture at the fade's opacity and scaled about its centre from 98 % at clear to full size at
// opaque. The card keeps its geometry and layout; only the drawing is scaled.
class ScaledFade final : public QGraphicsOpacityEffect {
 public:
  ScaledFade(double opacity, QObject* parent) : QGraphicsOpacityEffect(parent) {
    setOpacity(opacity);
  }

 protected:
  void draw(QPainter* painter) override {
    const double shown = opacity();
    if (shown <= 0) return;
    QPoint origin;
    const QPixmap look = sourcePixmap(Qt::LogicalCoordinates, &origin, NoPad);
    if (look.isNull()) return;
    const QRectF full(origin, look.deviceIndependentSize());
    QRectF scaled(QPointF(), full.size() * (0.98 + 0.02 * shown));
    scaled.moveCenter(full.center());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * shown);
    painter->drawPixmap(scaled, look, QRectF(look.rect()));
    painter->restore();
  }
};

// The card's fill and outline are drawn at paint time in the tones of the look shown: a style
// sheet set again at a change would polish the rows inside it back to the palette they had
// when it was first set.
void styleSectionCard(QFrame& card, int radius) {
  setContinuousSurface(card, radius, [](const QWidget&) {
    return SurfaceColors{cardFillTone(), hairlineTone()};
  });
}

void styleRule(QFrame& rule) {
  rule.setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                         .arg(styleSheetColor(hairlineTone())));
}

// The rows of a section card, clipped to the card's rounded shape inside its stroke: a row's
// tint and its bottom divider stop at the corners.
class ClippedRows final : public QWidget {
 public:
  ClippedRows(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setObjectName(QStringLiteral("detailSectionRows"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    setMask(QRegion(
        continuousRoundedRect(QRectF(rect()), radius_ - 1).toFillPolygon().toPolygon()));
  }

 private:
  double radius_;
};

// A card of `radius` whose rows go in `rowsOf(card)`; without rows it still shows its stroke.
QFrame* sectionCard(int radius, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("detailSectionCard"));
  styleSectionCard(*card, radius);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(new ClippedRows(radius, card));
  return card;
}

QVBoxLayout* rowsOf(QFrame& card) {
  return static_cast<QVBoxLayout*>(
      card.findChild<QWidget*>(QStringLiteral("detailSectionRows"))->layout());
}

QWidget* sectionHeader(const char* symbol, const char* key, QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* icon = new QLabel(header);
  icon->setPixmap(symbolPixmap(QString::fromLatin1(symbol), 14, secondaryTone(), QFont::DemiBold));
  row->addWidget(icon);
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design, here and in the overlay's other titles.
  row->addWidget(kitTextLabel(localizedString(key), 14, QFont::Bold, primaryTone(), header));
  row->addStretch();
  return header;
}

QCoro::Task<void> clearCache(core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm,
                             QString modelRef) {
  if (vm) co_await vm->clearLibraryModelCache(std::move(modelRef));
}

// The grey layer of the confirmation: it takes every press and does nothing with it.
class ConfirmationLayer final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.18));
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

ModelLibraryDetailOverlay::ModelLibraryDetailOverlay(core::AppViewModel& viewModel,
                                                     std::function<void()> close, Geometry geometry,
                                                     QWidget* parent)
    : QWidget(parent),
      viewModel_(&core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      close_(std::move(close)),
      geometry_(geometry) {
  setObjectName(QStringLiteral("ModelLibraryDetailOverlay"));
  setAttribute(Qt::WA_StyledBackground, false);
  card_ = new AppModalCard(geometry_.cardMaxWidth, geometry_.cardMaxHeight, this);
  auto* cardLayout = static_cast<QVBoxLayout*>(card_->layout());
  cardLayout->setSpacing(0);

  staticHost_ = new QWidget(card_);  // the summary
  new QVBoxLayout(staticHost_);
  staticHost_->layout()->setContentsMargins(0, 0, 0, 0);

  auto* scroll = new QScrollArea(card_);
  scroll->setObjectName(QStringLiteral("detailScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Vertical only: the content takes the card's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The card's fill shows through, so its rounded bottom corners stay clear.
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 28);
  column->setSpacing(22);
  column->addWidget(staticHost_);
  auto* variants = new QWidget(content);
  auto* variantsColumn = new QVBoxLayout(variants);
  variantsColumn->setContentsMargins(0, 0, 0, 0);
  variantsColumn->setSpacing(10);
  variantsColumn->addWidget(
      sectionHeader("square.stack.3d.up", "model_library.section.variants", variants));
  QFrame* variantsCard = sectionCard(14, variants);
  variantsCard->setObjectName(QStringLiteral("detailSectionCard"));
  rowsLayout_ = rowsOf(*variantsCard);
  variantsColumn->addWidget(variantsCard);
  column->addWidget(variants);
  detailsHost_ = new QWidget(content);
  new QVBoxLayout(detailsHost_);
  detailsHost_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(detailsHost_);
  column->addStretch();
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turns it on

  // The header and the details are rebuilt with the entry; they sit in the card and the scroll
  // content, the variants between them.
  cardLayout->addWidget(new QWidget(card_));  // header, replaced in rebuildStatic
  QFrame* rule = hairlineRule(card_);
  cardLayout->addWidget(rule);
  cardLayout->addWidget(scroll, 1);

  // The tones are chosen when the parts are built: a new appearance or theme builds the header,
  // summary and details again and restyles the rest; an open confirmation follows on its own.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this, rule, variantsColumn, variants] {
            styleRule(*rule);
            if (QLayoutItem* old = variantsColumn->takeAt(0)) {
              if (old->widget()) old->widget()->deleteLater();
              delete old;
            }
            variantsColumn->insertWidget(
                0, sectionHeader("square.stack.3d.up", "model_library.section.variants", variants));
            if (hasEntry_) rebuildStatic();
          });
}

QWidget* ModelLibraryDetailOverlay::card() const { return card_; }

QList<ModelVariantRow*> ModelLibraryDetailOverlay::rows() const { return rowOrder_; }

void ModelLibraryDetailOverlay::setEntry(const core::ModelLibraryEntry& entry,
                                         const QList<core::ModelLibraryEntry>& allEntries) {
  const auto withoutVariants = [](core::ModelLibraryEntry e) {
    e.variants.clear();
    e.download.reset();
    return e;
  };
  // The scale in the subtitle comes from the variants; a new selection in the state shows or
  // hides the current chip.
  const bool staticChanged =
      !hasEntry_ || withoutVariants(entry) != withoutVariants(entry_) ||
      entry.familyPresentation() != entry_.familyPresentation() ||
      (viewModel_ && isCurrentEntry(entry, viewModel_->state()) != shownCurrent_);
  entry_ = entry;
  allEntries_ = allEntries;
  hasEntry_ = true;
  if (staticChanged) rebuildStatic();
  syncRows();
  placeChildren();
}

void ModelLibraryDetailOverlay::rebuildStatic() {
  if (!viewModel_) return;
  const core::SidecarDisplayState& state = viewModel_->state();
  const core::ModelLibraryFamilyPresentation family = entry_.familyPresentation();
  const TaskPresentation task = taskPresentation(entry_.task);
  auto* cardLayout = static_cast<QVBoxLayout*>(card_->layout());

  // Header.
  QLayoutItem* old = cardLayout->takeAt(0);
  if (old && old->widget()) old->widget()->deleteLater();
  delete old;
  auto* header = new QWidget(card_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 20, 20, 16);
  headerRow->setSpacing(18);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  // The system font for the rounded design (no rounded face ships: platform limit). A name
  // wider than the header wraps.
  auto* name = kitTextLabel(entry_.displayName, 22, QFont::Bold, primaryTone(), header, true);
  name->setObjectName(QStringLiteral("detailTitle"));
  titles->addWidget(name);
  titles->addWidget(kitTextLabel(localizedString("model_library.label.model_details"), 13,
                                 QFont::Medium, secondaryTone(), header));
  headerRow->addLayout(titles, 1);
  // A flexible space of at least 20 between two gaps of 18: Qt spaces only the widgets, so the
  // space holds the second gap too.
  headerRow->addSpacing(20 + 18);
  auto* dismiss = new AppModalDismissControl(
      [this] {
        if (close_) close_();
      },
      header);
  dismiss->setObjectName(QStringLiteral("detailDismiss"));
  headerRow->addWidget(dismiss, 0, Qt::AlignTop);
  cardLayout->insertWidget(0, header);

  // Summary and details.
  for (QWidget* replaced : {staticHost_, detailsHost_}) {
    while (QLayoutItem* item = replaced->layout()->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
  }
  QLayout* host = staticHost_->layout();
  auto* summary = new QWidget(staticHost_);
  auto* summaryRow = new QHBoxLayout(summary);
  summaryRow->setContentsMargins(0, 0, 0, 0);
  summaryRow->setSpacing(16);
  auto* tile = new QLabel(summary);
  tile->setFixedSize(96, 96);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(symbolPixmap(task.symbolName, 34, Qt::white, QFont::Bold));
  setContinuousSurface(*tile, 18, taskTileColor(entry_.task), Qt::transparent);
  summaryRow->addWidget(tile, 0, Qt::AlignTop);
  auto* summaryColumn = new QVBoxLayout();
  summaryColumn->setSpacing(10);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(10);
  // The system font for the rounded design (no rounded face ships: platform limit).
  // A name longer than the room beside the chips wraps.
  titleRow->addWidget(
      kitTextLabel(entry_.displayName, 18, QFont::Bold, primaryTone(), summary, true));
  // The secondary colour of the look now shown: this runs inside a change of look, before the
  // overlay's own palette may have taken the new one.
  const AppearanceContext& look = AppearanceContext::shared();
  auto* taskChip = capsuleTagLabel(task.badgeText, tones::secondaryText(look.scheme()), summary);
  taskChip->setObjectName(QStringLiteral("detailTaskChip"));
  // The chips keep their own height, centred on the row beside a name that wraps.
  titleRow->addWidget(taskChip, 0, Qt::AlignVCenter);
  shownCurrent_ = isCurrentEntry(entry_, state);
  if (shownCurrent_) {
    auto* current = capsuleTagLabel(QStringLiteral("model_library.status.current_selection"),
                                    AppearanceContext::shared().themePalette().accent, summary);
    current->setObjectName(QStringLiteral("detailCurrentChip"));
    titleRow->addWidget(current, 0, Qt::AlignVCenter);
  }
  titleRow->addStretch();
  summaryColumn->addLayout(titleRow);
  QList<QString> subtitle;
  if (family.scaleSummary) {
    subtitle.append(
        localizedFormat(QStringLiteral("model_library.unit.scale"), *family.scaleSummary));
  }
  subtitle.append(localizedString(family.features));
  auto* subtitleLabel = kitTextLabel(subtitle.join(QString::fromUtf8(" \u2022 ")), 14,
                                     QFont::Medium, secondaryTone(), summary, true);
  subtitleLabel->setObjectName(QStringLiteral("detailSubtitle"));
  summaryColumn->addWidget(subtitleLabel);
  summaryColumn->addWidget(kitTextLabel(localizedString(family.recommendation), 14, QFont::DemiBold,
                                        primaryTone(), summary, true));
  // The column keeps to the top beside the taller tile.
  summaryColumn->addStretch();
  summaryRow->addLayout(summaryColumn, 1);
  host->addWidget(summary);

  auto* details = new QWidget(detailsHost_);
  auto* detailsColumn = new QVBoxLayout(details);
  detailsColumn->setContentsMargins(0, 0, 0, 0);
  detailsColumn->setSpacing(10);
  detailsColumn->addWidget(sectionHeader("info.circle", "model_library.section.details", details));
  QFrame* detailsCard = sectionCard(18, details);
  const std::pair<const char*, QString> rows[] = {
      {"model_library.label.languages",
       joinedWithOverflow(languageLabels(entry_.languages),
                          localizedString("model_library.label.not_listed"), 10)},
      {"model_library.label.best_for", localizedString(family.bestFor)},
      {"model_library.label.features", localizedString(family.features)},
  };
  for (const auto& [labelKey, value] : rows) {
    auto* row = new QWidget(detailsCard);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 14, 16, 14);
    rowLayout->setSpacing(18);
    auto* label =
        kitTextLabel(localizedString(labelKey), 13, QFont::DemiBold, secondaryTone(), row);
    label->setFixedWidth(92);
    label->setWordWrap(true);
    rowLayout->addWidget(label, 0, Qt::AlignTop);
    auto* valueLabel = kitTextLabel(value, 13, QFont::DemiBold, primaryTone(), row, true);
    valueLabel->setObjectName(QStringLiteral("detailValue:") + QLatin1String(labelKey));
    valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rowLayout->addWidget(valueLabel, 1, Qt::AlignTop);
    rowsOf(*detailsCard)->addWidget(row);
    rowsOf(*detailsCard)->addWidget(hairlineRule(detailsCard));
  }
  detailsColumn->addWidget(detailsCard);
  detailsHost_->layout()->addWidget(details);
}

void ModelLibraryDetailOverlay::syncRows() {
  if (!viewModel_) return;
  const core::SidecarDisplayState& state = viewModel_->state();
  const bool installing = viewModel_->isRuntimeInstallInFlight(entry_.runtimeManagement);
  const bool hasJob =
      entry_.runtimeManagement &&
      viewModel_->runtimeInstallJob(entry_.runtimeManagement->capabilityID).has_value();
  runtimeInstalling_ = installing;
  hasRuntimeInstallJob_ = hasJob;
  QHash<QString, ModelVariantRow*> kept;
  QList<ModelVariantRow*> order;
  for (const core::ModelVariant& variant : entry_.variants) {
    if (kept.contains(variant.modelRef)) continue;
    ModelVariantRow* row = rowsByRef_.take(variant.modelRef);
    if (!row) {
      row = new ModelVariantRow(
          viewModel_->viewModel(),
          [this](ModelLibraryPendingDeletion d) { requestDeletion(d); },
          rowsLayout_->parentWidget());
    }
    row->setInputs({entry_, variant, allEntries_, installing, hasJob}, state);
    kept.insert(variant.modelRef, row);
    order.append(row);
  }
  for (ModelVariantRow* gone : std::as_const(rowsByRef_)) gone->deleteLater();
  rowsByRef_ = kept;
  rowOrder_ = order;
  for (int i = 0; i < order.size(); ++i) {
    if (rowsLayout_->indexOf(order[i]) != i) {
      rowsLayout_->removeWidget(order[i]);
      rowsLayout_->insertWidget(i, order[i]);
    }
  }
}

void ModelLibraryDetailOverlay::applyDownloadTransfer(const QString& modelRef,
                                                      const core::ModelDownloadState& state) {
  if (!viewModel_ || !hasEntry_) return;
  const core::ModelVariant* shown = applyTransferredDownload(entry_, modelRef, state);
  ModelVariantRow* row = rowsByRef_.value(modelRef);
  if (!row || !shown) return;
  // The row takes the state into its own copy of the entry; inputs it cannot take that way are
  // given whole.
  if (row->takeTransferredDownload(state)) return;
  row->setInputs({entry_, *shown, allEntries_, runtimeInstalling_, hasRuntimeInstallJob_},
                 viewModel_->state());
}

void ModelLibraryDetailOverlay::requestDeletion(ModelLibraryPendingDeletion deletion) {
  pendingDeletion_ = std::move(deletion);
  showConfirmation();
}

void ModelLibraryDetailOverlay::cancelDeletion() {
  pendingDeletion_.reset();
  if (confirmation_) confirmation_->deleteLater();
  confirmation_ = nullptr;
}

void ModelLibraryDetailOverlay::confirmDeletion() {
  if (!pendingDeletion_) return;
  const QString modelRef = pendingDeletion_->modelRef;
  cancelDeletion();
  startDetached(clearCache(viewModel_, modelRef));
}

void ModelLibraryDetailOverlay::showConfirmation() {
  if (confirmation_) confirmation_->deleteLater();
  auto* layer = new ConfirmationLayer(this);
  layer->setObjectName(QStringLiteral("deleteConfirmation"));
  confirmation_ = layer;
  auto* outer = new QVBoxLayout(layer);
  outer->setAlignment(Qt::AlignCenter);
  auto* card = new AppModalCard(440, 188, layer);
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* top = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  // The system font for the rounded design (no rounded face ships: platform limit).
  auto* title = kitTextLabel(localizedString("model_library.confirmation.delete_title"), 22,
                             QFont::Bold, primaryTone(), card);
  setLookTextColor(*title, primaryTone);
  texts->addWidget(title);
  auto* message = kitTextLabel(
      localizedFormat(QStringLiteral("model_library.confirmation.delete_message_format"),
                      pendingDeletion_->title),
      13, QFont::Medium, platformSecondaryTone(), card, true);
  setLookTextColor(*message, platformSecondaryTone);
  message->setObjectName(QStringLiteral("deleteMessage"));
  texts->addWidget(message);
  top->addLayout(texts, 1);
  auto* dismiss = new AppModalDismissControl([this] { cancelDeletion(); }, card);
  dismiss->setObjectName(QStringLiteral("deleteDismiss"));
  top->addWidget(dismiss, 0, Qt::AlignTop);
  column->addLayout(top);
  // A flexible space of at least 8 with the column's 16 on either side: Qt spaces the widgets
  // once across a spacer, so the spacer's floor holds the second 16 too. A two-line message
  // leaves less than that inside the 188-point maximum; the space then takes what is left.
  column->addSpacerItem(new QSpacerItem(0, 8 + 16, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  auto* cancel = new AppModalActionButton(
      QStringLiteral("model_library.action.cancel"), ModalActionRole::secondary,
      [this] { cancelDeletion(); }, card);
  cancel->setObjectName(QStringLiteral("deleteCancel"));
  auto* confirm = new AppModalActionButton(
      QStringLiteral("model_library.action.delete"), ModalActionRole::danger,
      [this] { confirmDeletion(); }, card);
  confirm->setObjectName(QStringLiteral("deleteConfirm"));
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  outer->addWidget(card);
  layer->setGeometry(rect());
  layer->show();
  layer->raise();
}

void ModelLibraryDetailOverlay::placeChildren() {
  const int width = std::max(
      0, std::min(geometry_.cardMaxWidth, this->width() - 2 * geometry_.horizontalPadding));
  const int height = std::max(
      0, std::min(geometry_.cardMaxHeight, this->height() - 2 * geometry_.verticalPadding));
  card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  if (confirmation_) confirmation_->setGeometry(rect());
}

void ModelLibraryDetailOverlay::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.22));
}

// A tap on the backdrop closes: pressed and released outside the card.
void ModelLibraryDetailOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  backdropPressed_ = event->button() == Qt::LeftButton &&
                     !card_->geometry().contains(event->position().toPoint());
}

void ModelLibraryDetailOverlay::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const bool tapped =
      backdropPressed_ && !card_->geometry().contains(event->position().toPoint());
  backdropPressed_ = false;
  if (tapped && close_) close_();
}

void ModelLibraryDetailOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void ModelLibraryDetailOverlay::fadeIn() {
  fadingOut_ = false;
  if (!isVisible()) {
    // Every showing starts without a confirmation and at the top: one left open when the
    // overlay went must not stand for the entry shown now.
    cancelDeletion();
    if (auto* scroll = card_->findChild<QScrollArea*>()) scroll->verticalScrollBar()->setValue(0);
    if (fadeDuration_ > 0) setGraphicsEffect(new ScaledFade(0, this));
    show();
    placeChildren();
  }
  raise();
  if (graphicsEffect()) runFade(1.0);
}

void ModelLibraryDetailOverlay::fadeOut() {
  if (!isVisible() || fadingOut_) return;
  fadingOut_ = true;
  if (fadeDuration_ > 0 && !graphicsEffect()) setGraphicsEffect(new ScaledFade(1, this));
  runFade(0.0);
}

void ModelLibraryDetailOverlay::runFade(double to) {
  fadeWidget(*this, to, fadeDuration_, to == 0.0 ? FadeEnd::hide : FadeEnd::keep, [this, to] {
    setGraphicsEffect(nullptr);
    if (to == 0.0) fadingOut_ = false;
  });
}

}  // namespace ondara::app
