// The sheets over the transcription screen: the model chooser, the two source confirmations, the
// timeline edit confirmation and the clip modification sheet, each shown while its screen value
// asks for it.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/transcribe_workspace_panels.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/transcribe/transcript_clip_modification_sheet.hpp"
#include "app/transcribe/transcript_review_panel.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"

namespace ondara::app {

// Wraps a finished content widget in a sheet dialog and shows it without waiting for an answer.
// The buttons inside the content answer through their own callbacks, while dismissed runs when the
// dialog itself is rejected, as by Escape. The card is 520 wide and takes its greatest height from
// the caller. syncSheets() keeps the returned pointer and ends the dialog through closeDialog().
QDialog* TranscribeWorkspaceView::makeConfirmation(const QString& objectName, int maxHeight,
                                                   QWidget* content,
                                                   std::function<void()> dismissed) {
  QDialog* dialog = makeSheetDialog(this, objectName);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(520, maxHeight, dialog);
  auto* inner = new QVBoxLayout(card);
  inner->setContentsMargins(20, 20, 20, 20);
  inner->setSpacing(18);
  // The content arrives without a parent, so the card becomes its owner here and it is deleted
  // together with the dialog.
  content->setParent(card);
  inner->addWidget(content);
  outer->addWidget(card);
  // Hiding a dialog does not emit rejected, so a close that starts from one of the buttons does
  // not run this callback as well.
  connect(dialog, &QDialog::rejected, this, std::move(dismissed));
  dialog->show();
  return dialog;
}

namespace {

// Header (icon tile, title and message, dismiss control) and the two actions of a confirmation.
QWidget* confirmationContent(QWidget* parent, const QString& symbol, std::function<QColor()> tint,
                             const QString& titleKey, const QString& messageKey,
                             const QString& cancelKey, const QString& confirmKey,
                             ModalActionRole confirmRole, std::function<void()> cancel,
                             std::function<void()> confirm) {
  auto* content = new QWidget(parent);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  header->setAlignment(Qt::AlignTop);
  auto* tile = new QLabel(content);
  tile->setFixedSize(34, 34);
  tile->setAlignment(Qt::AlignCenter);
  header->addWidget(tile, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* title = plainTextLabel(localizedString(titleKey), content);
  // No rounded face ships with the application: the system font stands for the rounded design.
  title->setFont(kitFont(title->font(), 18, QFont::Bold));
  auto* message = plainTextLabel(localizedString(messageKey), content);
  message->setFont(kitFont(message->font(), 13, QFont::Medium));
  // The tile, title and message take the colours of the appearance shown, also a new one.
  const auto look = [tile, title, message, symbol, tint = std::move(tint)] {
    const bool light = currentColorScheme() == ColorScheme::light;
    // The tint is a function and not a colour, so each run asks again and gets the shade that
    // suits the appearance now shown.
    const QColor colour = tint();
    tile->setPixmap(symbolPixmap(symbol, 18, colour, QFont::DemiBold));
    setContinuousSurface(*tile, 8, withOpacity(colour, 0.12), Qt::transparent);
    setTextColor(*title, light ? withOpacity(Qt::black, 0.86)
                               : withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.96));
    setTextColor(*message, light
                               ? withOpacity(Qt::black, 0.70)
                               : withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.66));
  };
  // Run once by hand for the first colours, since the signal connected below comes with a later
  // change.
  look();
  // With content as the context object the connection ends when the content is destroyed, so look
  // cannot run on the labels it holds by plain pointer after they are gone.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, content, look);
  texts->addWidget(title);
  texts->addWidget(message);
  header->addLayout(texts, 1);
  // cancel is copied here and again for the button below, so the dismiss control and the cancel
  // button do the same thing. confirm has a single user and is moved.
  header->addWidget(new AppModalDismissControl(cancel, content), 0, Qt::AlignTop);
  column->addLayout(header);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  auto* cancelButton = new AppModalActionButton(localizedString(cancelKey),
                                                ModalActionRole::secondary, cancel, content);
  // The confirmations share the names of both buttons, so look a button up from its own dialog and
  // not from the whole view.
  cancelButton->setObjectName(QStringLiteral("confirmation.cancel"));
  auto* confirmButton = new AppModalActionButton(localizedString(confirmKey), confirmRole,
                                                 std::move(confirm), content);
  confirmButton->setObjectName(QStringLiteral("confirmation.confirm"));
  actions->addWidget(cancelButton);
  actions->addWidget(confirmButton);
  column->addLayout(actions);
  return content;
}

}  // namespace

// The confirm callback runs inside a button of the very dialog it closes. This works because
// closeDialog() hides the dialog at once but leaves its deletion to the event loop, so the button
// outlives the call.
QWidget* TranscribeWorkspaceView::clearSourceConfirmationCard(QWidget* parent) {
  return confirmationContent(
      parent, QStringLiteral("exclamationmark.triangle.fill"),
      // The platform's orange of the appearance shown.
      [] {
        return currentColorScheme() == ColorScheme::light ? QColor(255, 149, 0)
                                                          : QColor(255, 159, 10);
      },
      QStringLiteral("transcribe.media.clear_title"),
      QStringLiteral("transcribe.media.clear_message"), QStringLiteral("transcribe.action.cancel"),
      QStringLiteral("transcribe.action.clear_media"), ModalActionRole::danger,
      [this] { setShowingClearTranscriptionSourceConfirmation(false); },
      [this] {
        // The flag is lowered first, so the sheet is hidden and its pointer cleared by the time
        // clearTranscriptionSource() runs.
        setShowingClearTranscriptionSourceConfirmation(false);
        clearTranscriptionSource();
      });
}

// Confirming calls confirmRetranscribe() and does not lower the flag at this point, unlike the
// clear card. The sheet goes away once showingRetranscribeConfirmation is false and syncSheets()
// runs, so that part rests with confirmRetranscribe().
QWidget* TranscribeWorkspaceView::retranscribeConfirmationCard(QWidget* parent) {
  return confirmationContent(
      parent, QStringLiteral("arrow.trianglehead.clockwise"),
      [] { return AppearanceContext::shared().themePalette().accent; },
      QStringLiteral("transcribe.media.retranscribe_title"),
      QStringLiteral("transcribe.media.retranscribe_message"),
      QStringLiteral("transcribe.action.cancel"), QStringLiteral("transcribe.action.retranscribe"),
      ModalActionRole::primary, [this] { setShowingRetranscribeConfirmation(false); },
      [this] { confirmRetranscribe(); });
}

// Both actions end the confirmation: the edit stays as it is.
QWidget* TranscribeWorkspaceView::timelineEditConfirmationCard(QWidget* parent) {
  QWidget* content = confirmationContent(
      parent, QStringLiteral("pencil.and.outline"),
      [] { return AppearanceContext::shared().themePalette().accent; },
      QStringLiteral("transcribe.timeline.edit_line.title"),
      QStringLiteral("transcribe.timeline.edit_line.message"),
      QStringLiteral("transcribe.action.cancel"),
      QStringLiteral("transcribe.action.continue_editing"), ModalActionRole::primary,
      [this] { setPendingTimelineEditConfirmationSegmentID(std::nullopt); },
      [this] { setPendingTimelineEditConfirmationSegmentID(std::nullopt); });
  content->setObjectName(QStringLiteral("transcribe.timelineEditConfirmationCard"));
  return content;
}

// Like the other setters that end in syncSheets(), this stores the wanted state first and lets
// syncSheets() open or close the dialog to match. Setting the same value twice changes nothing on
// screen.
void TranscribeWorkspaceView::setShowingModelChooser(bool showing) {
  screen_.showingModelChooser = showing;
  syncSheets();
}

void TranscribeWorkspaceView::setShowingClearTranscriptionSourceConfirmation(bool showing) {
  screen_.showingClearTranscriptionSourceConfirmation = showing;
  syncSheets();
}

void TranscribeWorkspaceView::setShowingRetranscribeConfirmation(bool showing) {
  screen_.showingRetranscribeConfirmation = showing;
  syncSheets();
}

// The id serves as the request to show the sheet. Its value is not handed to the card, so another
// id given while the sheet is open alters nothing on it.
void TranscribeWorkspaceView::setPendingTimelineEditConfirmationSegmentID(
    std::optional<qint64> id) {
  screen_.pendingTimelineEditConfirmationSegmentID = id;
  syncSheets();
}

// The sheet is filled at the moment it opens. Set screen_.clipModificationSheetMode before calling
// this, since syncSheets() reads it at once, and pass nullopt before a different id to have the
// sheet built anew for that segment.
void TranscribeWorkspaceView::setPresentedClipModificationSegmentID(std::optional<qint64> id) {
  screen_.presentedClipModificationSegmentID = id;
  syncSheets();
}

// The timeline model holds this value and no sheet depends on it, so syncSheets() is not called
// here.
void TranscribeWorkspaceView::setSelectedSuggestionID(std::optional<QString> id) {
  timelineModel().setSelectedSuggestionID(std::move(id));
}

// Null while no chooser is open: the pointer is cleared both when the user rejects the sheet and
// when the flag closes it.
ModelChooserSheet* TranscribeWorkspaceView::modelChooser() const { return modelChooser_; }

// Null in two cases: no dialog is open, or the dialog is open but empty because its segment was
// not found in the transcript.
TranscriptClipModificationSheet* TranscribeWorkspaceView::clipModificationSheet() const {
  return clipSheet_ ? clipSheet_->findChild<TranscriptClipModificationSheet*>() : nullptr;
}

// Finds an open sheet by the object name syncSheets() gave it, or returns null. A sheet that is
// being closed is no longer found, because closeDialog() clears its pointer first. A new kind of
// sheet must be added to this list too.
QDialog* TranscribeWorkspaceView::presentedSheet(const QString& objectName) const {
  const QList<QDialog*> dialogs{modelChooser_.data(), clearConfirmation_.data(),
                                retranscribeConfirmation_.data(), timelineEditConfirmation_.data(),
                                clipSheet_.data()};
  for (QDialog* dialog : dialogs) {
    if (dialog != nullptr && dialog->objectName() == objectName) return dialog;
  }
  return nullptr;
}

namespace {
// Takes the member pointer itself by reference so that it can be cleared. A null pointer is
// accepted and ignored, which lets syncSheets() call this on each pass without a test.
void closeDialog(QPointer<QDialog>& dialog) {
  if (!dialog) return;
  QDialog* closing = dialog;
  // Cleared before the dialog is hidden, so code that runs because of the hiding already finds no
  // sheet open.
  dialog.clear();
  closing->hide();
  // Deletion waits for the event loop, since this is often reached from a signal of the dialog or
  // from a button inside it, and those must return first.
  closing->deleteLater();
}
}  // namespace

// Brings the dialogs in line with screen_. Each block pairs one screen value with one guarded
// pointer: value set and no dialog builds one, value unset closes it, and the remaining case
// leaves an open dialog as it is. Call it after changing any of these values; repeated calls do no
// further work.
void TranscribeWorkspaceView::syncSheets() {
  // Model chooser.
  if (screen_.showingModelChooser && !modelChooser_) {
    ModelChooserSheetInputs inputs;
    inputs.title = localizedString(QStringLiteral("transcribe.model.title"));
    inputs.allowsVariantSelection = true;
    // With the shared library actions comes the cancel of a running download, which the chooser
    // leaves to its hosts; every host stops the download job with it.
    setViewModelLibraryActions(inputs, viewModel());
    // The chooser is closed before the library opens, so the two do not stand over each other. The
    // action may be empty, and then just the closing happens.
    inputs.openModelLibrary = [this] {
      setShowingModelChooser(false);
      if (actions_.openModelLibrary) actions_.openModelLibrary();
    };
    // A model picked as a whole goes through models_ with its complete entry. The choice is
    // applied first and the chooser closed after it.
    inputs.primarySelection = [this](const core::ModelLibraryEntry& entry) {
      models_.useLibraryModel(entry);
      setShowingModelChooser(false);
    };
    // A picked variant bypasses models_ and sets model and variant together by their identifiers,
    // since the entry alone does not say which variant was meant.
    inputs.variantSelection = [this](const core::ModelLibraryEntry& entry,
                                     const core::ModelVariant& variant) {
      transcription_.selectTranscriptionModel(entry.modelID, variant.modelRef);
      setShowingModelChooser(false);
    };
    inputs.variantClearCache = nullptr;
    auto* sheet = new ModelChooserSheet(std::move(inputs), this);
    // The list and the current choice are read inside the callback and not stored in the inputs
    // above, so each run of it shows the state of that moment.
    sheet->followHost(viewModel(), [this](ModelChooserSheetInputs& shown) {
      shown.models = models_.transcriptionModelLibraryEntries();
      shown.currentModelID = displayState().selectedTranscriptionModelID;
      shown.currentVariantRef = displayState().selectedTranscriptionModelVariantRef;
    });
    sheet->setObjectName(QStringLiteral("transcribe.modelChooser"));
    sheet->setMinimumSize(560, 520);
    // Blocks the window of this view while the chooser is open, but leaves unrelated windows of
    // the application usable.
    sheet->setWindowModality(Qt::WindowModal);
    // The flag and the pointer are reset together. If the flag stayed set, the next syncSheets()
    // would open the chooser again right after the user closed it.
    connect(sheet, &QDialog::rejected, this, [this] {
      screen_.showingModelChooser = false;
      modelChooser_.clear();
    });
    modelChooser_ = sheet;
    sheet->show();
  } else if (!screen_.showingModelChooser && modelChooser_) {
    // closeDialog() wants a QPointer<QDialog>, which the member of the derived type cannot bind
    // to. It therefore gets a copy, and the member has to be cleared here by hand.
    QPointer<QDialog> chooser = modelChooser_.data();
    modelChooser_.clear();
    closeDialog(chooser);
  }

  // Clear-media confirmation.
  if (screen_.showingClearTranscriptionSourceConfirmation && !clearConfirmation_) {
    clearConfirmation_ = makeConfirmation(QStringLiteral("transcribe.clearSourceConfirmation"), 272,
                                          clearSourceConfirmationCard(nullptr), [this] {
                                            // Reached by rejection, when the dialog is already
                                            // hidden. The flag is written directly and not through
                                            // the setter, because this callback closes the one
                                            // sheet itself and needs no full pass.
                                            screen_.showingClearTranscriptionSourceConfirmation =
                                                false;
                                            closeDialog(clearConfirmation_);
                                          });
  } else if (!screen_.showingClearTranscriptionSourceConfirmation) {
    closeDialog(clearConfirmation_);
  }

  // Re-transcribe confirmation.
  if (screen_.showingRetranscribeConfirmation && !retranscribeConfirmation_) {
    retranscribeConfirmation_ =
        makeConfirmation(QStringLiteral("transcribe.retranscribeConfirmation"), 292,
                         retranscribeConfirmationCard(nullptr), [this] {
                           screen_.showingRetranscribeConfirmation = false;
                           closeDialog(retranscribeConfirmation_);
                         });
  } else if (!screen_.showingRetranscribeConfirmation) {
    closeDialog(retranscribeConfirmation_);
  }

  // The timeline edit confirmation. No control of the screen asks for it yet: inline line
  // editing is not built, so only setPendingTimelineEditConfirmationSegmentID shows it.
  if (screen_.pendingTimelineEditConfirmationSegmentID && !timelineEditConfirmation_) {
    timelineEditConfirmation_ =
        makeConfirmation(QStringLiteral("transcribe.timelineEditConfirmation"), 272,
                         timelineEditConfirmationCard(nullptr), [this] {
                           // The optional is emptied, not set to 0: the tests ask whether a value
                           // is present, so an id of 0 would still count as a request to show the
                           // sheet.
                           screen_.pendingTimelineEditConfirmationSegmentID.reset();
                           closeDialog(timelineEditConfirmation_);
                         });
  } else if (!screen_.pendingTimelineEditConfirmationSegmentID) {
    closeDialog(timelineEditConfirmation_);
  }

  // The clip modification sheet of the presented segment; empty when the transcript lacks it.
  if (screen_.presentedClipModificationSegmentID && !clipSheet_) {
    QDialog* dialog = makeSheetDialog(this, QStringLiteral("transcribe.clipModificationSheet"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stays null without a transcript or without a matching segment, and the dialog then opens
    // with nothing in it but can still be rejected. The pointer leads into the display state, so
    // it is used within this call and not kept.
    const core::TranscriptSegment* segment = nullptr;
    if (const auto& transcript = displayState().lastTranscript) {
      // A linear search by id; if two segments had the same id, the first would be taken.
      const auto found = std::find_if(transcript->segments.begin(), transcript->segments.end(),
                                      [id = *screen_.presentedClipModificationSegmentID](
                                          const auto& candidate) { return candidate.id == id; });
      if (found != transcript->segments.end()) segment = &*found;
    }
    if (segment != nullptr) {
      TranscriptClipModificationSheet::Inputs inputs;
      inputs.segment = *segment;
      // initialMode is the mode the screen asked for, whereas selectedMode below prefers the mode
      // saved in a clip draft. With a draft saved in one mode and the screen asking for another,
      // the two differ.
      inputs.initialMode = screen_.clipModificationSheetMode;
      // Goes through the setter, so emptying the id leads to syncSheets(), which closes the
      // dialog.
      inputs.dismiss = [this] { setPresentedClipModificationSegmentID(std::nullopt); };
      const auto& clips = draftStore_.clipModificationDrafts();
      // Clip drafts and text drafts are two separate maps with the segment id as key. Either may
      // have an entry without the other, so each lookup gets its own test.
      const auto clip = clips.find(segment->id);
      const auto& rows = draftStore_.timelineDrafts();
      const auto row = rows.find(segment->id);
      inputs.selectedMode =
          clip != clips.end() ? clip->second.mode : screen_.clipModificationSheetMode;
      // A saved text draft wins over the transcript. For example, a segment with the text "Helo",
      // a row draft "Hello" and no clip draft opens with "Hello", the mode of the screen and no
      // recorded audio taken over.
      inputs.textDraft = row != rows.end() ? row->second.text : segment->text;
      // Without a clip draft these four fields keep the defaults of Inputs.
      if (clip != clips.end()) {
        inputs.recordedAudioURL = clip->second.recordedAudioURL;
        inputs.recordedDuration = clip->second.recordedDuration;
        inputs.previewReplacementArtifact = clip->second.replacementArtifact;
        inputs.previewCacheKey = clip->second.previewCacheKey;
      }
      // The sheet must stay a descendant of this dialog, because clipModificationSheet() finds it
      // by searching the dialog's children.
      layout->addWidget(
          new TranscriptClipModificationSheet(viewModel(), draftStore_, std::move(inputs), dialog));
    }
    connect(dialog, &QDialog::rejected, this, [this] {
      screen_.presentedClipModificationSegmentID.reset();
      closeDialog(clipSheet_);
    });
    clipSheet_ = dialog;
    dialog->show();
  } else if (!screen_.presentedClipModificationSegmentID) {
    closeDialog(clipSheet_);
  }
}

}  // namespace ondara::app
