/*
 * Shows the models as cards that open to a section of facts and variant rows, each row with the
 * controls its state calls for. New host state comes in through setInputs, directly or through
 * followHost; it is compared with the old state and leads to nothing, to an update of the running
 * download bars, or to a full rebuild. A rebuild creates all cards anew, so what must outlast it
 * lives in the sheet: the expanded IDs, the card now turning and the section now closing. Clicks
 * go back to the host through the callbacks in the inputs, and the sheet itself changes only which
 * cards are open.
 */
#include "app/speech_inspector/model_chooser_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::ModelLibraryEntry;
using core::ModelVariant;

// The system colours of the present scheme.
QColor chooserStatusColor(StatusColor color) {
  // Callers ask again whenever the look changes, so the colour is read here each time and not
  // stored.
  switch (color) {
    case StatusColor::green:
      return system_colors::green();
    case StatusColor::red:
      return system_colors::red();
    case StatusColor::orange:
      break;
  }
  return system_colors::orange();
}

using LookColor = std::function<QColor()>;

// The colour comes as a function, not as a value, so it can be read again after a change of the
// look. A LookColor should compute its colour when called and not capture one computed earlier.
QLabel* coloredLabel(const QString& text, LookColor color, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent, true);
  setLookTextColor(*label, std::move(color));
  return label;
}

// Bold in the rounded design. No rounded face ships with the platform's fonts (platform limit):
// the system font stands for it.
QFont roundedBold(const QFont& base, double points) { return kitFont(base, points, QFont::Bold); }

// The platform's secondary label colour (the secondary style).
QColor chooserSecondaryTone() { return tones::secondaryText(currentColorScheme()); }

// A status text after a 6-point dot in its colour, 5 apart, added to `line` as one group.
QLabel* statusText(const QString& text, StatusColor color, QBoxLayout& line, QWidget* parent,
                   QFont::Weight weight = QFont::Normal) {
  auto* group = new QHBoxLayout();
  group->setSpacing(5);
  auto* dot =
      symbolMark(QStringLiteral("circle.fill"), 6, chooserStatusColor(color), weight, parent);
  // A pixmap has its colour painted in, so it has to be made again for a new look, with the same
  // size and weight. The text beside it only needs its colour set.
  followLook(*dot, [dot, color, weight] {
    dot->setPixmap(
        symbolPixmap(QStringLiteral("circle.fill"), 6, chooserStatusColor(color), weight));
  });
  group->addWidget(dot, 0, Qt::AlignVCenter);
  QLabel* label = plainTextLabel(text, parent, false);
  setLookTextColor(*label, [color] { return chooserStatusColor(color); });
  if (weight != QFont::Normal) label->setFont(kitFont(label->font(), 12, weight));
  group->addWidget(label);
  // The outer layout takes over the group. The label is returned so that the caller can give it an
  // object name.
  line.addLayout(group);
  return label;
}

// A smaller medium-weight text in the secondary colour.
QLabel* detailLabel(const QString& text, QWidget* parent) {
  QLabel* label = coloredLabel(text, chooserSecondaryTone, parent);
  label->setFont(kitFont(label->font(), 11, QFont::Medium));
  return label;
}

// The system blue of a queued or running download, the orange of a paused one.
QColor downloadTint(core::JobStatus status) {
  return status == core::JobStatus::paused ? system_colors::orange() : system_colors::blue();
}

// A rounded panel: a card (corner radius 18, padded 15) or an inner box (corner radius 14, its
// rows edge to edge), with a subtle fill and a 1-point border.
class ChooserPanel final : public QFrame {
 public:
  // Without a parent the panel belongs to nobody until it is added to a layout, as the cards are.
  // The border function is called at every paint, so together with repaintOnLookChange it follows
  // the look.
  ChooserPanel(double radius, int padding, LookColor border, bool filled, QWidget* parent = nullptr)
      : QFrame(parent), radius_(radius), border_(std::move(border)), filled_(filled) {
    repaintOnLookChange(*this);
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(padding, padding, padding, padding);
    // Padding 0 marks an inner box, whose rows bring their own margins and touch each other; with
    // padding the rows stand 12 apart.
    content_->setSpacing(padding == 0 ? 0 : 12);
  }
  QVBoxLayout& content() const { return *content_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An unfilled box is transparent, so the fill of the card around it shows through.
    const QColor fill =
        filled_ ? tones::ink(currentColorScheme(), 0.025, 0.05) : QColor(Qt::transparent);
    paintRoundedSurface(painter, QRectF(rect()), radius_, fill, border_());
  }

 private:
  double radius_;
  LookColor border_;
  bool filled_;
  QVBoxLayout* content_;
};

// The card's chevron: "chevron.right", turned a quarter turn (pointing down) while open; a turn
// runs 0.2 s, eased in and out.
class ChevronMark final : public QWidget {
 public:
  // angle_ is the angle at rest and shown_ the one painted now. Each rebuild makes a new mark, so
  // a turn cannot go on from the old widget: the new one starts at the opposite angle instead,
  // from 0 to 90 when opening and from 90 to 0 when closing.
  ChevronMark(bool expanded, bool turning, QWidget* parent)
      : QWidget(parent), angle_(expanded ? 90 : 0) {
    repaintOnLookChange(*this);
    setObjectName(QStringLiteral("cardChevron"));
    setProperty("angle", angle_);
    setFixedSize(16, 16);
    // The mark lies on the header button; without this it would take the clicks meant for the
    // header.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set before the early return, so a mark that does not turn is painted at its resting angle.
    shown_ = angle_;
    if (!turning) return;
    animateChevronTurn(*this, expanded ? 0.0 : 90.0, angle_, 200, [this](double angle) {
      shown_ = angle;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QPixmap pixmap =
        symbolPixmap(QStringLiteral("chevron.right"), 12, chooserSecondaryTone(), QFont::DemiBold);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the middle before the rotation, so the chevron turns about its own
    // centre and not about the corner of the widget.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(shown_);
    // The pixmap's size is in device pixels, while the painter works in logical ones. At a pixel
    // ratio of 2, a pixmap 24 pixels wide starts at -24 / (2 * 2) = -6, which centres its 12
    // logical pixels.
    painter.drawPixmap(QPointF(-pixmap.width() / (2.0 * pixmap.devicePixelRatio()),
                               -pixmap.height() / (2.0 * pixmap.devicePixelRatio())),
                       pixmap);
  }

 private:
  double angle_;
  double shown_ = 0;
};

// A button that draws nothing of its own: the widgets laid out on it are its label.
class PlainHeaderButton final : public QAbstractButton {
 public:
  // Its labels draw in their own text colour: under a button's background role a child label
  // would take the button-text colour instead.
  explicit PlainHeaderButton(QWidget* parent) : QAbstractButton(parent) {
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
  }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so an override is needed even to draw nothing.
  void paintEvent(QPaintEvent*) override {}
};

// The faint neutral border of cards and boxes.
QColor faintBorder() { return tones::ink(currentColorScheme(), 0.08, 0.12); }

QLabel* badge(const QString& text, LookColor color, QWidget* parent) {
  QLabel* label = plainTextLabel(localizedString(text), parent, false);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  // This function takes a copy of `color`; the surface below takes the original by move. The order
  // matters, since a moved-from std::function must not be used again.
  setLookStyleSheet(*label, [color] {
    return QStringLiteral("QLabel { color: %1; padding: 2px 7px; }").arg(styleSheetColor(color()));
  });
  setContinuousSurface(*label, 8, [color = std::move(color)](const QWidget&) {
    return SurfaceColors{withOpacity(color(), 0.14), Qt::transparent};
  });
  return label;
}

}  // namespace

// Sets the library actions and the job query. The two selection callbacks are not touched and stay
// with the host. The functions keep a plain pointer to the view model, which therefore has to
// outlive every copy of these inputs.
void setViewModelLibraryActions(ModelChooserSheetInputs& inputs, core::AppViewModel& viewModel) {
  core::AppViewModel* vm = &viewModel;
  inputs.variantDownload = [vm](const ModelLibraryEntry& entry, const ModelVariant& variant) {
    // The work is started and not waited for, so the click handler returns at once and has no
    // result to look at.
    startDetached(core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).downloadLibraryModel(
        entry, variant.modelRef));
  };
  inputs.variantCancelDownload = [vm](const ModelLibraryEntry&, const ModelVariant& variant) {
    // Without a download there is nothing to cancel, and the call does nothing.
    if (variant.download)
      startDetached(
          core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).cancelLibraryModelDownload(
              *variant.download));
  };
  inputs.runtimeInstall = [vm](const ModelLibraryEntry& entry) {
    startDetached(
        core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).installLibraryModelRuntime(
            entry));
  };
  // A query and not an action: it is called while cards are built and while inputs are compared,
  // so it should stay cheap and change nothing.
  inputs.runtimeInstallJob = [vm](const std::optional<QString>& capabilityID) {
    return core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).runtimeInstallJob(
        capabilityID);
  };
  inputs.variantClearCache = [vm](const ModelLibraryEntry&, const ModelVariant& variant) {
    startDetached(core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).clearLibraryModelCache(
        variant.modelRef));
  };
}

VariantRowControl variantRowControl(const ModelCardLabels& labels, const ModelVariant& variant,
                                    bool hasRuntimeInstallAction) {
  const VariantRowState state = labels.variantRowState(variant);
  const bool canInstall = labels.canInstallRuntime(variant.status);
  // The order of the tests is the rule. A running download hides everything else, and a failed one
  // offers a retry even if the variant is available. Next come the runtime cases, where a running
  // install goes before the offer to start one. Without an install action, a variant that needs
  // the runtime falls through to the last line, since mayBeUsed requires the available status.
  if (state.downloading) return VariantRowControl::progressAndCancel;
  if (state.downloadFailed) return VariantRowControl::retry;
  if (labels.isRuntimeInstallInFlight() && canInstall) return VariantRowControl::installingBadge;
  if (canInstall && hasRuntimeInstallAction) return VariantRowControl::installRuntime;
  if (state.mayBeUsed) return VariantRowControl::use;
  return VariantRowControl::download;
}

ModelChooserSheet::ModelChooserSheet(ModelChooserSheetInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("ModelChooserSheet"));
  // Each host gives the sheet its size.
  useSheetFrame(*this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  auto* header = new QHBoxLayout();
  header->setSpacing(18);
  QLabel* title = plainTextLabel(localizedString(inputs_.title), this, false);
  title->setObjectName(QStringLiteral("chooserTitle"));
  title->setFont(roundedBold(title->font(), 24));
  header->addWidget(title, 0, Qt::AlignTop);
  header->addStretch(1);
  // Closing this way rejects the dialog.
  auto* dismiss = new AppModalDismissControl([this] { reject(); }, this);
  dismiss->setObjectName(QStringLiteral("chooserDismiss"));
  nameSymbolButton(*dismiss, localizedString(QStringLiteral("alert.action.close")));
  dismiss->setCursor(Qt::PointingHandCursor);
  header->addWidget(dismiss, 0, Qt::AlignTop);
  column->addLayout(header);
  QFrame* rule = hairlineRule(this, RuleTone::hairline);
  rule->setObjectName(QStringLiteral("chooserRule"));
  column->addWidget(rule);
  auto* scroll = new QScrollArea(this);
  // Lets the list take the width of the viewport and grow with its cards.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Scrolls by wheel and touchpad, without indicators.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget(scroll);
  // The layout that rebuild fills and whose count setInputs checks; it has to exist before the
  // first rebuild at the end of the constructor.
  cards_ = new QVBoxLayout(list);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(12);
  // Keeps a few cards at the top at their own height, where they would otherwise be spread over
  // the viewport.
  cards_->setAlignment(Qt::AlignTop);
  scroll->setWidget(list);
  // The sheet's backdrop shows through (setWidget gives the list a fill of its own).
  list->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  // Every card follows the look in place: a new appearance keeps its controls and the scroll.
  rebuild();
}

void ModelChooserSheet::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Over the window backdrop: white at 82 % in the light scheme, a nearly clear tint in the dark.
  QPainter painter(this);
  const bool light = currentColorScheme() == ColorScheme::light;
  painter.fillRect(rect(), light ? withOpacity(Qt::white, 0.82) : withOpacity(Qt::white, 0.02));
}

namespace {

// The runtime-install job of each entry that manages its runtime, in the order of the entries.
QList<std::optional<core::JobResponse>> runtimeInstallJobs(const ModelChooserSheetInputs& inputs) {
  // Entries without a managed runtime add nothing, so the positions of two results correspond only
  // when both come from the same models. Without a query the list is empty.
  QList<std::optional<core::JobResponse>> jobs;
  if (!inputs.runtimeInstallJob) return jobs;
  for (const ModelLibraryEntry& entry : inputs.models) {
    if (entry.runtimeManagement)
      jobs << inputs.runtimeInstallJob(entry.runtimeManagement->capabilityID);
  }
  return jobs;
}

// `download` without the values that move while it runs: its progress, bytes, speed and file.
core::ModelDownloadState atRest(core::ModelDownloadState download) {
  // The status is left as it is on purpose: a download that goes from running to paused changes
  // its colour and must still count as different.
  download.progress = 0;
  download.updatedAt.reset();
  download.downloadedBytes.reset();
  download.speedBytesPerSecond.reset();
  download.etaSeconds.reset();
  download.currentFile.reset();
  return download;
}

// `models` with every running download at rest.
QList<ModelLibraryEntry> atRest(QList<ModelLibraryEntry> models) {
  // The parameter is a copy, so the caller's models keep their progress.
  for (ModelLibraryEntry& entry : models) {
    if (entry.download) entry.download = atRest(*entry.download);
    for (ModelVariant& variant : entry.variants) {
      if (variant.download) variant.download = atRest(*variant.download);
    }
  }
  return models;
}

// Whether the cards built for `a` show all of `b`; with `moving`, apart from the progress of the
// downloads running.
bool showSame(const ModelChooserSheetInputs& a, const ModelChooserSheetInputs& b,
              bool moving = false) {
  // Functions cannot be compared, so only the presence of the two callbacks that decide which
  // controls a row gets is checked. The controls hold copies of the callbacks they were built
  // with, so a callback replaced by another one reaches them with the next rebuild.
  return a.title == b.title &&
         (moving ? atRest(a.models) == atRest(b.models) : a.models == b.models) &&
         a.allowsVariantSelection == b.allowsVariantSelection &&
         a.currentModelID == b.currentModelID && a.currentVariantRef == b.currentVariantRef &&
         static_cast<bool>(a.runtimeInstall) == static_cast<bool>(b.runtimeInstall) &&
         static_cast<bool>(a.variantClearCache) == static_cast<bool>(b.variantClearCache) &&
         runtimeInstallJobs(a) == runtimeInstallJobs(b);
}

}  // namespace

void ModelChooserSheet::setInputs(ModelChooserSheetInputs inputs) {
  // The host hands its state in at every change of the view model: the cards are built again
  // only when what they show changed, so a hover, a press and the scroll live through the rest.
  const bool same = cards_->count() > 0 && showSame(inputs_, inputs);
  // A running download moves its bar and its byte count in place, every few tenths of a second.
  const bool moved = !same && cards_->count() > 0 && showSame(inputs_, inputs, true);
  // Stored only after both comparisons, which need the old and the new inputs side by side, and
  // before the two calls below, which read inputs_.
  inputs_ = std::move(inputs);
  // If only the progress goes from 0.40 to 0.45, the bars are moved in place. If the status
  // changes along with it, `moved` is false and the cards are rebuilt. A sheet without cards is
  // always rebuilt.
  if (moved) return followDownloads();
  if (!same) rebuild();
}

void ModelChooserSheet::followDownloads() {
  for (const ModelLibraryEntry& entry : inputs_.models) {
    // Cards are found by the object name that makeCard gives them, so the prefix has to be the
    // same in both places.
    auto* card = findChild<QWidget*>(QStringLiteral("ModelCard:") + entry.id());
    if (!card) continue;
    const ModelCardLabels labels = cardLabels(entry);
    // Goes through all descendants and picks out the variant rows by the "variantRef" property set
    // in makeVariantRow. A collapsed card has no rows, so nothing happens there.
    for (QWidget* row : card->findChildren<QWidget*>()) {
      const QVariant ref = row->property("variantRef");
      if (!ref.isValid()) continue;
      const auto variant =
          std::find_if(entry.variants.begin(), entry.variants.end(),
                       [&ref](const ModelVariant& v) { return v.modelRef == ref.toString(); });
      // Only variants with a download have values that move; the other rows stay untouched.
      if (variant == entry.variants.end() || !variant->download) continue;
      // The bar exists only in rows built with the cancel control. Its range is 0 to 1000, so a
      // fraction of 0.425 becomes 425.
      if (auto* bar = row->findChild<QProgressBar*>(QStringLiteral("downloadProgress")))
        bar->setValue(static_cast<int>(downloadProgressFraction(*variant->download) * 1000));
      if (auto* size = row->findChild<QLabel*>(QStringLiteral("variantSizeSummary")))
        size->setText(labels.variantSizeSummary(*variant).value_or(QString()));
    }
  }
}

void ModelChooserSheet::followHost(core::AppViewModel& viewModel,
                                   std::function<void(ModelChooserSheetInputs&)> hostState) {
  hostState_ = std::move(hostState);
  if (!hostState_) return;
  // The host's function works on a copy of the present inputs, so fields it leaves alone, such as
  // the actions, keep their values. Sending the copy through setInputs lets the comparison decide
  // whether anything is built again.
  const auto refresh = [this] {
    ModelChooserSheetInputs updated = inputs_;
    hostState_(updated);
    setInputs(std::move(updated));
  };
  // With the sheet as the receiver, Qt drops the connection when the sheet is destroyed.
  connect(&core::viewModelPart<core::AppViewModelBase>(viewModel),
          &core::AppViewModelBase::stateChanged, this, refresh);
  // Takes over the host's state at once and does not wait for the first change.
  refresh();
}

void ModelChooserSheet::setExpanded(const QString& entryID, bool expanded) {
  // Nothing to do when the card already is in that state; a rebuild would play the turn for a card
  // that did not move.
  if (expanded == expanded_.contains(entryID)) return;
  if (expanded) {
    expanded_.insert(entryID);
  } else {
    expanded_.remove(entryID);
  }
  // Set only for the length of this rebuild. makeCard reads it to animate this one card, and once
  // it is cleared, rebuilds caused by new inputs show every card at rest.
  turning_ = entryID;
  rebuild();
  turning_.clear();
  // The new cards are shown once the event loop has run, so the fade out waits for that.
  if (QPointer<QWidget> closing = std::exchange(closingSection_, nullptr)) {
    // makeCard left the section in closingSection_. It is taken out with std::exchange, so a later
    // call cannot fade the same section again.
    QMetaObject::invokeMethod(
        closing,
        [closing] {
          // By the time the queued call runs, another rebuild may have deleted the section; the
          // QPointer is null then.
          if (closing) fadeOut(*closing, animationDuration(200));
        },
        Qt::QueuedConnection);
  }
}

void ModelChooserSheet::rebuild() {
  // Which cards are open is kept by ID in expanded_, so the new cards come up as the old ones
  // were. An entry that leaves the list and returns later is open again if it was before.
  clearLayout(*cards_);
  for (const ModelLibraryEntry& entry : inputs_.models) cards_->addWidget(makeCard(entry));
}

ModelCardLabels ModelChooserSheet::cardLabels(const ModelLibraryEntry& entry) const {
  ModelCardInputs cardInputs;
  // The labels get their own copy of the entry and do not depend on inputs_ staying as it is.
  cardInputs.entry = entry;
  cardInputs.isCurrentModel = inputs_.currentModelID && *inputs_.currentModelID == entry.modelID;
  // The host's variant goes only to the card of its model. The other cards leave it empty, so
  // their reference falls back to the entry's active variant.
  if (cardInputs.isCurrentModel) cardInputs.currentVariantRef = inputs_.currentVariantRef;
  if (inputs_.runtimeInstallJob && entry.runtimeManagement) {
    cardInputs.runtimeInstallJob = inputs_.runtimeInstallJob(entry.runtimeManagement->capabilityID);
  }
  return ModelCardLabels(std::move(cardInputs));
}

// Builds the header in any case, and the section below it only for a card that is open or just
// closing. The card has no parent yet; rebuild's addWidget gives it one.
QWidget* ModelChooserSheet::makeCard(const ModelLibraryEntry& entry) {
  const ModelCardLabels labels = cardLabels(entry);
  const LookColor selection = modelChooserSelectionAccent;
  const LookColor secondary = chooserSecondaryTone;
  const bool isCurrent = labels.inputs().isCurrentModel;

  auto* card = new ChooserPanel(
      18, 15,
      isCurrent ? LookColor([] { return withOpacity(modelChooserSelectionAccent(), 0.42); })
                : LookColor(faintBorder),
      true);
  card->setObjectName(QStringLiteral("ModelCard:") + entry.id());
  // Open cards are tracked by the entry's id(), while the current model is recognised by its
  // modelID.
  const bool expanded = expanded_.contains(entry.id());

  // A plain button: its labels are the whole of it.
  auto* header = new PlainHeaderButton(card);
  header->setObjectName(QStringLiteral("cardHeader"));
  header->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  const TaskPresentation task = taskPresentation(entry.task);
  auto* tile = new QLabel(header);
  tile->setFixedSize(52, 52);
  tile->setAlignment(Qt::AlignCenter);
  // White in both schemes, so the pixmap need not follow the look.
  tile->setPixmap(symbolPixmap(task.symbolName, 20, Qt::white, QFont::Bold));
  setContinuousSurface(*tile, 14, task.tileColor, Qt::transparent);
  row->addWidget(tile);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  auto* titleLine = new QHBoxLayout();
  titleLine->setSpacing(8);
  QLabel* name = plainTextLabel(entry.displayName, header, false);
  name->setObjectName(QStringLiteral("cardName"));
  name->setFont(roundedBold(name->font(), 15));
  setLookTextColor(*name, currentStrongText);
  titleLine->addWidget(name);
  titleLine->addWidget(badge(task.badgeText, secondary, header));
  // Names the reference variant on every card that has one, and takes the accent colour only on
  // the current model's card.
  if (auto variantBadge = labels.headerVariantBadgeText()) {
    titleLine->addWidget(badge(*variantBadge, isCurrent ? selection : secondary, header));
  }
  if (isCurrent) {
    titleLine->addWidget(badge(QStringLiteral("inspector.model_chooser.label.current_selection"),
                               selection, header));
  }
  titleLine->addStretch(1);
  texts->addLayout(titleLine);
  if (const std::optional<QString> subtitle = shortPresentationTitleKey(entry)) {
    QLabel* line = coloredLabel(*subtitle, secondary, header);
    line->setObjectName(QStringLiteral("cardSubtitle"));
    line->setFont(kitFont(line->font(), 12, QFont::Medium));
    texts->addWidget(line);
  }
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(10);
  const core::ModelStatus status = labels.cardStatus();
  statusText(localizedString(modelStatusTextKey(status)), modelStatusColor(status), *statusLine,
             header, QFont::DemiBold)
      ->setObjectName(QStringLiteral("cardStatus"));
  statusLine->addWidget(coloredLabel(labels.variantCountText(), secondary, header));
  statusLine->addStretch(1);
  texts->addLayout(statusLine);
  row->addLayout(texts, 1);
  const bool turning = turning_ == entry.id();
  row->addWidget(new ChevronMark(expanded, turning, header));
  header->setMinimumHeight(56);
  // The handler keeps the ID by value, because `entry` refers into inputs_, which setInputs may
  // have replaced before a click. Whether the card is open is read from expanded_ at the click as
  // well.
  const QString id = entry.id();
  connect(header, &QAbstractButton::clicked, this,
          [this, id] { setExpanded(id, !expanded_.contains(id)); });
  card->content().addWidget(header);
  // A closing card keeps its section for the fade out.
  if (!expanded && !turning) return card;

  auto* sectionWidget = new QWidget(card);
  sectionWidget->setObjectName(QStringLiteral("expandedSection"));
  auto* section = new QVBoxLayout(sectionWidget);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(10);
  const core::ModelLibraryFamilyPresentation family = entry.familyPresentation();
  if (!family.recommendation.isEmpty()) {
    QLabel* recommendation = plainTextLabel(localizedString(family.recommendation), card);
    recommendation->setFont(kitFont(recommendation->font(), 13, QFont::DemiBold));
    section->addWidget(recommendation);
  }
  auto* facts = new ChooserPanel(14, 0, faintBorder, false, card);
  facts->setObjectName(QStringLiteral("familyFacts"));
  const std::pair<const char*, QString> rows[] = {
      {"inspector.model_chooser.field.languages", labels.languagesSummary()},
      {"inspector.model_chooser.field.best_for", localizedString(family.bestFor)},
      {"inspector.model_chooser.field.features", localizedString(family.features)},
  };
  for (const auto& [key, value] : rows) {
    auto* line = new QHBoxLayout();
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(16);
    QLabel* label = coloredLabel(localizedString(QString::fromLatin1(key)), secondary, facts);
    label->setFont(kitFont(label->font(), 12, QFont::DemiBold));
    // The same width for all three field names puts their values in one column.
    label->setFixedWidth(76);
    line->addWidget(label, 0, Qt::AlignTop);
    line->addWidget(plainTextLabel(value, facts), 1, Qt::AlignTop);
    facts->content().addLayout(line);
    facts->content().addWidget(hairlineRule(facts, RuleTone::faintInk));
  }
  section->addWidget(facts);
  auto* variants = new ChooserPanel(14, 0, faintBorder, false, card);
  variants->setObjectName(QStringLiteral("variantList"));
  // A divider goes between rows, not after the last one: three variants with different references
  // get two. An empty list is checked first, since last() needs an element.
  const QString lastRef = entry.variants.isEmpty() ? QString() : entry.variants.last().modelRef;
  for (const ModelVariant& variant : entry.variants) {
    variants->content().addWidget(makeVariantRow(labels, variant, variants));
    if (variant.modelRef != lastRef) {
      QFrame* divider = hairlineRule(variants, RuleTone::faintInk);
      divider->setObjectName(QStringLiteral("variantDivider"));
      variants->content().addWidget(divider);
    }
  }
  section->addWidget(variants);
  card->content().addWidget(sectionWidget);
  // Opening a card fades its section in with the chevron's turn, closing it fades it out.
  if (expanded) {
    if (turning) fadeIn(*sectionWidget, animationDuration(200));
  } else {
    // Handed to setExpanded, which fades it out after the rebuild. The section of a closed card is
    // not removed here; the next rebuild leaves it out.
    closingSection_ = sectionWidget;
  }
  return card;
}

QWidget* ModelChooserSheet::makeVariantRow(const ModelCardLabels& labels,
                                           const ModelVariant& variant, QWidget* parent) {
  const ModelLibraryEntry entry = labels.inputs().entry;
  const VariantRowState state = labels.variantRowState(variant);
  auto* rowWidget = new QWidget(parent);
  // The name is also the selector of the style sheet below, so the tint applies to the row itself
  // and not to the labels inside it.
  rowWidget->setObjectName(state.isCurrentVariant ? QStringLiteral("CurrentVariantRow")
                                                  : QStringLiteral("VariantRow"));
  // Ties the row to its variant; followDownloads finds rows by this property.
  rowWidget->setProperty("variantRef", variant.modelRef);
  if (state.isCurrentVariant) {
    // A plain QWidget paints a background from a style sheet only with this attribute.
    rowWidget->setAttribute(Qt::WA_StyledBackground);
    setLookStyleSheet(*rowWidget, [] {
      return QStringLiteral("#CurrentVariantRow { background: %1; }")
          .arg(styleSheetColor(withOpacity(modelChooserSelectionAccent(), 0.08)));
    });
  }
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  QLabel* label = plainTextLabel(labels.variantLabel(variant), rowWidget, false);
  label->setFont(kitFont(label->font(), 13, QFont::DemiBold));
  texts->addWidget(label);
  const VariantStatusLine line = labels.variantStatusLine(variant);
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(5);
  statusText(line.text, line.textColor, *statusLine, rowWidget)
      ->setObjectName(QStringLiteral("variantStatus"));
  if (line.showsCurrentSelection) {
    // The bullet in the secondary colour at 40 %, then the current selection in its accent.
    QLabel* bullet = coloredLabel(
        localizedString(QStringLiteral("inspector.model_chooser.separator.bullet")),
        [] { return withOpacity(chooserSecondaryTone(), 0.4); }, rowWidget);
    bullet->setWordWrap(false);
    bullet->setObjectName(QStringLiteral("variantCurrentBullet"));
    statusLine->addWidget(bullet);
    QLabel* current = coloredLabel(
        localizedString(QStringLiteral("inspector.model_chooser.label.current_selection")),
        modelChooserSelectionAccent, rowWidget);
    current->setWordWrap(false);
    current->setObjectName(QStringLiteral("variantCurrentSelection"));
    statusLine->addWidget(current);
  }
  statusLine->addStretch(1);
  texts->addLayout(statusLine);
  if (const auto size = labels.variantSizeSummary(variant)) {
    QLabel* label = detailLabel(*size, rowWidget);
    // followDownloads looks this label up by name to keep the byte count moving.
    label->setObjectName(QStringLiteral("variantSizeSummary"));
    texts->addWidget(label);
  }
  if (const auto detail = labels.variantDetailSummary(variant))
    texts->addWidget(detailLabel(*detail, rowWidget));
  row->addLayout(texts, 1);

  // The lookup key serves as the object name too, so a control can be found by its action in any
  // language. The function captures locals by reference and may be called only while this method
  // runs.
  auto addControl = [&](const char* key, ModalActionRole role, std::function<void()> action,
                        bool enabled = true) {
    auto* control = new AppModalCompactActionControl(localizedString(QString::fromLatin1(key)),
                                                     role, std::move(action), rowWidget);
    control->setObjectName(QString::fromLatin1(key));
    control->setEnabled(enabled);
    control->setCursor(Qt::PointingHandCursor);
    row->addWidget(control);
  };
  // The outer function only reads the locals while the row is built. The inner one copies the
  // action, the entry and the variant, because a click comes after this method has returned and
  // perhaps after inputs_ was replaced. If the host gave no action, the click does nothing.
  const auto call = [&entry, &variant](const auto& action) {
    return [action, entry, variant] {
      if (action) action(entry, variant);
    };
  };
  switch (variantRowControl(labels, variant, static_cast<bool>(inputs_.runtimeInstall))) {
    case VariantRowControl::progressAndCancel: {
      // This case is chosen only for a download that is queued, running or paused, so the download
      // is present here.
      const core::JobStatus downloadStatus = variant.download->status;
      auto* bar = new CapsuleProgressBar(
          [downloadStatus] {
            const QColor tint = downloadTint(downloadStatus);
            return CapsuleProgressBar::Colors{withOpacity(tint, 0.18), tint};
          },
          rowWidget);
      bar->setObjectName(QStringLiteral("downloadProgress"));
      bar->setFixedSize(80, 6);
      // QProgressBar counts in whole numbers. On a bar 80 wide, 1000 steps make 12.5 per pixel, so
      // the movement shows no jumps from rounding.
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(downloadProgressFraction(*variant.download) * 1000));
      bar->setProperty("tint", downloadTint(downloadStatus));
      row->addWidget(bar);
      addControl("inspector.model_chooser.action.cancel", ModalActionRole::danger,
                 call(inputs_.variantCancelDownload));
      break;
    }
    case VariantRowControl::retry:
      addControl("inspector.model_chooser.action.retry", ModalActionRole::secondary,
                 call(inputs_.variantDownload));
      break;
    case VariantRowControl::installingBadge: {
      auto* badge = new RuntimeInstallingStatusBadge(
          localizedString(QStringLiteral("model_library.status.installing_runtime")),
          modelChooserSelectionAccent(), 84, rowWidget);
      badge->setObjectName(QStringLiteral("installingRuntime"));
      row->addWidget(badge);
      break;
    }
    case VariantRowControl::installRuntime:
      // Called without a check: variantRowControl picks this case only when runtimeInstall is set.
      addControl("model_library.action.install_runtime", ModalActionRole::secondary,
                 [action = inputs_.runtimeInstall, entry] { action(entry); });
      break;
    case VariantRowControl::use: {
      const bool current = state.isCurrentVariant;
      std::function<void()> use;
      // With variant selection the host learns which variant was chosen. Without it the click
      // chooses the entry as a whole, and the row's variant is not passed on.
      if (inputs_.allowsVariantSelection) {
        use = call(inputs_.variantSelection);
      } else {
        use = [action = inputs_.primarySelection, entry] {
          if (action) action(entry);
        };
      }
      // The variant in use keeps its button as a disabled mark of the current selection, so it
      // cannot be chosen a second time.
      addControl(current ? "inspector.model_chooser.label.current_selection"
                         : "inspector.model_chooser.action.use",
                 ModalActionRole::secondary, std::move(use), !current);
      break;
    }
    case VariantRowControl::download:
      // A broken cache adds a button to clear it in front of the download button, but only if the
      // host gave an action for it. The download stays on offer either way.
      if (variant.hasBrokenCache && inputs_.variantClearCache) {
        addControl("inspector.model_chooser.action.clear_cache", ModalActionRole::danger,
                   call(inputs_.variantClearCache));
      }
      addControl("inspector.model_chooser.action.download", ModalActionRole::secondary,
                 call(inputs_.variantDownload));
      break;
  }
  return rowWidget;
}

}  // namespace ondara::app
