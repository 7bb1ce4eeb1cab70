/*
 * Shows the stored record of one artifact in a modal card: a header taken from the lookup, a body
 * for the current state and a row of actions. Showing the dialog, or giving a visible one a new
 * identity, starts an asynchronous fetch; its outcome goes into detail_ or errorMessage_, and
 * rebuild() makes the body and the actions anew from those fields. loadGeneration_ ties an answer
 * to the load that asked for it, so one overtaken by a hide or a new identity is dropped. Player
 * signals take a shorter path and retitle the play button without a rebuild.
 */
#include "app/audit/artifact_detail_overlay.hpp"

#include <qcoro/qcorotask.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/audit/audit_look.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// `name` is "path" or "recorded_path": it picks the label and names the value.
QWidget* pathBlock(const QString& name, const QString& path, QWidget* parent) {
  auto* block = overlay::panel(parent);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(8);
  auto* label = overlay::secondaryLabel(
      localizedString(QStringLiteral("audit_overlay.artifact.label.") + name), 12, block);
  label->setFont(kitFont(label->font(), 12, QFont::DemiBold));
  useSecondaryInk(*label);
  layout->addWidget(label);
  // 12 medium monospaced at ink 0.90.
  auto* value = overlay::monospacedLabel(path, 12, block);
  value->setFont(kitFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12, QFont::Medium));
  setTextColor(*value, currentInk(0.90));
  // The name ends up as, for example, "audit_overlay.artifact.recorded_path", which tells a path
  // known from the lookup alone from the path of a loaded record.
  value->setObjectName(QStringLiteral("audit_overlay.artifact.") + name);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(value);
  return block;
}

}  // namespace

// Builds the lasting parts, which are the card and the header labels, and leaves their texts to
// rebuild(). Nothing is fetched here; that waits for showEvent.
ArtifactDetailOverlay::ArtifactDetailOverlay(core::AppViewModel& viewModel,
                                             ArtifactLookupContext lookup,
                                             std::function<void()> close, QWidget* parent)
    : QDialog(parent),
      viewModel_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      history_(core::viewModelPart<core::HistoryWorkspaceModel>(viewModel)),
      lookup_(std::move(lookup)),
      close_(std::move(close)) {
  setObjectName(QStringLiteral("ArtifactDetailOverlay"));
  useSheetFrame(*this);
  resize(760, 620);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(760, 620, this);
  outer->addWidget(card);
  // The cast is unchecked, so it relies on AppModalCard installing a QVBoxLayout. Header, body and
  // actions are placed straight into the card's own layout.
  column_ = static_cast<QVBoxLayout*>(card->layout());
  column_->setAlignment(Qt::Alignment());
  column_->setContentsMargins(24, 24, 24, 24);
  column_->setSpacing(18);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(6);
  title_ = overlay::headerTitle(QString(), card);
  // At most two lines, the tail cut.
  auto* subtitle = new ElidingLabel(card);
  subtitle->setFont(kitFont(subtitle->font(), 13, QFont::Medium));
  useSecondaryInk(*subtitle);
  subtitle->setMaximumLineCount(2);
  subtitle_ = subtitle;
  artifactID_ = overlay::monospacedLabel(QString(), 12, card);
  useSecondaryInk(*artifactID_);
  artifactID_->setObjectName(QStringLiteral("audit_overlay.artifact.id"));
  artifactID_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  titles->addWidget(artifactID_);
  header->addLayout(titles, 1);
  header->addWidget(new AppModalDismissControl(
                        [this] {
                          // The overlay does not close itself: it asks its owner through close_,
                          // and with an empty callback the click does nothing.
                          if (close_) close_();
                        },
                        card),
                    0, Qt::AlignTop);
  column_->addLayout(header);
  // Runs once the header is in place, because rebuild() writes to the title, subtitle and ID
  // labels and takes the card from the title's parent.
  rebuild();
  // Header and body take the new scheme's inks when the appearance changes while it is open.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { rebuild(); });
  // The play button follows the shared player, also when it stops by itself. It is retitled in
  // place: the signal also comes with each chunk of a streamed preview, and a new button would
  // lose a press and the values' selections.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] { showPlayState(); });
}

// Replaces what the overlay shows. A changed title, subtitle or fallback path under the same
// identity only redraws; a new identity also drops the running load and starts another.
void ArtifactDetailOverlay::setLookup(ArtifactLookupContext lookup) {
  // Compared before the move below, which overwrites the old lookup and empties the new one.
  const bool newIdentity = lookup.id() != lookup_.id();
  lookup_ = std::move(lookup);
  if (newIdentity) {
    ++loadGeneration_;
    // startLoad() returns early while isLoading_ is set, so the flag has to be cleared for the new
    // identity's load to start.
    isLoading_ = false;
    loadedIdentity_.reset();
    // A hidden overlay waits: loadedIdentity_ is empty now and differs from any identity, so the
    // next showEvent starts the load.
    if (isVisible()) startLoad();
  }
  rebuild();
}

// The loaded record's path wins over the lookup's fallback, and an empty string counts as no path.
// The fallback lets the file be revealed while the record is loading or when none was found.
std::optional<QString> ArtifactDetailOverlay::revealablePath() const {
  if (detail_ && !detail_->path.isEmpty()) return detail_->path;
  if (lookup_.fallbackPath && !lookup_.fallbackPath->isEmpty()) return lookup_.fallbackPath;
  return std::nullopt;
}

// True for a loaded record whose file exists and whose media type contains "audio", such as
// "audio/wav". A true result also means that detail_ is set, which the callers rely on when they
// dereference it.
bool ArtifactDetailOverlay::offersPlayback() const {
  return detail_ && detail_->exists && detail_->mediaType &&
         localeContains(*detail_->mediaType, QStringLiteral("audio"));
}

void ArtifactDetailOverlay::showPlayState() {
  // play_ is null whenever the last rebuild made no play button, and player signals can still
  // arrive then.
  if (!play_ || !offersPlayback()) return;
  play_->setTitleKey(viewModel_.isPlayingAudioArtifact(detail_->path)
                         ? QStringLiteral("voice_swap.action.pause_audio")
                         : QStringLiteral("voice_swap.action.play_audio"));
}

// Names the state for the body's object name. The order matters, since a running load hides an
// earlier result; rebuild() tests the same fields in the same order, so change both together.
QString ArtifactDetailOverlay::bodyState() const {
  if (isLoading_) return QStringLiteral("loading");
  if (errorMessage_) return QStringLiteral("failed");
  if (!detail_) return QStringLiteral("unavailable");
  return QStringLiteral("loaded");
}

void ArtifactDetailOverlay::togglePlayback() {
  if (!offersPlayback()) return;
  viewModel_.toggleAudioArtifact(detail_->path, detail_->displayName, true);
  // Sets the new title at once instead of relying on the player's signal.
  showPlayState();
}

void ArtifactDetailOverlay::revealInFileManager() {
  const auto path = revealablePath();
  // Existence is checked at the click, not when the button is built, as the file can vanish in
  // between. Without a file or a desktop shell the click has no effect.
  if (!path || !QFileInfo::exists(*path)) return;
  if (auto* shell = viewModel_.desktopShell()) shell->revealFile(*path);
}

void ArtifactDetailOverlay::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // An identity that was already loaded is not fetched again when the overlay reappears. That
  // includes a failed load, because startLoad() records the identity before the outcome is known.
  if (loadedIdentity_ != lookup_.id()) startLoad();
}

// Gives up a load that is still running. The fetch itself goes on, but the raised generation makes
// its answer stale, and the cleared identity makes the next show ask again. A finished load is
// kept.
void ArtifactDetailOverlay::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (isLoading_) {
    ++loadGeneration_;
    isLoading_ = false;
    loadedIdentity_.reset();
  }
}

// Starts one fetch for the current lookup; a call during a running load is ignored.
void ArtifactDetailOverlay::startLoad() {
  if (isLoading_) return;
  loadedIdentity_ = lookup_.id();
  // The state is set and drawn before the task starts, because a QCoro task runs at once up to its
  // first suspension. A fetch that finished without suspending would otherwise have its result
  // overwritten by the loading state.
  isLoading_ = true;
  errorMessage_.reset();
  rebuild();
  // For example, a load starts as generation 4, hiding raises the counter to 5 and the next show
  // loads as 6. If the first answer arrives now, 4 differs from 6 and it is dropped.
  const int generation = ++loadGeneration_;
  QPointer<ArtifactDetailOverlay> self(this);
  // The lambda captures nothing on purpose: its closure dies at the end of this statement, while
  // parameters are copied into the coroutine frame and survive the suspension.
  [](QPointer<ArtifactDetailOverlay> self, core::HistoryWorkspaceModel* viewModel,
     QString artifactID, int generation) -> QCoro::Task<void> {
    std::optional<core::PersistedArtifactDetail> loaded;
    std::optional<QString> failure;
    try {
      loaded = co_await viewModel->fetchArtifactDetail(artifactID);
    } catch (const std::exception& error) {
      failure = userFacingMessage(error);
    }
    // The overlay may have been deleted during the await, so the QPointer is tested before the
    // generation is read through it.
    if (!self || self->loadGeneration_ != generation) co_return;
    if (loaded) self->detail_ = std::move(loaded);
    // Assigned on success too, where it is empty. If a first load brings neither a record nor an
    // error, the body shows the unavailable state.
    self->errorMessage_ = std::move(failure);
    self->isLoading_ = false;
    self->rebuild();
  }(self, &history_, lookup_.artifactID, generation);
}

// Brings the whole overlay in line with the current fields. The header labels are updated in
// place; body and actions are replaced, so pointers into them do not outlive a call.
void ArtifactDetailOverlay::rebuild() {
  title_->setText(localizedString(lookup_.title));
  setTextColor(*title_, tones::ink(currentColorScheme(), 0.86, 0.96));
  const bool hasSubtitle = lookup_.subtitle && !lookup_.subtitle->isEmpty();
  subtitle_->setText(hasSubtitle ? *lookup_.subtitle : QString());
  // A hidden label takes neither height nor spacing in the column, so an absent subtitle leaves no
  // gap.
  subtitle_->setVisible(hasSubtitle);
  artifactID_->setText(lookup_.artifactID);

  overlay::retire(body_);
  overlay::retire(actions_);
  // The button belonged to the retired actions row. Clearing the pointer keeps showPlayState()
  // away from it until a new one is made below.
  play_ = nullptr;
  auto* card = title_->parentWidget();
  body_ = new QWidget(card);
  body_->setObjectName(QStringLiteral("audit_overlay.artifact.body.") + bodyState());
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(16);
  const auto fallback = lookup_.fallbackPath && !lookup_.fallbackPath->isEmpty()
                            ? lookup_.fallbackPath
                            : std::nullopt;
  // Shared by the three states without a record to show. It adds the lookup's path when there is
  // one, so the user still sees where the file was recorded.
  auto statePanel = [&](const QString& symbol, const QString& titleKey, const QString& message) {
    auto* panel = overlay::panel(body_);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    layout->addWidget(
        overlay::symbolLabel(symbol, 20, auditSecondaryInk, panel, QFont::DemiBold));
    // Adaptive ink rather than plain white: white is unreadable on the light panel.
    layout->addWidget(overlay::stateTitle(localizedString(titleKey), panel));
    auto* text = overlay::secondaryLabel(message, 13, panel);
    useSecondaryInk(*text);
    text->setObjectName(QStringLiteral("audit_overlay.artifact.message"));
    layout->addWidget(text);
    if (fallback) layout->addWidget(pathBlock(QStringLiteral("recorded_path"), *fallback, panel));
    bodyLayout->addWidget(panel);
  };
  if (isLoading_) {
    statePanel(QStringLiteral("waveform"), QStringLiteral("audit_overlay.artifact.loading.title"),
               localizedString(QStringLiteral("audit_overlay.artifact.loading.message")));
  } else if (errorMessage_) {
    statePanel(QStringLiteral("exclamationmark.triangle"),
               QStringLiteral("audit_overlay.artifact.lookup_failed.title"), *errorMessage_);
  } else if (!detail_) {
    statePanel(QStringLiteral("questionmark.circle"),
               QStringLiteral("audit_overlay.artifact.unavailable.title"),
               localizedString(QStringLiteral("audit_overlay.artifact.unavailable.message")));
  } else {
    const auto& record = *detail_;
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    auto* fileState = overlay::auditChip(
        localizedString(record.exists ? QStringLiteral("audit_overlay.status.file_present")
                                      : QStringLiteral("audit_overlay.status.file_missing")),
        record.exists, body_);
    fileState->setObjectName(QStringLiteral("audit_overlay.artifact.file_state"));
    chips->addWidget(fileState);
    auto addChip = [&](const QString& name, const QString& text) {
      auto* chip = overlay::auditChip(text, false, body_);
      chip->setObjectName(QStringLiteral("audit_overlay.artifact.") + name);
      chips->addWidget(chip);
    };
    if (record.mediaType && !record.mediaType->isEmpty())
      addChip(QStringLiteral("media_type"), *record.mediaType);
    if (record.durationSeconds)
      addChip(QStringLiteral("duration"), formatOptionalDuration(record.durationSeconds));
    // A size of 0 gets a fixed text and 1 or more is formatted; an unknown size gets no chip.
    if (record.sizeBytes)
      addChip(QStringLiteral("size"), *record.sizeBytes < 1
                                          ? localizedString(QStringLiteral("status.info.text_0_kb"))
                                          : formattedByteCount(*record.sizeBytes));
    chips->addStretch(1);
    bodyLayout->addLayout(chips);

    auto* grid = overlay::panel(body_);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(18, 18, 18, 18);
    gridLayout->setHorizontalSpacing(18);
    gridLayout->setVerticalSpacing(10);
    const QString objectKey = QStringLiteral("audit_overlay.artifact.object.") + record.object;
    const QString objectText = localizedString(objectKey);
    // Each value is named after its label's last word, e.g. "audit_overlay.artifact.created".
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("display_name"), record.displayName},
        {QStringLiteral("created"), formattedDateTime(record.createdAt)},
        {QStringLiteral("originating_job"), record.originatingJobID.value_or(localizedString(
                                                QStringLiteral("audit_overlay.status.none")))},
        {QStringLiteral("object"), objectText == objectKey ? record.object : objectText},
    };
    int row = 0;
    for (const auto& [name, value] : rows) {
      auto* gridLabel = overlay::secondaryLabel(
          localizedString(QStringLiteral("audit_overlay.artifact.label.") + name), 12, grid);
      gridLabel->setFont(kitFont(gridLabel->font(), 12, QFont::DemiBold));
      useSecondaryInk(*gridLabel);
      gridLayout->addWidget(
          gridLabel,
          row, 0);
      auto* valueLabel = overlay::valueLabel(value, 13, grid);
      valueLabel->setObjectName(QStringLiteral("audit_overlay.artifact.") + name);
      valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
      gridLayout->addWidget(valueLabel, row, 1);
      ++row;
    }
    gridLayout->setColumnStretch(1, 1);
    bodyLayout->addWidget(grid);
    bodyLayout->addWidget(pathBlock(QStringLiteral("path"), record.path, body_));
  }
  bodyLayout->addStretch(1);
  // Index 1 is right below the header, which sits at 0. The actions are appended afterwards, so
  // header, body and actions keep their order through repeated rebuilds, and the stretch gives the
  // body the spare height.
  column_->insertWidget(1, body_, 1);

  actions_ = new QWidget(card);
  auto* row = new QHBoxLayout(actions_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Revealing needs just a path, while playing also needs a loaded audio record. With no path at
  // all the row holds the close button alone.
  if (revealablePath()) {
    if (offersPlayback()) {
      const bool playing = viewModel_.isPlayingAudioArtifact(detail_->path);
      play_ = new AppModalActionButton(
          playing ? QStringLiteral("voice_swap.action.pause_audio")
                  : QStringLiteral("voice_swap.action.play_audio"),
          ModalActionRole::primary, [this] { togglePlayback(); }, actions_);
      play_->setObjectName(QStringLiteral("audit_overlay.artifact.play"));
      row->addWidget(play_);
    }
    auto* reveal = new AppModalActionButton(
        QStringLiteral("audit_overlay.artifact.action.reveal_in_finder"),
        ModalActionRole::secondary, [this] { revealInFileManager(); }, actions_);
    reveal->setObjectName(QStringLiteral("audit_overlay.artifact.reveal"));
    row->addWidget(reveal);
  }
  row->addStretch(1);
  auto* closeButton = new AppModalActionButton(
      QStringLiteral("alert.action.close"), ModalActionRole::secondary,
      [this] {
        if (close_) close_();
      },
      actions_);
  closeButton->setObjectName(QStringLiteral("audit_overlay.artifact.close"));
  row->addWidget(closeButton);
  column_->addWidget(actions_);
}

}  // namespace ondara::app
