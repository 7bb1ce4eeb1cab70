#include "app/speech_inspector/generations_tab.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/speech_inspector/generations_timeline.hpp"
#include "app/speech_inspector/inspector_operations.hpp"
#include "app/speech_inspector/queue_progress.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::SpeechGenerationQueueItem;
using core::SpeechGenerationQueueStatus;
using core::SpeechHistoryEntry;

QLabel* generationChip(const QString& text, bool highlighted, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent, false);
  label->setObjectName(QStringLiteral("metaChip"));
  label->setProperty("highlighted", highlighted);
  label->setFont(kitFont(label->font(), 10, QFont::Bold));
  const QColor text_ = highlighted ? currentAccentColor() : tones::mutedText(currentColorScheme());
  const QColor fill =
      highlighted ? withOpacity(currentAccentColor(), 0.14) : tones::restFill(currentColorScheme());
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; "
                                      "padding: 4px 7px; }")
                           .arg(styleSheetColor(text_), styleSheetColor(fill)));
  return label;
}

QPushButton* generationPill(const char* icon, const QString& key, QWidget* parent) {
  auto* button =
      new QPushButton(symbolIcon(QString::fromLatin1(icon)), localizedString(key), parent);
  button->setObjectName(key);
  useKitButtonLook(*button, PillStyle::secondary);
  return button;
}

QString modelName(const core::AppViewModel& vm, const QString& modelID) {
  for (const core::TTSModelOption& model :
       core::viewModelPart<core::AppViewModelBase>(vm).state().models) {
    if (model.id == modelID) return model.displayName;
  }
  return modelID;
}

// A wrapping row of small widgets below the others of `column`.
WrapLayout* wrapRow(QVBoxLayout& column, double spacing, QWidget* parent) {
  auto* area = new QWidget(parent);
  auto* row = new WrapLayout(spacing, area);
  column.addWidget(area);
  return row;
}

// The history remove control: armed by a first press, confirmed by a second, disarmed when the
// pointer leaves it.
class HistoryRemoveButton final : public QPushButton {
 public:
  HistoryRemoveButton(InspectorView& inspector, SpeechHistoryEntry entry, QWidget* parent)
      : QPushButton(parent), inspector_(&inspector), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("historyRemove"));
    useKitButtonLook(*this, PillStyle::secondary);
    const bool removing = inspector.removingSpeechHistoryIDs().contains(entry_.id);
    const bool armed = !removing && inspector.pendingSpeechHistoryRemovalID() == entry_.id;
    setProperty("armed", armed);
    setEnabled(!removing);
    if (armed) {
      setText(localizedString(QStringLiteral("speech.inspector.confirm")));
      setStyleSheet(styleSheet() + QStringLiteral("QPushButton { color: rgb(255,59,48); }"));
    } else {
      setIcon(symbolIcon(QStringLiteral("xmark")));
      setText(localizedString(QStringLiteral("speech.inspector.remove")));
    }
    connect(this, &QPushButton::clicked, this, [this, armed] { press(armed); });
  }

 protected:
  void leaveEvent(QEvent* event) override {
    QPushButton::leaveEvent(event);
    if (inspector_ && inspector_->pendingSpeechHistoryRemovalID() == entry_.id &&
        !inspector_->removingSpeechHistoryIDs().contains(entry_.id)) {
      inspector_->setPendingSpeechHistoryRemovalID(std::nullopt);
    }
  }

 private:
  void press(bool armed) {
    if (!inspector_) return;
    if (!armed) {
      inspector_->setPendingSpeechHistoryRemovalID(entry_.id);
      return;
    }
    QPointer<InspectorView> host = inspector_;
    const SpeechHistoryEntry entry = entry_;
    host->setPendingSpeechHistoryRemovalID(std::nullopt);
    host->setSpeechHistoryRemoving(entry.id, true);
    [](QPointer<InspectorView> view, SpeechHistoryEntry removed) -> QCoro::Task<void> {
      if (!view) co_return;
      auto deletion = core::viewModelPart<core::HistoryWorkspaceModel>(view->viewModel())
                          .deleteSpeechHistoryEntryFromInspector(removed);
      const bool deleted = co_await deletion;
      if (!view) co_return;
      view->setSpeechHistoryRemoving(removed.id, false);
      if (deleted) {
        view->refreshSpeechHistoryFirstPage(view->inputs().speechHistorySourceMode);
      } else {
        view->setPendingSpeechHistoryRemovalID(std::nullopt);
      }
    }(host, entry);
  }

  QPointer<InspectorView> inspector_;
  SpeechHistoryEntry entry_;
};

QWidget* makeCard(const QString& id, QWidget* parent) {
  auto* card = new InspectorCard(parent);
  card->setObjectName(QStringLiteral("timelineRow"));
  card->setProperty("timelineID", id);
  card->content().setSpacing(10);
  return card;
}

}  // namespace

std::optional<double> queueRowProgress(InspectorView& inspector,
                                       const SpeechGenerationQueueItem& item, const QDateTime& at) {
  if (item.speechSegments && item.speechSegments->itemsTotal >= 2) {
    return displayedQueueProgress(
        inspector.queueSegmentProgressSmoothing(),
        core::viewModelPart<core::AppViewModelBase>(inspector.viewModel()).state(), item, at);
  }
  return item.progress ? item.progress
                       : core::viewModelPart<core::AppViewModelBase>(inspector.viewModel())
                             .speechProgressDisplay()
                             .progress();
}

int progressBarValue(double percent) {
  // Not a number counts as done; infinities are clamped.
  const double shown = std::isnan(percent) ? 100.0 : std::clamp(percent, 0.0, 100.0);
  return static_cast<int>(std::lround(shown));
}

namespace {

QWidget* makeQueueRow(InspectorView& inspector, const SpeechGenerationQueueItem& item,
                      QWidget* parent) {
  core::AppViewModel& vm = inspector.viewModel();
  auto* card = static_cast<InspectorCard*>(makeCard(QStringLiteral("queue:") + item.id, parent));
  auto* main = new QHBoxLayout();
  main->setSpacing(10);
  const bool active = isActive(item.status);
  const bool completed = item.status == SpeechGenerationQueueStatus::completed;
  const bool playing =
      completed &&
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).isPlayingSpeechGenerationQueueItem(item);
  const char* glyph = active                                               ? "waveform"
                      : playing                                            ? "pause.fill"
                      : completed                                          ? "play.fill"
                      : item.status == SpeechGenerationQueueStatus::failed ? "exclamationmark"
                                                                           : "xmark";
  auto* play = new QPushButton(symbolIcon(QString::fromLatin1(glyph)), QString(), card);
  play->setObjectName(QStringLiteral("queuePlayback"));
  play->setProperty("glyph", QString::fromLatin1(glyph));
  play->setFixedSize(28, 28);
  play->setEnabled(completed);
  QObject::connect(play, &QPushButton::clicked, card, [&vm, item] {
    if (core::viewModelPart<core::SpeechWorkspaceModel>(vm).isPlayingSpeechGenerationQueueItem(
            item)) {
      core::viewModelPart<core::PlaybackWorkspaceModel>(vm).pausePlayback();
    } else {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).activateSpeechGenerationQueueItem(item,
                                                                                            true);
    }
  });
  main->addWidget(play, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  QLabel* title = plainTextLabel(queueItemTitle(item), card);
  title->setObjectName(QStringLiteral("rowTitle"));
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  texts->addWidget(title);
  WrapLayout* chips = wrapRow(*texts, 6, card);
  if (item.status != SpeechGenerationQueueStatus::completed) {
    chips->addWidget(generationChip(localizedString(queueStatusTextKey(item)), active, card));
  }
  if (!active) {
    const GenerationModeLabel mode = generationModeLabel(
        item.speechSegments,
        core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(item.speechSegments),
        item.displayMode);
    chips->addWidget(generationChip(localizedString(mode.key), mode.highlighted, card));
  }
  if (item.request.speakerDisplayName && !item.request.speakerDisplayName->isEmpty()) {
    chips->addWidget(generationChip(*item.request.speakerDisplayName, false, card));
  }
  chips->addWidget(generationChip(item.request.voiceDisplayName, true, card));
  chips->addWidget(generationChip(modelName(vm, item.request.modelID), false, card));
  if (item.request.language) {
    chips->addWidget(generationChip(
        voiceLanguageLabel(core::LanguageMetadata::displayName(*item.request.language)), false,
        card));
  }
  std::optional<qint64> rate =
      item.speechResult ? item.speechResult->artifact.sampleRate : std::nullopt;
  if (!rate && item.speechSegments && item.speechSegments->mergedArtifact) {
    rate = item.speechSegments->mergedArtifact->sampleRate;
  }
  if (auto rateText = formatSampleRate(rate))
    chips->addWidget(generationChip(*rateText, false, card));
  const std::optional<qint64> failed = failedSegmentCount(item.speechSegments);
  if (item.status == SpeechGenerationQueueStatus::completed && failed) {
    QLabel* warning = plainTextLabel(QStringLiteral("\u26A0 ") + failedSegmentsText(*failed), card);
    setTextColor(*warning, QColor(255, 149, 0));
    texts->addWidget(warning);
  } else if (item.status == SpeechGenerationQueueStatus::failed && item.errorMessage) {
    const bool confirm = item.submissionNeedsConfirmation();
    const std::optional<QString> code =
        confirm ? std::optional<QString>(QStringLiteral("speech_script_submission_recoverable"))
                : item.errorCode;
    QLabel* error =
        plainTextLabel(sidecarErrorText(code, QStringLiteral("message"), item.errorMessage)
                           .value_or(*item.errorMessage),
                       card);
    error->setObjectName(QStringLiteral("rowError"));
    setTextColor(*error, confirm ? QColor(255, 149, 0) : withOpacity(QColor(255, 59, 48), 0.9));
    texts->addWidget(error);
    if (confirm) {
      texts->addWidget(plainTextLabel(
          localizedString(
              QStringLiteral("errors.sidecar.speech_script_submission_recoverable.suggestion")),
          card));
    }
  } else if (active) {
    const std::optional<double> value =
        queueRowProgress(inspector, item, QDateTime::currentDateTimeUtc());
    if (value) {
      auto* bar = new QProgressBar(card);
      bar->setObjectName(QStringLiteral("rowProgress"));
      bar->setRange(0, 100);
      bar->setTextVisible(false);
      bar->setValue(progressBarValue(*value));
      texts->addWidget(bar);
    }
  }
  const QDateTime time = active ? item.createdAt : item.updatedAt;
  QLabel* clock = plainTextLabel(formattedDateTime(time), card, false);
  clock->setObjectName(QStringLiteral("rowTime"));
  setTextColor(*clock, withOpacity(tones::mutedText(currentColorScheme()), 0.7));
  texts->addWidget(clock);
  main->addLayout(texts, 1);
  card->content().addLayout(main);

  // The actions wrap onto a second line where their texts are long.
  WrapLayout* actions = wrapRow(card->content(), 8, card);
  if (completed) {
    QPushButton* reuse =
        generationPill("arrow.uturn.left", QStringLiteral("speech.inspector.reuse"), card);
    QObject::connect(reuse, &QPushButton::clicked, card, [&vm, item] {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).reuseSpeechGenerationQueueItem(item);
    });
    actions->addWidget(reuse);
    QPushButton* exportAudio =
        generationPill("square.and.arrow.up", QStringLiteral("speech.action.export"), card);
    QObject::connect(exportAudio, &QPushButton::clicked, card, [&vm, item] {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).activateSpeechGenerationQueueItem(item,
                                                                                            false);
      core::viewModelPart<core::PlaybackWorkspaceModel>(vm).exportCurrentAudio();
    });
    actions->addWidget(exportAudio);
  }
  if (completed && item.speechSegments) {
    QPushButton* segments =
        generationPill("list.bullet.rectangle", QStringLiteral("speech.inspector.segments"), card);
    QObject::connect(segments, &QPushButton::clicked, card,
                     [host = QPointer<InspectorView>(&inspector), item] {
                       if (host && host->inputs().openEditableSpeechSegments) {
                         host->inputs().openEditableSpeechSegments(item.speechSegments);
                       }
                     });
    actions->addWidget(segments);
  }
  if (core::viewModelPart<core::SpeechWorkspaceModel>(vm).canCancelSpeechScriptQueueItem(item)) {
    QPushButton* cancel = generationPill("stop.fill", QStringLiteral("speech.action.cancel"), card);
    QObject::connect(cancel, &QPushButton::clicked, card, [&vm, id = item.id] {
      startDetached(
          core::viewModelPart<core::SpeechWorkspaceModel>(vm).cancelSpeechScriptQueueItem(id));
    });
    actions->addWidget(cancel);
  }
  if (item.canRetry()) {
    QPushButton* retry =
        generationPill("arrow.clockwise", QStringLiteral("speech.inspector.retry"), card);
    QObject::connect(retry, &QPushButton::clicked, card, [&vm, id = item.id] {
      startDetached(
          core::viewModelPart<core::SpeechWorkspaceModel>(vm).retrySpeechGenerationQueueItem(id));
    });
    actions->addWidget(retry);
  }
  if (!active) {
    const bool deletes =
        item.status == SpeechGenerationQueueStatus::failed && !item.submissionNeedsConfirmation();
    QPushButton* remove = generationPill("xmark",
                                         deletes ? QStringLiteral("speech.inspector.delete")
                                                 : QStringLiteral("speech.inspector.remove"),
                                         card);
    QObject::connect(remove, &QPushButton::clicked, card, [&vm, id = item.id] {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).deleteSpeechGenerationQueueItem(id);
    });
    actions->addWidget(remove);
  }
  return card;
}

QWidget* makeHistoryRow(InspectorView& inspector, const SpeechHistoryEntry& entry,
                        QWidget* parent) {
  core::AppViewModel& vm = inspector.viewModel();
  auto* card = static_cast<InspectorCard*>(makeCard(QStringLiteral("history:") + entry.id, parent));
  card->setProperty("historyID", entry.id);
  auto* main = new QHBoxLayout();
  main->setSpacing(10);
  const bool playing = entry.artifact.path &&
                       core::viewModelPart<core::PlaybackWorkspaceModel>(vm).isPlayingAudioArtifact(
                           *entry.artifact.path);
  const QString glyph = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
  auto* play = new QPushButton(symbolIcon(glyph), QString(), card);
  play->setObjectName(QStringLiteral("historyPlayback"));
  play->setProperty("glyph", glyph);
  play->setFixedSize(28, 28);
  // The entry's own file plays (or pauses) in the shared player.
  play->setEnabled(entry.artifact.path.has_value());
  if (entry.artifact.path) {
    QObject::connect(play, &QPushButton::clicked, card,
                     [&vm, path = *entry.artifact.path, name = speechHistoryEntryTitle(entry)] {
                       core::viewModelPart<core::PlaybackWorkspaceModel>(vm).toggleAudioArtifact(
                           path, name);
                     });
  }
  main->addWidget(play, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(5);
  QLabel* title = plainTextLabel(speechHistoryEntryTitle(entry), card);
  title->setObjectName(QStringLiteral("rowTitle"));
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  texts->addWidget(title);
  WrapLayout* chips = wrapRow(*texts, 6, card);
  const GenerationModeLabel mode = generationModeLabel(
      entry.speechSegments,
      core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(entry.speechSegments),
      std::nullopt);
  chips->addWidget(generationChip(localizedString(mode.key), mode.highlighted, card));
  chips->addWidget(generationChip(entry.voiceDisplayName, true, card));
  chips->addWidget(generationChip(modelName(vm, entry.modelID), false, card));
  if (entry.artifact.durationSeconds) {
    chips->addWidget(
        generationChip(formatOptionalDuration(entry.artifact.durationSeconds), false, card));
  }
  if (auto rate = formatSampleRate(entry.artifact.sampleRate))
    chips->addWidget(generationChip(*rate, false, card));
  if (entry.createdAt) {
    QLabel* time = plainTextLabel(formattedDateTime(entry.createdAt), card, false);
    time->setObjectName(QStringLiteral("rowTime"));
    setTextColor(*time, withOpacity(tones::mutedText(currentColorScheme()), 0.7));
    texts->addWidget(time);
  }
  if (auto failed = failedSegmentCount(entry.speechSegments)) {
    QLabel* warning = plainTextLabel(QStringLiteral("\u26A0 ") + failedSegmentsText(*failed), card);
    setTextColor(*warning, QColor(255, 149, 0));
    texts->addWidget(warning);
  }
  main->addLayout(texts, 1);
  card->content().addLayout(main);
  // The actions wrap onto a second line where their texts are long.
  WrapLayout* actions = wrapRow(card->content(), 8, card);
  QPushButton* reuse =
      generationPill("arrow.uturn.left", QStringLiteral("speech.inspector.reuse"), card);
  QObject::connect(reuse, &QPushButton::clicked, card, [&vm, entry] {
    core::viewModelPart<core::HistoryWorkspaceModel>(vm).selectSpeechHistoryEntry(entry, false);
  });
  actions->addWidget(reuse);
  QPushButton* exportAudio =
      generationPill("square.and.arrow.up", QStringLiteral("speech.action.export"), card);
  QObject::connect(exportAudio, &QPushButton::clicked, card, [&vm, entry] {
    core::viewModelPart<core::PlaybackWorkspaceModel>(vm).exportSpeechHistoryEntry(entry);
  });
  actions->addWidget(exportAudio);
  if (entry.speechSegments) {
    QPushButton* segments =
        generationPill("list.bullet.rectangle", QStringLiteral("speech.inspector.segments"), card);
    QObject::connect(
        segments, &QPushButton::clicked, card,
        [host = QPointer<InspectorView>(&inspector), segmentsResult = entry.speechSegments] {
          if (host && host->inputs().openSpeechSegments) {
            host->inputs().openSpeechSegments(segmentsResult);
          }
        });
    actions->addWidget(segments);
  }
  if (core::viewModelPart<core::HistoryWorkspaceModel>(vm).canRetrySpeechScriptHistoryEntry(
          entry)) {
    QPushButton* retry =
        generationPill("arrow.clockwise", QStringLiteral("speech.inspector.retry"), card);
    QObject::connect(retry, &QPushButton::clicked, card, [&vm, entry] {
      startDetached(
          core::viewModelPart<core::HistoryWorkspaceModel>(vm).retrySpeechScriptHistoryEntry(
              entry));
    });
    actions->addWidget(retry);
  }
  actions->addWidget(new HistoryRemoveButton(inspector, entry, card));
  return card;
}

}  // namespace

SpeechGenerationsTab::SpeechGenerationsTab(InspectorView& inspector, QScrollArea* scroll,
                                           QWidget* parent)
    : QWidget(parent), inspector_(inspector), scroll_(scroll) {
  setObjectName(QStringLiteral("speechGenerationsTab"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  if (scroll_) {
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { checkAppearingRows(); });
  }
  // A running segmented item's bar creeps on between real steps.
  progressTimer_.setInterval(250);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { updateProgressBars(); });
}

QList<QWidget*> SpeechGenerationsTab::rows() const {
  QList<QWidget*> ordered;
  for (int i = 0; i < column_->count(); ++i) {
    QWidget* widget = column_->itemAt(i)->widget();
    if (widget && widget->objectName() == QLatin1String("timelineRow")) ordered.append(widget);
  }
  return ordered;
}

QString SpeechGenerationsTab::signature() const {
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  QStringList parts{
      QString::number(state.isLoadingSpeechHistoryPage),
      inspector_.pendingSpeechHistoryRemovalID().value_or(QStringLiteral("~")),
      QStringList(inspector_.removingSpeechHistoryIDs().values()).join(QLatin1Char(','))};
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    parts << item.id << core::rawWord(item.status) << QString::number(item.progress.has_value())
          << item.updatedAt.toString(Qt::ISODateWithMs)
          << QString::number(item.speechSegments ? item.speechSegments->itemsTotal : -1)
          << QString::number(core::viewModelPart<core::SpeechWorkspaceModel>(inspector_.viewModel())
                                 .isPlayingSpeechGenerationQueueItem(item));
  }
  for (const SpeechHistoryEntry& entry : state.recentSpeechHistory) {
    parts << entry.id
          << QString::number(
                 entry.artifact.path &&
                 core::viewModelPart<core::PlaybackWorkspaceModel>(inspector_.viewModel())
                     .isPlayingAudioArtifact(*entry.artifact.path));
  }
  parts << QString::number(inspector_.isLoadingMoreSpeechHistory());
  parts << QString::number(core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel())
                               .speechProgressDisplay()
                               .progress()
                               .has_value());
  return parts.join(QChar(0x1F));
}

void SpeechGenerationsTab::refresh() {
  const QString now = signature();
  if (now == shownSignature_) {
    // Only progress moved: the bars follow in place, nothing is rebuilt.
    updateProgressBars();
    return;
  }
  rebuild();
}

void SpeechGenerationsTab::updateProgressBars() {
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    QWidget* row = rows_.value(QStringLiteral("queue:") + item.id);
    if (!row) continue;
    auto* bar = row->findChild<QProgressBar*>(QStringLiteral("rowProgress"));
    if (!bar) continue;
    const std::optional<double> value = queueRowProgress(inspector_, item, now);
    if (value) bar->setValue(progressBarValue(*value));
  }
}

void SpeechGenerationsTab::rebuild() {
  shownSignature_ = signature();
  clearLayout(*column_);
  rows_.clear();
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  const QList<SpeechGenerationQueueItem> queue =
      visibleSpeechGenerationQueueItems(state.speechGenerationQueue, state.recentSpeechHistory,
                                        inspector_.inputs().speechHistorySourceMode);
  const QList<SpeechHistoryEntry> history =
      visibleSpeechHistoryEntries(queue, state.recentSpeechHistory);
  core::AppViewModel* vm = &inspector_.viewModel();
  if (showsClearFailedHeader(queue)) {
    auto* header = new QHBoxLayout();
    header->addStretch(1);
    QPushButton* clear =
        generationPill("trash", QStringLiteral("speech.inspector.clear_failed"), this);
    connect(clear, &QPushButton::clicked, this,
            [vm] { clearFailedSpeechGenerationQueueItems(*vm); });
    header->addWidget(clear);
    column_->addLayout(header);
  }
  const QList<SpeechGenerationTimelineEntry> entries =
      speechGenerationTimelineEntries(queue, history);
  bool segmentedRunning = false;
  for (const SpeechGenerationTimelineEntry& entry : entries) {
    QWidget* row = nullptr;
    if (const auto* item = entry.queueItem()) {
      row = makeQueueRow(inspector_, *item, this);
      segmentedRunning |=
          isActive(item->status) && item->speechSegments && item->speechSegments->itemsTotal >= 2;
    } else {
      row = makeHistoryRow(inspector_, *entry.historyEntry(), this);
    }
    rows_.insert(entry.id(), row);
    column_->addWidget(row);
    // Shown at once: a rebuild before the layout's deferred show would leave the row hidden.
    row->show();
  }
  // Below shown rows only a next page is announced; a first page reloading under them is not.
  if (state.isLoadingSpeechHistoryPage &&
      (entries.isEmpty() || inspector_.isLoadingMoreSpeechHistory())) {
    QLabel* loading =
        plainTextLabel(localizedString(QStringLiteral("speech.inspector.loading_history")), this);
    loading->setObjectName(QStringLiteral("loadingHistory"));
    loading->setAlignment(Qt::AlignCenter);
    column_->addWidget(loading);
  } else if (entries.isEmpty()) {
    QLabel* empty = plainTextLabel(
        localizedString(QStringLiteral("speech.inspector.no_generations")) + QLatin1Char('\n') +
            localizedString(QStringLiteral("speech.inspector.generate_to_see")),
        this);
    empty->setObjectName(QStringLiteral("emptyGenerations"));
    empty->setAlignment(Qt::AlignCenter);
    column_->addWidget(empty);
  }
  if (segmentedRunning && !progressTimer_.isActive()) progressTimer_.start();
  if (!segmentedRunning) progressTimer_.stop();
  QMetaObject::invokeMethod(
      this, [this] { checkAppearingRows(); }, Qt::QueuedConnection);
}

void SpeechGenerationsTab::checkAppearingRows() {
  if (!isVisible() || !scroll_) return;
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  if (state.recentSpeechHistory.isEmpty()) return;
  const QString lastID = state.recentSpeechHistory.last().id;
  QWidget* row = rows_.value(QStringLiteral("history:") + lastID);
  if (!row) return;
  const QRect inViewport(row->mapTo(scroll_->viewport(), QPoint(0, 0)), row->size());
  if (inViewport.intersects(scroll_->viewport()->rect()))
    inspector_.loadMoreSpeechHistoryIfNeeded(lastID);
}

}  // namespace ondara::app
