// The chapter workspace of the audiobook screen: its header, the chapter's title and text with
// their count and save state, the action bar with its compact arrangement, and the split sheet.
#include <qcoro/qcorofuture.h>

#include <QDialog>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/audiobook_workspace/audiobook_controls.hpp"
#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// The chapter text's area: a rounded rectangle (radius 14) of black at 0.026 (0.08 in the dark)
// inside a faint 1-point outline.
QWidget* audiobookTextArea(QWidget* parent) {
  auto* area = new QWidget(parent);
  // The colours come from a function and not from fixed values, so each call follows the
  // appearance of that moment. The outline's opacity works out at 0.08 * 0.5 = 0.04, in black on
  // light and in the adaptive foreground on dark.
  setContinuousSurface(*area, 14, [](const QWidget&) {
    const bool light = AppearanceContext::shared().isLight();
    const QColor ink =
        light ? QColor(Qt::black) : adaptiveForegroundColor(AppearanceContext::shared().scheme());
    return SurfaceColors{withOpacity(Qt::black, light ? 0.026 : 0.08),
                         withOpacity(ink, 0.08 * 0.5)};
  });
  return area;
}

}  // namespace

// Builds the header and the two pages of the editor area once, without chapter data:
// refreshEditorState fills the fields from the model, and followWidth decides between the wide and
// compact arrangements. The buttons start in the wide form, which followWidth needs in order to
// measure them.
QWidget* DurableAudiobookView::buildWorkspace() {
  auto* workspace = new QWidget(this);
  workspace->setObjectName(QStringLiteral("audiobookChapterWorkspace"));
  workspace->setMinimumWidth(320);
  workspace_ = workspace;
  // The view watches the workspace's own events, since the width that followWidth compares against
  // is this widget's and not the whole screen's.
  workspace->installEventFilter(this);
  auto* layout = new QVBoxLayout(workspace);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(workspace);
  // A QBoxLayout and not a QHBoxLayout, because applyCompact turns its direction to stack the
  // titles over the buttons.
  headerLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, header);
  headerLayout_->setContentsMargins(14, 12, 14, 12);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  auto* title = plainTextLabel(audiobookText("speech.audiobook.v2.editor_title"), header, false);
  // Taken before the title is made 16 bold; the chapter text and its placeholder derive their
  // 15-point font from this one further down.
  QFont font = title->font();
  title->setFont(kitFont(font, 16, QFont::Bold));
  editorTitle_ = title;
  // One line, cut at the end when too long.
  settingsSummary_ =
      kitElidingLabel(QString(), 11, QFont::Medium, audiobookSecondaryText(), header);
  settingsSummary_->setObjectName(QStringLiteral("audiobookSettingsSummary"));
  setLookTextColor(*settingsSummary_, &audiobookSecondaryText);
  titles->addWidget(title);
  titles->addWidget(settingsSummary_);
  headerLayout_->addLayout(titles, 1);
  auto* buttons = new QHBoxLayout();
  headerButtons_ = buttons;
  // The last arguments are the vertical padding, the compact form and the hover effect.
  // placePlainButtons repeats the key, symbol and padding when it makes the button anew, so both
  // places must be changed together.
  copySettingsButton_ =
      plainActionButton("speech.audiobook.v2.copy_settings_short",
                        QStringLiteral("slider.horizontal.3"), 7, false, true, header);
  copySettingsButton_->setObjectName(QStringLiteral("audiobookCopySettings"));
  connect(copySettingsButton_, &QAbstractButton::clicked, this,
          [this] { startDetached(copySettingsTask()); });
  auto* reconnect = audiobookIconButton(QStringLiteral("arrow.clockwise"), header);
  reconnect->setObjectName(QStringLiteral("audiobookReconnect"));
  reconnectButton_ = reconnect;
  buttons->addWidget(copySettingsButton_);
  buttons->addWidget(reconnect);
  buttons->addStretch(1);
  headerLayout_->addLayout(buttons);
  layout->addWidget(header);
  // The base URL is read at the click, so a reconnect goes to the address in the speech state at
  // that time and not to the one known when the screen was built.
  connect(reconnect, &QToolButton::clicked, this,
          [this] { startDetached(model_.connect(speech_.state().baseURL)); });
  {
    // The divider under the header at 0.55 of a hairline.
    auto* rule = followingHairline(workspace);
    auto* faint = new QGraphicsOpacityEffect(rule);
    faint->setOpacity(0.55);
    rule->setGraphicsEffect(faint);
    layout->addWidget(rule);
  }

  // The order of the pages matters: refreshWorkspace shows index 0, this placeholder, without a
  // chapter and index 1, the scrolled editor, with one.
  editorArea_ = new QStackedWidget(workspace);
  editorArea_->addWidget(placeholderBlock(
      QStringLiteral("book.pages"), audiobookText("speech.audiobook.v2.select_chapter_title"),
      audiobookText("speech.audiobook.select_chapter"), editorArea_));
  auto* scroll = new QScrollArea(editorArea_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* editor = new QWidget(scroll);
  editor->setObjectName(QStringLiteral("audiobookChapterEditor"));
  auto* editorLayout = new QVBoxLayout(editor);
  editorLayout->setContentsMargins(14, 14, 14, 14);
  editorLayout->setSpacing(12);
  titleField_ = titleField(QStringLiteral("speech.audiobook.chapter_title"), QString(), editor);
  titleField_->setObjectName(QStringLiteral("audiobookChapterTitle"));
  titleField_->setFrame(false);
  titleField_->setFont(kitFont(titleField_->font(), 22, QFont::Bold));
  titleField_->setTextMargins(2, 0, 2, 0);
  titleField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  editorLayout->addWidget(titleField_);
  // Only typing reaches the model: QLineEdit emits textEdited for the user's edits and not for
  // setText, and updatingEditor_ holds the handler back while refreshEditorState fills the field.
  // The title is set before edited() is called, so that call already finds the new one.
  connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (updatingEditor_) return;
    model_.setTitle(text);
    model_.edited();
  });

  auto* info = new QHBoxLayout();
  info->setSpacing(8);
  countLabel_ = audiobookLookLabel(QString(), 11, QFont::Medium, &audiobookSecondaryText, editor);
  countLabel_->setObjectName(QStringLiteral("audiobookCharacterCount"));
  inclusionLabel_ = kitTextLabel(QString(), 11, QFont::Medium, audiobookSecondaryText(), editor);
  inclusionLabel_->setObjectName(QStringLiteral("audiobookInclusion"));
  saveStateLabel_ = kitTextLabel(QString(), 11, QFont::Medium, audiobookSecondaryText(), editor);
  saveStateLabel_->setObjectName(QStringLiteral("audiobookSaveState"));
  const auto symbolBeside = [editor](const QString& name) {
    auto* icon = new QLabel(editor);
    icon->setObjectName(name);
    return icon;
  };
  countIcon_ = symbolBeside(QStringLiteral("audiobookCharacterCountSymbol"));
  // The count's symbol has one shape and one tone, so it is drawn here and again when the
  // appearance changes. The other two symbols depend on the chapter and the save state and are
  // drawn by refreshEditorState.
  const auto paintCountIcon = [this] {
    countIcon_->setPixmap(symbolPixmap(QStringLiteral("textformat.size"), designPixelSize(11),
                                       audiobookSecondaryText(), QFont::Medium));
  };
  paintCountIcon();
  // The label is the context object, so the connection ends with it.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, countIcon_, paintCountIcon);
  inclusionIcon_ = symbolBeside(QStringLiteral("audiobookInclusionSymbol"));
  saveStateIcon_ = symbolBeside(QStringLiteral("audiobookSaveStateSymbol"));
  const auto labelled = [](QLabel* icon, QLabel* text) {
    auto* pair = new QHBoxLayout();
    pair->setSpacing(4);
    pair->addWidget(icon);
    pair->addWidget(text);
    return pair;
  };
  info->addLayout(labelled(countIcon_, countLabel_));
  info->addLayout(labelled(inclusionIcon_, inclusionLabel_));
  info->addStretch(1);
  auto* saveStatePair = labelled(saveStateIcon_, saveStateLabel_);
  // While saving: the spinner, 5 before the text.
  saveStatePair->setSpacing(5);
  savingSpinner_ = new MiniSpinner(designPixelSize(11), 1, editor);
  savingSpinner_->setObjectName(QStringLiteral("audiobookSavingIndicator"));
  savingSpinner_->hide();
  // The spinner stands ahead of the symbol in the same pair. While saving the symbol is hidden and
  // the spinner shown, otherwise the other way round, so the text has one mark before it in each
  // state.
  saveStatePair->insertWidget(0, savingSpinner_);
  info->addLayout(saveStatePair);
  editorLayout->addLayout(info);

  auto* textHost = audiobookTextArea(editor);
  textHost->setObjectName(QStringLiteral("audiobookChapterTextArea"));
  textHost->setFixedHeight(220);
  // Editor and placeholder share cell 0, 0 of a grid, which lets the placeholder lie over the
  // empty text.
  auto* textLayout = new QGridLayout(textHost);
  textLayout->setContentsMargins(0, 0, 0, 0);
  // The editor works on the model's text through these functions: updateView in refreshEditorState
  // brings the model's text in, and the setter carries an edit out, the text first and edited()
  // after it, as for the title. The selection is kept in the view's editorSelection.
  OndaraStableTextEditor::Bindings bindings;
  bindings.text.get = [this] { return model_.text(); };
  bindings.text.set = [this](const QString& text) {
    model_.setText(text);
    model_.edited();
  };
  bindings.selection = OndaraStableTextEditor::SelectionBinding{
      [this] { return editorSelection; }, [this](TextRange range) { editorSelection = range; }};
  const QFont textFont = kitFont(font, 15, QFont::Normal);
  textEditor_ = new OndaraStableTextEditor(std::move(bindings), textFont, textHost);
  textEditor_->setObjectName(QStringLiteral("audiobookChapterText"));
  // The text sits 18 inside the area, on its clear background.
  textEditor_->setFrameShape(QFrame::NoFrame);
  // The placeholder's contents margins below use the same 18, so its first line starts where typed
  // text will; change both together.
  textEditor_->document()->setDocumentMargin(18);
  textEditor_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  textEditor_->viewport()->setAutoFillBackground(false);
  textLayout->addWidget(textEditor_, 0, 0);
  placeholder_ =
      plainTextLabel(audiobookText("speech.audiobook.chapter_placeholder"), textHost, false);
  placeholder_->setFont(textFont);
  placeholder_->setObjectName(QStringLiteral("audiobookChapterPlaceholder"));
  // The placeholder covers part of the editor, so clicks must pass through it for the caret to be
  // set there.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->setContentsMargins(18, 18, 18, 18);
  // The secondary tone of the appearance shown, at 0.7.
  setLookTextColor(*placeholder_, [] { return withOpacity(audiobookSecondaryText(), 0.7); });
  textLayout->addWidget(placeholder_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  editorLayout->addWidget(textHost);

  actionBar_ = new QVBoxLayout();
  actionBar_->setSpacing(8);
  // A borderless menu button: the plain look without a hover of its own.
  actionsMenu_ = plainActionButton("speech.audiobook.v2.chapter_actions",
                                   QStringLiteral("ellipsis.circle"), 9, false, false, editor);
  actionsMenu_->setObjectName(QStringLiteral("audiobookChapterActions"));
  // The menu belongs to the editor and not to its button, because renewPlainButton replaces the
  // button on a change of width while this menu, its entries and their connections live on.
  auto* menu = new QMenu(editor);
  chapterActions_ = menu;
  openMenuOnClick(*actionsMenu_, menu);
  auto* split = menu->addAction(audiobookText("speech.audiobook.v2.split"));
  split->setObjectName(QStringLiteral("split"));
  auto* merge = menu->addAction(audiobookText("speech.audiobook.v2.merge_next"));
  merge->setObjectName(QStringLiteral("merge"));
  menu->addSeparator();
  // A menu action has no destructive role in Qt: the entry reads as a plain one, and the
  // deletion asks for confirmation with a destructive button.
  auto* remove = menu->addAction(audiobookText("speech.audiobook.v2.delete_chapter"));
  remove->setObjectName(QStringLiteral("delete"));
  // Whether split and merge are possible is worked out as the menu opens, so edits and chapter
  // changes need not keep the entries up to date. Delete has no such condition.
  connect(menu, &QMenu::aboutToShow, this, [this, split, merge] {
    split->setEnabled(splitEntryEnabled(model_.text()));
    merge->setEnabled(hasNextChapter());
  });
  connect(split, &QAction::triggered, this, [this] { openSplitSheet(); });
  connect(merge, &QAction::triggered, this, [this] { setMergeConfirmation(true); });
  connect(remove, &QAction::triggered, this, [this] { setDeleteConfirmation(true); });
  saveButton_ = plainActionButton("speech.audiobook.action.save",
                                  QStringLiteral("square.and.arrow.down"), 9, false, true, editor);
  saveButton_->setObjectName(QStringLiteral("audiobookSave"));
  connect(saveButton_, &QAbstractButton::clicked, this, [this] { startDetached(model_.save()); });
  // Flat accent, bold 13 (the kit's face: the platform has no rounded design of the system
  // face), 14 by 10, radius 12, its own hover; full width on a row of its own when compact.
  const PillLook chapterLook = generateButtonLook(PillStyle::primary, 14, 8, 13, 0.04, 1);
  generateChapter_ = new PillButton(PillStyle::primary, chapterLook, QString(),
                                    QStringLiteral("waveform"), editor);
  generateChapter_->setText(audiobookText("speech.audiobook.generate_chapter"));
  generateChapter_->setObjectName(QStringLiteral("audiobookGenerateChapter"));
  generateChapter_->setFillsWidth(true);
  // Unlike the plain buttons, this one is moved between layouts and never made anew, so a single
  // connection is enough.
  connect(generateChapter_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.prepare(false, true)); });
  actionRow_ = new QHBoxLayout();
  actionRow_->setSpacing(8);
  actionRow_->addWidget(actionsMenu_);
  actionRow_->addWidget(saveButton_);
  // Wide, the space (at least 4) and the generate button share the free width equally. The space
  // is an empty widget: the row's spacing goes on both its sides, as between the buttons.
  actionSpace_ = new QWidget(editor);
  // The expanding policy and the stretch of 1, the same as the generate button's, make the two
  // grow alike. applyCompact sets the minimum of 4 for the wide row and 0 for the compact one.
  actionSpace_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  actionRow_->addWidget(actionSpace_, 1);
  actionRow_->addWidget(generateChapter_, 1);
  actionBar_->addLayout(actionRow_);
  editorLayout->addLayout(actionBar_);

  runPanelHost_ = new QWidget(editor);
  runPanelHost_->setObjectName(QStringLiteral("audiobookRunPanel"));
  runPanel_ = new QVBoxLayout(runPanelHost_);
  runPanel_->setContentsMargins(0, 2, 0, 0);
  runPanel_->setSpacing(8);
  editorLayout->addWidget(runPanelHost_);
  editorLayout->addStretch(1);
  scroll->setWidget(editor);
  clearScrollBackground(*scroll);
  editorArea_->addWidget(scroll);
  layout->addWidget(editorArea_, 1);
  return workspace;
}

// Rearranges header and action bar, each by its own flag, as one may fit while the other does not.
// The flags are stored first, since followWidth compares against them to tell whether anything has
// to change.
void DurableAudiobookView::applyCompact(bool header, bool actionBar) {
  compact_ = header;
  actionBarCompact_ = actionBar;
  headerLayout_->setDirection(header ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  headerLayout_->setSpacing(header ? 9 : 10);
  headerButtons_->setSpacing(header ? 8 : 10);
  // The plain buttons are exchanged in the places they hold now, before the generate button is
  // moved.
  placePlainButtons(header, actionBar);
  // Compact: the generate button on a row of its own below, full width, and the space may close.
  actionRow_->removeWidget(generateChapter_);
  actionBar_->removeWidget(generateChapter_);
  actionSpace_->setMinimumWidth(actionBar ? 0 : 4);
  if (actionBar) {
    actionBar_->addWidget(generateChapter_);
  } else {
    // The stretch must be given again, because it belonged to the layout item that was just
    // removed; without it the button would no longer share the free width with the space.
    actionRow_->addWidget(generateChapter_, 1);
  }
  actionRow_->invalidate();
}

// Returns a button in the wanted form: the old one if it already has it, otherwise a new one in
// the same layout place with the old object name and enabled state. Signal connections are not
// carried over, so the caller has to compare the returned pointer with its old one and connect
// again when they differ.
PillButton* DurableAudiobookView::renewPlainButton(PillButton* old, QBoxLayout& layout,
                                                   const char* key, const QString& symbol,
                                                   int verticalPadding, bool compact, bool hovers) {
  if (old->property("compact").toBool() == compact) return old;
  auto* button =
      plainActionButton(key, symbol, verticalPadding, compact, hovers, old->parentWidget());
  button->setObjectName(old->objectName());
  button->setEnabled(old->isEnabled());
  // replaceWidget searches nested layouts too, which is why callers may pass the outer layout. It
  // hands back the old layout item, now the caller's to delete; the item does not own the button,
  // which is retired separately.
  delete layout.replaceWidget(old, button);
  QWidget* retired = old;
  overlay::retire(retired);
  return button;
}

// Each button is remembered before the call, and a changed pointer means a new button with no
// handler yet. The handlers given here must match those in buildWorkspace, or a button would act
// differently after the first change of width.
void DurableAudiobookView::placePlainButtons(bool header, bool actionBar) {
  PillButton* copy = copySettingsButton_;
  copySettingsButton_ = renewPlainButton(copySettingsButton_, *headerLayout_,
                                         "speech.audiobook.v2.copy_settings_short",
                                         QStringLiteral("slider.horizontal.3"), 7, header, true);
  if (copySettingsButton_ != copy) {
    connect(copySettingsButton_, &QAbstractButton::clicked, this,
            [this] { startDetached(copySettingsTask()); });
  }
  PillButton* actions = actionsMenu_;
  actionsMenu_ = renewPlainButton(actionsMenu_, *actionBar_, "speech.audiobook.v2.chapter_actions",
                                  QStringLiteral("ellipsis.circle"), 9, actionBar, false);
  // Only the opening of the menu is tied to the button, so the existing menu is attached to the
  // new one as it is.
  if (actionsMenu_ != actions) openMenuOnClick(*actionsMenu_, chapterActions_);
  PillButton* save = saveButton_;
  saveButton_ = renewPlainButton(saveButton_, *actionBar_, "speech.audiobook.action.save",
                                 QStringLiteral("square.and.arrow.down"), 9, actionBar, true);
  if (saveButton_ != save) {
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { startDetached(model_.save()); });
  }
}

// Works out the widths the wide arrangements need and switches when they stop or start to fit. The
// need is computed from the wide form even while the compact one is shown; measuring the current
// buttons instead could make the arrangement flip back and forth at one width.
void DurableAudiobookView::followWidth() {
  const int available = workspace_->width();
  // The wide header: its margins, the title block, a space of at least 4 and the two buttons,
  // 10 apart.
  if (!copySettingsButton_->property("compact").toBool())
    wideCopyWidth_ = copySettingsButton_->sizeHint().width();
  // One check serves both buttons, because placePlainButtons gives the menu and save buttons the
  // same form.
  if (!actionsMenu_->property("compact").toBool()) {
    wideActionsWidth_ = actionsMenu_->sizeHint().width();
    wideSaveWidth_ = saveButton_->sizeHint().width();
  }
  // The title block at its ideal width: the title, or the whole one-line settings summary.
  const int summary =
      QFontMetrics(settingsSummary_->font()).horizontalAdvance(settingsSummary_->text()) + 1;
  const int titles = std::max(editorTitle_->sizeHint().width(), summary);
  // The fixed parts add up to 62. With titles of 200, a copy button of 110 and a reconnect button
  // of 28 the header needs 400: it stays wide at exactly 400 and turns compact at 399.
  const int header =
      14 + titles + 10 + 4 + 10 + wideCopyWidth_ + 10 + reconnectButton_->sizeHint().width() + 14;
  // The wide action bar inside the editor's margins: the menu, save, a space of at least 4 and
  // the generate button, 8 apart.
  const int actionBar = 14 + wideActionsWidth_ + 8 + wideSaveWidth_ + 8 + 4 + 8 +
                        generateChapter_->sizeHint().width() + 14;
  const bool compactHeader = header > available;
  const bool compactBar = actionBar > available;
  // Without a change nothing is touched, so an ordinary resize neither replaces buttons nor
  // disturbs a press on one.
  if (compactHeader != compact_ || compactBar != actionBarCompact_)
    applyCompact(compactHeader, compactBar);
}

void DurableAudiobookView::refreshWorkspace() {
  // The index follows the order in which buildWorkspace added the pages.
  editorArea_->setCurrentIndex(model_.chapter() ? 1 : 0);
  refreshEditorState();
  refreshRunPanel();
}

// Copies the model's state into the editor's widgets. It also runs during typing, so it sets the
// title, the summary and the state labels only where they differ from what is shown.
void DurableAudiobookView::refreshEditorState() {
  const auto& state = speech_.state();
  const QString summary = settingsSummaryText(model_.book(), state.models, state.voiceAssets);
  if (settingsSummary_->text() != summary) {
    settingsSummary_->setText(summary);
    // The wide header holds the whole summary or gives way to the compact one.
    followWidth();
  }
  updatingEditor_ = true;
  // Setting an equal text is not harmless: setText moves the cursor to the end and drops the undo
  // history, so a user typing in the middle of the title would be thrown out of place by each
  // refresh.
  if (titleField_->text() != model_.title()) titleField_->setText(model_.title());
  updatingEditor_ = false;
  textEditor_->updateView();
  const QString& text = model_.text();
  placeholder_->setVisible(text.isEmpty());
  countLabel_->setText(audiobookCountText(QStringLiteral("count.chars"), graphemeCount(text)));
  const auto& chapter = model_.chapter();
  inclusionLabel_->setVisible(chapter.has_value());
  inclusionIcon_->setVisible(chapter.has_value());
  // A label of a symbol and a text in one colour.
  // A keystroke mostly leaves them as they are: then nothing is set or drawn again.
  const auto showLabel = [](QLabel* icon, QLabel* label, const QString& symbol, const QString& text,
                            const QColor& color) {
    // Text and look are compared together, because a change of appearance can alter the colour
    // while the words stay the same. The key joins symbol and colour, for example
    // "circle.fill|#ffff0000" for an opaque red.
    const QString shown = symbol + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (label->text() == text && label->property("shownLook").toString() == shown) return;
    label->setProperty("shownLook", shown);
    label->setText(text);
    setTextColor(*label, color);
    // An empty symbol, as used while saving, hides the icon and leaves its old pixmap alone; the
    // next state with a symbol draws it again.
    icon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
      icon->setPixmap(symbolPixmap(symbol, designPixelSize(11), color, QFont::Medium));
  };
  const QColor green = system_colors::green();
  const QColor orange = system_colors::orange();
  // Without a chapter the two widgets were hidden above and keep their last content, which is
  // brought up to date here once a chapter is there.
  if (chapter) {
    const bool included = chapter->isIncluded();
    showLabel(
        inclusionIcon_, inclusionLabel_,
        included ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("minus.circle"),
        audiobookText(included ? "speech.audiobook.v2.included" : "speech.audiobook.v2.excluded"),
        included ? green : audiobookSecondaryText());
  }
  const bool dirty = model_.dirty();
  // The spinner and the switch below use the same saveState rule, so the spinner turns only beside
  // the saving text.
  savingSpinner_->setVisible(saveState(model_.saving(), dirty) == SaveState::saving);
  switch (saveState(model_.saving(), dirty)) {
    case SaveState::saving:
      showLabel(saveStateIcon_, saveStateLabel_, QString(),
                audiobookText("speech.audiobook.v2.saving"), audiobookSecondaryText());
      break;
    case SaveState::unsaved:
      showLabel(saveStateIcon_, saveStateLabel_, QStringLiteral("circle.fill"),
                audiobookText("speech.audiobook.v2.unsaved"), orange);
      break;
    case SaveState::saved:
      showLabel(saveStateIcon_, saveStateLabel_, QStringLiteral("checkmark.circle.fill"),
                audiobookText("speech.audiobook.v2.saved"), green);
      break;
  }
  saveButton_->setEnabled(saveEnabled(dirty, model_.saving(), model_.conflict()));
  // An export in progress does not count: only a run makes the model active.
  generateChapter_->setEnabled(
      generateChapterEnabled(model_.busy(), model_.active(), model_.settingsSummary(), text));
}

QCoro::Task<void> DurableAudiobookView::copySettingsTask() {
  // The snapshot is taken when the task starts, so changes made to the speech settings during the
  // copy do not enter it. As a local of the coroutine it stays alive until the awaited call has
  // finished.
  const core::SpeechGenerationRequestSnapshot snapshot =
      speech_.currentSpeechGenerationRequestSnapshot(QStringLiteral("Audio"), std::nullopt);
  co_await model_.copySettings(snapshot);
}

// The title is set before the sheet is built, because the sheet's field takes its first text from
// splitTitle.
void DurableAudiobookView::openSplitSheet() {
  splitTitle = audiobookText("speech.audiobook.v2.split_default_title");
  splittingChapter_ = true;
  showSplitSheet();
}

void DurableAudiobookView::showSplitSheet() {
  if (splitSheet_) splitSheet_->close();
  QDialog* sheet = makeSheet(QStringLiteral("audiobookSplitSheet"), 430);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);
  // Headline: 13 bold.
  auto* heading = kitTextLabel(audiobookText("speech.audiobook.v2.split"), kBodyTextSize,
                               QFont::Bold, currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  layout->addWidget(heading);
  auto* body = kitTextLabel(audiobookText("speech.audiobook.v2.split_body"), 10, QFont::Normal,
                            audiobookSecondaryText(), sheet, true);
  setLookTextColor(*body, audiobookSecondaryText);
  layout->addWidget(body);
  auto* field = titleField(QStringLiteral("speech.audiobook.chapter_title"), splitTitle, sheet);
  field->setObjectName(QStringLiteral("title"));
  layout->addWidget(field);
  auto* row = new QHBoxLayout();
  auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* split =
      audiobookButton(audiobookText("speech.audiobook.v2.split"), sheet, {}, PillStyle::primary);
  split->setObjectName(QStringLiteral("split"));
  // A split needs both a title that is not blank and a place to cut, so a title of spaces leaves
  // the button disabled, and so does a chapter for which no offset is found.
  const auto enable = [this, split] {
    split->setEnabled(!trimmedTitle(splitTitle).isEmpty() && suggestedSplitOffset().has_value());
  };
  // Called once for the starting title, as textChanged is connected only afterwards.
  enable();
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(split);
  layout->addLayout(row);
  // Each change goes into splitTitle, from which both enable and the split handler read, so
  // neither has to reach for the field.
  connect(field, &QLineEdit::textChanged, sheet, [this, enable](const QString& text) {
    splitTitle = text;
    enable();
  });
  connect(cancel, &QAbstractButton::clicked, sheet, [this] {
    splittingChapter_ = false;
    if (splitSheet_) splitSheet_->close();
  });
  connect(split, &QAbstractButton::clicked, sheet, [this] {
    // The offset is asked for again at the click and not kept from the last enable, so the cut
    // fits the state at that moment. If there is none, or the title is blank, the sheet stays open
    // and nothing is split.
    const auto offset = suggestedSplitOffset();
    if (!offset) return;
    const QString title = trimmedTitle(splitTitle);
    if (title.isEmpty()) return;
    splittingChapter_ = false;
    if (splitSheet_) splitSheet_->close();
    // Started after the sheet is closed; title and offset are locals, so clearing the sheet's
    // state does not affect them.
    startDetached(model_.splitCurrentChapter(title, *offset));
  });
  // Covers the ways out that use neither button, such as Escape, so the flag does not stay set
  // after the sheet is gone.
  connect(sheet, &QDialog::finished, this, [this] { splittingChapter_ = false; });
  splitSheet_ = sheet;
  sheet->open();
}

}  // namespace ondara::app
