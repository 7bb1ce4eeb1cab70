/*
 * Carries an install from the card's button to the stored choices. The controller holds the state
 * (the draft, whether the sheet is open, whether a script runs) and announces changes with
 * changed(); the panel answers in sync() by redrawing its button and creating or dropping the
 * dialog. install() copies the draft into a request, runs it on a one-thread pool and awaits the
 * result in a coroutine, which ends in finish(). A run still pending at quit or destruction is
 * detached instead, and its result goes unreported.
 */
#include "app/agent_api_status_view/hermes_panel.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "app/agent/hermes_provider_install_sheet.hpp"
#include "app/agent_api_status_view/agent_connection_rules.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/distribution.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::app {

namespace {

// Blank text counts as no value: "  en " gives "en", while "   " gives nullopt. Both the stored
// choices and the draft's fields pass through here, so the two agree on what is unset.
std::optional<QString> trimmedOrNone(const QString& text) {
  const QString value = text.trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

// What the worker hands back: the output, or what it threw.
struct RunOutcome {
  QString output;
  // Null after a normal return; otherwise it holds whatever the runner threw, with its type kept.
  std::exception_ptr error;
};

}  // namespace

// A run whose result is still to be taken up, by the task that awaits it or by the quit.
struct HermesProviderInstallController::PendingRun {
  // The choices as they were sent. finish() stores these and not draft_, which a later openSheet()
  // may have replaced.
  HermesInstallRequest request;
  QFuture<RunOutcome> future;
  // Set by whichever takes the result up first, so that a run ends in one place only: either the
  // coroutine reports it or the quit drops it.
  bool settled = false;
};

HermesScriptRunner systemHermesScriptRunner() {
  return [](const HermesInstallRequest& r) {
    core::hermes_provider::RunOptions options;
    // A bare pointer is enough here: the request shares ownership of the detachment and lives
    // until the call returns.
    options.detachment = r.detachment.get();
    return core::hermes_provider::runHermesProviderInstaller(
        r.scriptPath, r.baseURL, r.ttsModelID, r.ttsVariantRef, r.language, r.sttModelID,
        r.sttVariantRef, r.sttLanguage, r.voiceValue, options);
  };
}

HermesProviderInstallController::HermesProviderInstallController(core::AppViewModel& viewModel,
                                                                 HermesInstallInputs inputs,
                                                                 QObject* parent)
    : QObject(parent),
      viewModel_(viewModel),
      speech_(core::viewModelPart<core::SpeechWorkspaceModel>(viewModel)),
      transcription_(core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel)),
      models_(core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      inputs_(std::move(inputs)) {
  // From here on inputs_.runner is callable, so install() copies it to the worker without a test.
  if (!inputs_.runner) inputs_.runner = systemHermesScriptRunner();
  pool_.setThreadPriority(QThread::LowPriority);
  // With a single thread a second script could only queue behind the first, never run beside it.
  pool_.setMaxThreadCount(1);
  // Quitting neither waits for a running script nor ends it: it runs on to its end by itself.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // With this as the context object the connection ends with the controller, so a quit after its
    // destruction calls nothing.
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { finishBeforeQuit(); });
  }
}

HermesProviderInstallController::~HermesProviderInstallController() {
  // A script still running is left to its end; its run returns at once, so the worker does not
  // outlive the pool it runs in.
  detachment_->detach();
  // Must come after detach(): the other way round, this would block until the script itself ends.
  // With no run under way detachment_ still points to an object, as its initializer makes one, and
  // the wait returns at once.
  pool_.waitForDone();
}

// Moving pending_ out leaves it null, and the settled mark makes the coroutine return without
// calling finish() should it still be resumed. With nothing pending, the remaining steps do no
// harm and the quit goes on.
void HermesProviderInstallController::finishBeforeQuit() {
  const std::shared_ptr<PendingRun> run = std::move(pending_);
  // The outcome is never known here, so nothing is remembered and no notice shows.
  if (run) run->settled = true;
  detachment_->detach();
  installing_ = false;
}

core::UserDefaults& HermesProviderInstallController::defaults() const {
  return inputs_.defaults ? *inputs_.defaults : core::UserDefaults::standard();
}

// Built anew from the current state on each call, as is the transcription list. The check in
// install() therefore sees the models of that moment, not those the sheet was opened with.
QList<core::TTSModelOption> HermesProviderInstallController::speechModelOptions() const {
  return hermesSpeechModelOptions(speech_.state().models, speech_.state().selectedModelID);
}

QList<core::ModelLibraryEntry> HermesProviderInstallController::transcriptionModelOptions() const {
  // The entries come from the model library, but the selected transcription model is read from the
  // speech model's state.
  return hermesTranscriptionModelOptions(models_.transcriptionModelLibraryEntries(),
                                         speech_.state().selectedTranscriptionModelID);
}

// Only gathers the inputs; defaultHermesProviderInstallDraft() makes the choice among them. The
// two callbacks let it ask for the voices of a given model and for a stored value by key, without
// knowing the view models or the settings store.
core::HermesProviderInstallDraft HermesProviderInstallController::defaultDraft() const {
  const core::SidecarDisplayState& state = speech_.state();
  HermesDraftInputs in;
  in.speechOptions = speechModelOptions();
  in.transcriptionOptions = transcriptionModelOptions();
  in.selectedModelID = state.selectedModelID;
  in.selectedModelVariantRef = state.selectedModelVariantRef;
  in.selectedTranscriptionModelID = state.selectedTranscriptionModelID;
  in.selectedTranscriptionModelVariantRef = state.selectedTranscriptionModelVariantRef;
  in.resolvedSpeechLanguage = speech_.resolvedSpeechLanguageSelection(
      speech_.selectedModel(), core::SpeechLanguageScope::currentMode);
  in.transcriptionLanguage = transcription_.normalizedTranscriptionLanguage();
  in.selectedVoiceAssetID = state.selectedVoiceAssetID;
  in.selectedVoiceID = state.selectedVoiceID;
  core::SpeechWorkspaceModel* model = &speech_;
  // Captures the speech model by pointer and asks for its voice context on each call, so the
  // voices belong to the option passed in, which need not be the selected model.
  in.voicesFor = [model](const core::TTSModelOption& option) {
    return core::speechBrowseAllVoiceAssets(model->speechVoiceContext(), option);
  };
  core::UserDefaults* store = &defaults();
  in.remembered = [store](const QString& key) -> std::optional<QString> {
    const QVariant value = store->value(key);
    // A key that was never stored, a null value and a blank string all come out as nullopt, so the
    // draft rules have one case of "nothing remembered" to handle.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return trimmedOrNone(value.toString());
  };
  return defaultHermesProviderInstallDraft(in);
}

void HermesProviderInstallController::openSheet() {
  if (installing_) return;
  // The draft has to be ready before changed() goes out, because the panel builds the sheet from
  // draft() inside that signal.
  draft_ = defaultDraft();
  showingSheet_ = true;
  Q_EMIT changed();
}

void HermesProviderInstallController::closeSheet() {
  // A close can arrive by several ways: Cancel, the dialog's rejection or install(). Only the
  // first one emits changed(); the others find the flag already down.
  if (!showingSheet_) return;
  showingSheet_ = false;
  Q_EMIT changed();
}

std::optional<QString> HermesProviderInstallController::scriptPath() const {
  // A supplied locator has the last word: when it returns nullopt, the packaged path is not tried
  // and install() reports the script as not found.
  if (inputs_.locateScript) return inputs_.locateScript();
  return core::hermes_provider::installScript(core::installPrefix() +
                                              QStringLiteral("/share/ondara"));
}

void HermesProviderInstallController::install() {
  const auto notice = [this](const QString& key, OndaraAppNotice::Style style, double seconds) {
    if (inputs_.showNotice) inputs_.showNotice(localizedString(key), style, seconds);
  };
  // Both list checks come before closeSheet(), so with no model to offer the notice appears while
  // the sheet stays open and the draft is kept.
  if (speechModelOptions().isEmpty()) {
    notice(QStringLiteral("agent_api.plugin.configure.engine_empty"), OndaraAppNotice::Style::error,
           2.8);
    return;
  }
  if (transcriptionModelOptions().isEmpty()) {
    notice(QStringLiteral("agent_api.plugin.configure.stt_engine_empty"),
           OndaraAppNotice::Style::error, 2.8);
    return;
  }
  closeSheet();
  HermesInstallRequest request;
  // Closing the sheet leaves draft_ intact, since the controller owns it. Each field is trimmed,
  // and a blank one travels as nullopt rather than as an empty string.
  request.ttsModelID = trimmedOrNone(draft_.ttsModelID);
  request.ttsVariantRef = trimmedOrNone(draft_.ttsVariantRef);
  request.language = trimmedOrNone(draft_.language);
  request.voiceValue = trimmedOrNone(draft_.voiceValue);
  request.sttModelID = trimmedOrNone(draft_.sttModelID);
  request.sttVariantRef = trimmedOrNone(draft_.sttVariantRef);
  request.sttLanguage = trimmedOrNone(draft_.sttLanguage);
  // A call made during a run goes no further than closing the sheet. The flag stays up until the
  // queued step in finish(), or until the quit.
  if (installing_) return;
  const std::optional<QString> script = scriptPath();
  if (!script) {
    notice(QStringLiteral("agent_api.plugin.error.not_found"), OndaraAppNotice::Style::error, 2.8);
    return;
  }
  request.scriptPath = *script;
  // Each run gets a fresh detachment, so one already detached cannot affect a later run. The
  // controller and the request share it, which is how detach() on this side reaches the worker.
  detachment_ = std::make_shared<core::hermes_provider::InstallDetachment>();
  request.detachment = detachment_;
  // The installer takes the address as it is, trailing slash and all.
  request.baseURL = speech_.state().baseURL.toString(QUrl::FullyEncoded);
  installing_ = true;
  Q_EMIT changed();
  notice(QStringLiteral("agent_api.plugin.notice.starting"), OndaraAppNotice::Style::info, 1.6);

  auto run = std::make_shared<PendingRun>();
  run->request = std::move(request);
  // The runner and the request are captured by value. The worker thus touches no member of the
  // controller, which may be destroyed while the worker is still returning.
  run->future = QtConcurrent::run(&pool_, [runner = inputs_.runner, request = run->request] {
    RunOutcome outcome;
    try {
      outcome.output = runner(request);
    } catch (...) {
      // Everything is caught here because QtConcurrent passes on only QException types as they
      // are; others would arrive as QUnhandledException, and failureMessage() could no longer tell
      // them apart.
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  // Set before the coroutine starts. A QCoro task runs at once, and a future that has already
  // finished does not suspend it, so pending_ may be compared and reset before install() returns.
  pending_ = run;

  // The lambda captures nothing and takes its data as parameters, since those are copied into the
  // coroutine frame. Captures would belong to the temporary lambda and be gone after the first
  // suspension. The QPointer turns null if the controller is destroyed during the wait.
  [](QPointer<HermesProviderInstallController> self,
     std::shared_ptr<PendingRun> run) -> QCoro::Task<void> {
    QFuture<RunOutcome> running = run->future;
    const RunOutcome outcome = co_await running;
    // A quit that came first has taken the result up already.
    if (!self || run->settled) co_return;
    run->settled = true;
    if (self->pending_ == run) self->pending_.reset();
    if (outcome.error)
      self->finish(run->request, false, failureMessage(outcome.error));
    else
      self->finish(run->request, true, successMessage(outcome.output));
  }(QPointer<HermesProviderInstallController>(this), std::move(run));
}

void HermesProviderInstallController::remember(const HermesInstallRequest& request) {
  // The order must match hermesProviderRememberedKeys(), as the loop pairs the two by index: a key
  // inserted there without its value here would shift every later pair, and an eighth would read
  // past the array.
  const std::optional<QString> values[] = {
      request.ttsModelID,    request.ttsVariantRef, request.language,  request.sttModelID,
      request.sttVariantRef, request.sttLanguage,   request.voiceValue};
  const QStringList& keys = hermesProviderRememberedKeys();
  for (qsizetype i = 0; i < keys.size(); ++i) {
    // An unset choice removes its key. If the last run stored a voice and this one has none, the
    // old voice does not come back in the next draft.
    if (values[i])
      defaults().setValue(keys[i], *values[i]);
    else
      defaults().remove(keys[i]);
  }
}

void HermesProviderInstallController::finish(const HermesInstallRequest& request, bool succeeded,
                                             const QString& message) {
  // After a failure the store is left as it was, so the next draft still starts from the last
  // choices that worked.
  if (succeeded) remember(request);
  if (inputs_.showNotice)
    inputs_.showNotice(message,
                       succeeded ? OndaraAppNotice::Style::success : OndaraAppNotice::Style::error,
                       succeeded ? 2.8 : 3.6);
  // The flag clears after the notice, on a later turn of the main loop.
  QMetaObject::invokeMethod(
      this,
      [this, succeeded] {
        // The flag drops before changed(), so the panel's sync() already sees the idle state and
        // enables the button; installFinished() follows last. If the controller is destroyed
        // before this turn, Qt discards the queued call.
        installing_ = false;
        Q_EMIT changed();
        Q_EMIT installFinished(succeeded);
      },
      Qt::QueuedConnection);
}

QString HermesProviderInstallController::successMessage(const QString&) {
  return localizedString(QStringLiteral("agent_api.plugin.notice.success"));
}

QString HermesProviderInstallController::failureMessage(const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to get at the type inside an exception_ptr. The pointer must not be
    // null; the coroutine calls this only after testing outcome.error.
    std::rethrow_exception(error);
  } catch (const core::HermesProviderInstallError& failure) {
    // A missing script reads the same whether scriptPath() found none or the runner reported it.
    // Other codes put the error's own summary into the general failure text.
    if (failure.code() == core::HermesProviderInstallError::Code::scriptNotFound)
      return localizedString(QStringLiteral("agent_api.plugin.error.not_found"));
    return localizedFormat(QStringLiteral("agent_api.plugin.notice.failed"), failure.summary());
  } catch (const std::exception& failure) {
    return localizedFormat(QStringLiteral("agent_api.plugin.notice.failed"),
                           QString::fromUtf8(failure.what()));
  } catch (...) {
  }
  // Reached when the thrown object matched neither handler above, for example a thrown int, which
  // carries no text to show.
  return localizedFormat(QStringLiteral("agent_api.plugin.notice.failed"),
                         QString::fromLatin1(core::hermes_provider::failedSummary));
}

// --- Panel -------------------------------------------------------------------------------------

AgentAPIHermesProviderPanel::AgentAPIHermesProviderPanel(
    HermesProviderInstallController& controller, ModalPresentationState& modal, QWidget* parent)
    : AgentAPIPanel(AgentAPIContentBuilder(), parent), controller_(controller), modal_(modal) {
  setObjectName(QStringLiteral("agent_api.hermes_panel"));
  QVBoxLayout& column = *contentLayout();
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  QLabel* title = plainTextLabel(localizedString(QStringLiteral("agent_api.plugin.title")), this);
  title->setFont(kitFont(title->font(), 17, QFont::Bold));
  texts->addWidget(title);
  QLabel* hint =
      plainTextLabel(localizedString(QStringLiteral("agent_api.plugin.install_hint")), this);
  hint->setFont(kitFont(hint->font(), 12, QFont::Medium));
  const auto mute = [](QLabel* label) {
    // The colour is set on the label itself, so it has to be set again when the appearance
    // changes. The label is the connection's context, so tint never runs on a deleted label.
    const auto tint = [label] {
      setTextColor(*label, tones::secondaryText(AppearanceContext::shared().scheme()));
    };
    tint();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, tint);
  };
  mute(hint);
  texts->addWidget(hint);
  row->addLayout(texts, 1);
  // A flexible space of at least 12 between the row's 12-point gaps: Qt spaces the widgets once
  // across a spacer, so the spacer's floor holds the second gap too (the texts take the rest).
  row->addSpacing(12 + 12);
  button_ = new AgentAPICompactButton(
      QStringLiteral("agent_api.plugin.action.install"), QStringLiteral("arrow.down.circle"),
      [this] { controller_.openSheet(); }, this);
  button_->setObjectName(QStringLiteral("agent_api.plugin.action.install"));
  row->addWidget(button_, 0, Qt::AlignVCenter);
  column.addLayout(row);
  hint_ = plainTextLabel(localizedString(QStringLiteral("agent_api.plugin.installing_hint")), this);
  hint_->setFont(kitFont(hint_->font(), 12, QFont::Medium));
  mute(hint_);
  column.addWidget(hint_);
  connect(&controller_, &HermesProviderInstallController::changed, this, [this] { sync(); });
  // Sets the first state, as the signal reports only later changes. It needs button_ and hint_, so
  // it stays last; a panel created during an install starts out dimmed, with the hint shown.
  sync();
}

AgentAPIHermesProviderPanel::~AgentAPIHermesProviderPanel() {
  // The sheet's callbacks capture this panel, so the dialog must not outlive it. The QPointer is
  // null if the dialog has already been destroyed, for instance along with the window.
  if (dialog_) delete dialog_.data();
}

HermesProviderInstallSheet* AgentAPIHermesProviderPanel::sheet() const {
  // Null from the moment sync() drops the dialog, even though its deletion comes a little later.
  return dialog_ ? dialog_->findChild<HermesProviderInstallSheet*>() : nullptr;
}

void AgentAPIHermesProviderPanel::sync() {
  const bool installing = controller_.isInstalling();
  const QString title = installing ? QStringLiteral("agent_api.plugin.action.installing")
                                   : QStringLiteral("agent_api.plugin.action.install");
  // A button keeps its title, so only a new title takes a new button in the same place; any
  // other change (the sheet opening or closing) keeps it and its keyboard focus.
  if (button_->titleKey() != title) {
    auto* replacement = new AgentAPICompactButton(
        title, QStringLiteral("arrow.down.circle"), [this] { controller_.openSheet(); }, this);
    replacement->setObjectName(QStringLiteral("agent_api.plugin.action.install"));
    if (auto* layout = button_->parentWidget()->layout()) {
      // replaceWidget() also searches nested layouts, so it finds the button inside its row. It
      // hands back the old layout item, which now belongs to the caller; deleting that item does
      // not delete the button.
      if (QLayoutItem* item = layout->replaceWidget(button_, replacement)) delete item;
    }
    // Asked before hide(), because hiding a widget takes its focus away.
    const bool hadFocus = button_->hasFocus();
    button_->hide();
    button_->deleteLater();
    button_ = replacement;
    if (hadFocus) button_->setFocus();
  }
  button_->setEnabled(!installing);
  button_->setDrawnOpacity(installing ? 0.7 : 1.0);
  hint_->setVisible(installing);

  // The controller's flag says what should be shown and dialog_ what is shown; only a difference
  // between them leads to action. Repeated changed() signals therefore open no second dialog.
  if (controller_.isShowingSheet() && !dialog_) {
    HermesProviderInstallSheet::Actions actions;
    actions.onCancel = [this] { controller_.closeSheet(); };
    actions.onInstall = [this] { controller_.install(); };
    auto* sheet =
        new HermesProviderInstallSheet(controller_.viewModel(), modal_, controller_.draft(),
                                       controller_.isInstalling(), controller_.speechModelOptions(),
                                       controller_.transcriptionModelOptions(), std::move(actions));
    // The constructor took the lists as they are now; this callback lets the sheet fetch them
    // again from the controller later.
    sheet->followOfferedModels([this] {
      return HermesProviderInstallSheet::OfferedModels{controller_.speechModelOptions(),
                                                       controller_.transcriptionModelOptions()};
    });
    QDialog* dialog = makeSheetDialog(window(), sheet, QStringLiteral("agent_api.hermes_sheet"));
    // Dismissing the dialog, as with Escape, has to lower the controller's flag too, or the next
    // changed() would find the sheet still wanted.
    connect(dialog, &QDialog::rejected, this, [this] { controller_.closeSheet(); });
    dialog_ = dialog;
    dialog->show();
  } else if (!controller_.isShowingSheet() && dialog_) {
    QDialog* closing = dialog_;
    // Cleared before hiding, so a nested sync() or a call to sheet() no longer sees the dialog.
    // Deletion waits for the event loop because this code may be running inside a click handler of
    // that very sheet.
    dialog_.clear();
    closing->hide();
    closing->deleteLater();
  }
}

}  // namespace ondara::app
