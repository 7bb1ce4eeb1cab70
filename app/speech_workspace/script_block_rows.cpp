// The script panel's block rows: speaker menu, editor, block tools and the add strip.
#include "app/speech_workspace/speech_script_panel.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::app {
namespace {

// The block tools' symbols: bold beside a title, semibold alone; the analysing card's cancel pill
// (the secondary pill label) draws its symbol semibold too.
PillButton* scriptPill(PillStyle style, const char* key, const char* symbol, const QString& name,
                       QWidget* parent) {
  PillLook look = pillLook(style);
  look.symbolWeight = style == PillStyle::accentTint ? QFont::Bold : QFont::DemiBold;
  auto* button = new PillButton(style, look, key ? QString::fromLatin1(key) : QString(),
                                QString::fromLatin1(symbol), parent);
  clickOnlyInsideShape(*button);
  button->setObjectName(name);
  return button;
}

}  // namespace

ScriptHoverReader::ScriptHoverReader(QWidget* content, std::function<void(bool)> onHoverChanged,
                                     QWidget* parent)
    : QWidget(parent), onHoverChanged_(std::move(onHoverChanged)) {
  setObjectName(QStringLiteral("scriptHoverReader"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(this);
  layout->addWidget(content);
  if (onHoverChanged_) onHoverChanged_(false);
}

void ScriptHoverReader::setHovering(bool hovering) {
  if (hovering == isHovering_) return;
  isHovering_ = hovering;
  if (onHoverChanged_) onHoverChanged_(hovering);
}

void ScriptHoverReader::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setHovering(true);
}

void ScriptHoverReader::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovering(false);
}

namespace {

// `content` in a hover reader that shows `revealed` only while the pointer is over it; hidden,
// `revealed` keeps its room.
QWidget* revealedOnHover(QWidget* content, QWidget* revealed, QWidget* parent,
                         int milliseconds = motion::toolbarReveal) {
  QSizePolicy keepsRoom = revealed->sizePolicy();
  keepsRoom.setRetainSizeWhenHidden(true);
  revealed->setSizePolicy(keepsRoom);
  QPointer<QWidget> shown = revealed;
  return new ScriptHoverReader(
      content,
      [shown, ms = milliseconds](bool hovering) {
        // Ease in and out, in place.
        if (shown) setVisibleSliding(*shown, hovering, animationDuration(ms), SlideEdge::none);
      },
      parent);
}

}  // namespace

void SpeechScriptPanel::renderRow(const core::SpeechScriptBlock& block,
                                  const RowControls& controls) {
  const auto& vm = host_.viewModel;
  const bool available = host_.services.selectedModelIsAvailable();
  const auto segment = vm.playableSpeechScriptSegment(block.id);
  const bool playable = segment.has_value();
  const bool regenerates = canRegenerateScriptBlock(vm, block, available);
  const std::optional<QString> path =
      segment && segment->artifact ? segment->artifact->path : std::nullopt;
  controls.play->setVisible(path.has_value());
  const bool playing =
      path && host_.services.isPlayingAudioArtifact && host_.services.isPlayingAudioArtifact(*path);
  controls.play->setTitleKey(playing ? QStringLiteral("speech.action.pause")
                                     : QStringLiteral("speech.action.play"));
  controls.play->setSystemImage(playing ? QStringLiteral("pause.fill")
                                        : QStringLiteral("play.fill"));
  // A tool that cannot act on the block takes no room.
  const auto cursor = cursorLocations_.constFind(block.id);
  controls.split->setVisible(vm.canSplitSpeechScriptBlock(
      block.id, cursor != cursorLocations_.cend() ? std::optional(*cursor) : std::nullopt));
  controls.merge->setVisible(vm.canMergeSpeechScriptBlockWithPrevious(block.id));
  controls.remove->setVisible(vm.state().speechScriptBlocks.size() >= 2);
  controls.regenerate->setVisible(regenerates);
  controls.regenerate->setToolTip(localizedString(scriptBlockRegenerateHintKey(vm, block)));
  controls.preview->setVisible(!regenerates && !playable &&
                               canGenerateScriptBlock(vm, block, available));
  const bool generatingThis = host_.generatingScriptBlockID() == block.id;
  controls.body->setEnabled(!generatingThis);
  // The row being generated is dimmed under its card.
  const bool dimmed = controls.body->graphicsEffect() != nullptr;
  if (generatingThis && !dimmed) {
    auto* effect = new QGraphicsOpacityEffect(controls.body);
    effect->setOpacity(0.5);
    controls.body->setGraphicsEffect(effect);
  } else if (!generatingThis && dimmed) {
    controls.body->setGraphicsEffect(nullptr);
  }
  controls.generating->setVisible(generatingThis);
}

bool SpeechScriptPanel::eventFilter(QObject* watched, QEvent* event) {
  auto* area = static_cast<QScrollArea*>(scroll_);
  if (event->type() == QEvent::Resize && (watched == area->viewport() || watched == list_)) {
    // After the layout has settled: more of the list may show now.
    QMetaObject::invokeMethod(this, &SpeechScriptPanel::buildVisibleRows, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void SpeechScriptPanel::fitEditor(OndaraStableTextEditor& editor) {
  // From the text alone at the list's nominal width 360, whatever the row's own width: in a
  // narrower row the extra wrapped lines scroll inside the editor.
  int height = scriptBlockEditorHeight(editor.toPlainText(), 360, editor.font());
  // Qt's plain-text editor keeps a scroll range unless its viewport holds the laid-out lines with
  // both document margins, a bit more than the measure above: the text laid out at 360 as the
  // editor lays it out (2 of padding each side) is never scrolled at that width.
  QTextDocument nominal;
  nominal.setDocumentLayout(new QPlainTextDocumentLayout(&nominal));
  nominal.setDefaultFont(editor.font());
  nominal.setDocumentMargin(editor.document()->documentMargin());
  // Broken as the editor breaks it: a word longer than the line wraps anywhere.
  QTextOption wrap = nominal.defaultTextOption();
  wrap.setWrapMode(hasWordWrapOpportunity(editor.toPlainText())
                       ? QTextOption::WrapAtWordBoundaryOrAnywhere
                       : QTextOption::WrapAnywhere);
  nominal.setDefaultTextOption(wrap);
  nominal.setPlainText(editor.toPlainText());
  nominal.setTextWidth(360 - 4);
  double laidOut = 2 * nominal.documentMargin();
  for (QTextBlock block = nominal.begin(); block.isValid(); block = block.next()) {
    laidOut += nominal.documentLayout()->blockBoundingRect(block).height();
  }
  height = std::max(height, static_cast<int>(std::ceil(laidOut)) + 2 * editor.frameWidth());
  if (editor.height() != height || editor.minimumHeight() != height) editor.setFixedHeight(height);
}

void SpeechScriptPanel::runScriptBlockOperation(
    const QString& blockID, std::function<QCoro::Task<void>(QString)> operation) {
  if (host_.generatingScriptBlockID()) return;
  host_.setGeneratingScriptBlockID(blockID);
  QPointer<SpeechScriptPanel> self(this);
  QCoro::connect(operation(blockID), this, [self, blockID] {
    if (self && self->host_.generatingScriptBlockID() == blockID) {
      self->host_.setGeneratingScriptBlockID(std::nullopt);
    }
  });
}

void SpeechScriptPanel::renderSpeakerMenu(QPushButton& button,
                                          const core::SpeechScriptBlock& block) {
  const auto& vm = host_.viewModel;
  QStringList key{block.speakerID};
  for (const auto& candidate : vm.state().speechScriptSpeakers) {
    key << candidate.id << candidate.roleKind << candidate.displayName;
  }
  const QString menuKey = key.join(QChar(0));
  if (button.property("menuKey").toString() == menuKey && button.menu()) return;
  button.setProperty("menuKey", menuKey);
  QPushButton* speakerButton = &button;
  const QString id = block.id;
  const auto speaker = vm.speechScriptSpeaker(block.speakerID);
  const QString speakerName =
      speaker ? scriptSpeakerDisplayName(speaker->displayName, speaker->roleKind)
              : localizedString("speech.script.speaker");
  auto* menu = new QMenu(speakerButton);
  for (const auto& candidate : vm.state().speechScriptSpeakers) {
    auto* action = new QWidgetAction(menu);
    action->setText(scriptSpeakerDisplayName(candidate.displayName, candidate.roleKind));
    // The block's own speaker carries the check mark.
    auto* entry =
        new CheckedMenuEntry(*action, action->text(), candidate.id == block.speakerID,
                             QFont::Normal, *menu);
    entry->setObjectName(QStringLiteral("speechScriptSpeakerEntry"));
    action->setDefaultWidget(entry);
    menu->addAction(action);
    const QString speakerID = candidate.id;
    connect(action, &QAction::triggered, this,
            [this, id, speakerID] { host_.viewModel.setSpeechScriptBlockSpeaker(id, speakerID); });
  }
  if (QMenu* before = speakerButton->menu()) before->deleteLater();
  speakerButton->setMenu(menu);
  // One line inside the 9-point sides, cut at the end; the whole name is the tooltip then.
  // The name as it stands: an "&" in it is no mnemonic.
  const QString shownName =
      QFontMetrics(speakerButton->font()).elidedText(speakerName, Qt::ElideRight, 180 - 2 * 9);
  speakerButton->setText(QString(shownName).replace(QLatin1Char('&'), QStringLiteral("&&")));
  speakerButton->setToolTip(shownName != speakerName ? speakerName : QString());
}

void SpeechScriptPanel::syncRows() {
  // Taken out of the list in order; the widgets stay where they are.
  while (QLayoutItem* item = rows_->takeAt(0)) delete item;
  const auto& blocks = host_.viewModel.state().speechScriptBlocks;
  QSet<QString> present;
  for (const auto& block : blocks) present.insert(block.id);
  for (auto* widgets : {&builtRows_, &pendingRows_, &addControls_}) {
    for (auto it = widgets->begin(); it != widgets->end();) {
      if (present.contains(it.key())) {
        ++it;
        continue;
      }
      // Hidden at once: a gone block's row lingers until the event loop deletes it.
      it.value()->hide();
      it.value()->deleteLater();
      editors_.remove(it.key());
      rowControls_.remove(it.key());
      it = widgets->erase(it);
    }
  }
  QFont font;
  font.setPixelSize(14);
  for (const auto& block : blocks) {
    QWidget* entry = builtRows_.value(block.id);
    if (entry) {
      renderSpeakerMenu(*rowControls_.value(block.id).speaker, block);
    } else {
      entry = pendingRows_.value(block.id);
      if (!entry) {
        entry = new QWidget(list_);
        entry->setObjectName(QStringLiteral("speechScriptBlockPending"));
        entry->setProperty("blockID", block.id);
        pendingRows_.insert(block.id, entry);
      }
      entry->setFixedHeight(rowChromeHeight_ + scriptBlockEditorHeight(block.text, 360, font));
    }
    rows_->addWidget(entry);
    QWidget*& add = addControls_[block.id];
    if (!add) add = addBlockControl(block.id);
    rows_->addWidget(add);
  }
  rows_->addStretch(1);
  buildVisibleRows();
}

void SpeechScriptPanel::buildVisibleRows() {
  if (pendingRows_.isEmpty()) return;
  auto* area = static_cast<QScrollArea*>(scroll_);
  // Half a screen beyond each edge, so a short scroll finds its rows built.
  const int reach = area->viewport()->height() / 2;
  const int top = area->verticalScrollBar()->value() - reach;
  const int bottom = area->verticalScrollBar()->value() + area->viewport()->height() + reach;
  const auto& blocks = host_.viewModel.state().speechScriptBlocks;
  int y = rows_->contentsMargins().top();
  for (int i = 0; i < rows_->count() && y <= bottom; ++i) {
    QLayoutItem* item = rows_->itemAt(i);
    QWidget* entry = item->widget();
    if (!entry) continue;
    // A row shown a moment ago is still hidden and would count as empty in the layout.
    const QString id = entry->property("blockID").toString();
    const bool pending = pendingRows_.value(id) == entry;
    int height = pending ? entry->minimumHeight() : entry->sizeHint().height();
    if (y + height >= top && pending) {
      for (const auto& block : blocks) {
        if (block.id != id) continue;
        QWidget* built = row(block);
        delete rows_->replaceWidget(entry, built);
        pendingRows_.remove(id);
        entry->hide();
        entry->deleteLater();
        builtRows_.insert(id, built);
        height = built->sizeHint().height();
        rowChromeHeight_ = height - editors_.value(id)->height();
        break;
      }
    }
    y += height + rows_->spacing();
  }
}

QWidget* SpeechScriptPanel::addBlockControl(const QString& blockID) {
  // A thin rule between blocks; pointing at it reveals the pill, a click anywhere on the strip
  // inserts a block of the same speaker after this one.
  auto* strip = new QPushButton();
  strip->setObjectName(QStringLiteral("speechScriptAddBlock"));
  strip->setProperty("blockID", blockID);
  strip->setFlat(true);
  strip->setFixedHeight(24);
  strip->setCursor(Qt::PointingHandCursor);
  strip->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  connect(strip, &QPushButton::clicked, this,
          [this, blockID] { host_.viewModel.addSpeechScriptBlock(blockID); });
  auto* layers = new QGridLayout(strip);
  layers->setContentsMargins(0, 0, 0, 0);
  auto* rule = new QFrame(strip);
  rule->setObjectName(QStringLiteral("speechScriptAddBlockRule"));
  rule->setFixedHeight(1);
  app::followAppearance(*rule, [rule] {
    rule->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(styleSheetColor(currentInk(0.08))));
  });
  rule->setAttribute(Qt::WA_TransparentForMouseEvents);
  layers->addWidget(rule, 0, 0);
  // The pill shows only while the strip is pointed at: the accent on the window's colour tinted
  // with it.
  auto* label = new QFrame(strip);
  label->setObjectName(QStringLiteral("speechScriptAddBlockPill"));
  auto* pill = new QHBoxLayout(label);
  pill->setContentsMargins(10, 6, 10, 6);
  pill->setSpacing(6);
  pill->addWidget(followingSymbolMark(
      QStringLiteral("plus"), 11, QFont::Bold, [] { return currentAccentColor(); }, label));
  pill->addWidget(followingTextLabel(
      localizedString("speech.script.add_block"), 12, QFont::Bold,
      [] { return currentAccentColor(); }, label));
  setContinuousSurface(*label, 8, [](const QWidget&) {
    return SurfaceColors{
        mixedColor(backdropColor(currentColorScheme()), currentAccentColor(), 0.12),
        Qt::transparent};
  });
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  layers->addWidget(label, 0, 0, Qt::AlignCenter);
  // The pill appears and goes at once, without a fade.
  return revealedOnHover(strip, label, list_, 0);
}

QWidget* SpeechScriptPanel::row(const core::SpeechScriptBlock& block) {
  const QString id = block.id;
  RowControls controls;
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("speechScriptBlock"));
  card->setProperty("blockID", id);
  auto* stack = new QGridLayout(card);
  // The row: 2 points above and below, no frame of its own.
  stack->setContentsMargins(0, 2, 0, 2);
  auto* body = new QWidget(card);
  body->setObjectName(QStringLiteral("speechScriptBlockBody"));
  controls.body = body;
  stack->addWidget(body, 0, 0);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  auto* toolbarWidget = new QWidget(body);
  toolbarWidget->setObjectName(QStringLiteral("speechScriptBlockToolbar"));
  controls.toolbar = toolbarWidget;
  auto* toolbar = new QHBoxLayout(toolbarWidget);
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setSpacing(8);
  auto* speakerButton = new QPushButton(body);
  speakerButton->setObjectName(QStringLiteral("speechScriptSpeakerMenu"));
  controls.speaker = speakerButton;
  // 180 points wide, the speaker's name in semibold strong ink on a faint fill that deepens
  // under the pointer.
  speakerButton->setFixedWidth(180);
  speakerButton->setFont(systemFont(13, QFont::DemiBold));
  speakerButton->setCursor(Qt::PointingHandCursor);
  renderSpeakerMenu(*speakerButton, block);
  app::followAppearance(*speakerButton, [speakerButton] {
    speakerButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                       "padding: 6px 9px 6px 9px; margin: 0; text-align: left; } "
                       "QPushButton::menu-indicator { image: none; width: 0; }")
            .arg(styleSheetColor(tones::strongText(currentColorScheme()))));
  });
  // The faint fill deepens under the pointer; the rounded rectangle is the press area.
  setContinuousSurface(*speakerButton, 8, [](const QWidget& button) {
    const double strength = button.underMouse() ? 0.82 : 0.48;
    return SurfaceColors{tones::ink(currentColorScheme(), 0.045 * strength, 0.04 * strength),
                         Qt::transparent};
  });
  clickOnlyInsideShape(*speakerButton, 8);
  header->addWidget(speakerButton);
  header->addStretch(1);
  header->addWidget(toolbarWidget);
  // Split, merge, play, regenerate or preview, delete.
  auto* split = scriptPill(PillStyle::icon, nullptr, "square.split.2x1",
                           QStringLiteral("speechScriptSplit"), card);
  split->setToolTip(localizedString("speech.script.split_block"));
  split->setAccessibleName(split->toolTip());
  connect(split, &QAbstractButton::clicked, this, [this, id] {
    const auto cursor = cursorLocations_.constFind(id);
    if (cursor != cursorLocations_.cend()) {
      host_.viewModel.splitSpeechScriptBlock(id, *cursor);
    } else {
      host_.viewModel.splitSpeechScriptBlock(id);
    }
  });
  toolbar->addWidget(split);
  controls.split = split;
  auto* merge = scriptPill(PillStyle::icon, nullptr, "arrow.up.to.line.compact",
                           QStringLiteral("speechScriptMerge"), card);
  merge->setToolTip(localizedString("speech.script.merge_previous"));
  merge->setAccessibleName(merge->toolTip());
  connect(merge, &QAbstractButton::clicked, this,
          [this, id] { host_.viewModel.mergeSpeechScriptBlockWithPrevious(id); });
  toolbar->addWidget(merge);
  controls.merge = merge;
  controls.play = scriptPill(PillStyle::accentTint, "speech.action.play", "play.fill",
                             QStringLiteral("speechScriptBlockPlay"), card);
  connect(controls.play, &QAbstractButton::clicked, this, [this, id] {
    const auto segment = host_.viewModel.playableSpeechScriptSegment(id);
    if (!segment || !segment->artifact || !segment->artifact->path) return;
    if (!host_.services.toggleAudioArtifact) return;
    QString title = localizedString("speech.script.speaker");
    for (const auto& block : host_.viewModel.state().speechScriptBlocks) {
      if (block.id != id) continue;
      if (const auto speaker = host_.viewModel.speechScriptSpeaker(block.speakerID)) {
        title = scriptSpeakerDisplayName(speaker->displayName, speaker->roleKind);
      }
    }
    host_.services.toggleAudioArtifact(*segment->artifact->path, title, true);
    host_.refresh();
  });
  toolbar->addWidget(controls.play);
  controls.regenerate =
      scriptPill(PillStyle::accentTint, "speech.script.regenerate_block", "arrow.clockwise",
                 QStringLiteral("speechScriptBlockRegenerate"), card);
  connect(controls.regenerate, &QAbstractButton::clicked, this, [this, id] {
    core::SpeechWorkspaceModel* vm = &host_.viewModel;
    runScriptBlockOperation(
        id, [vm](QString blockID) { return vm->regenerateSpeechScriptBlock(std::move(blockID)); });
  });
  toolbar->addWidget(controls.regenerate);
  controls.preview = scriptPill(PillStyle::accentTint, "speech.script.generate_preview", "waveform",
                                QStringLiteral("speechScriptBlockPreview"), card);
  connect(controls.preview, &QAbstractButton::clicked, this, [this, id] {
    core::SpeechWorkspaceModel* vm = &host_.viewModel;
    runScriptBlockOperation(id, [vm](QString blockID) {
      return vm->generateSpeechScriptBlockPreview(std::move(blockID));
    });
  });
  toolbar->addWidget(controls.preview);
  auto* remove =
      scriptPill(PillStyle::icon, nullptr, "trash", QStringLiteral("speechScriptDelete"), card);
  remove->setAccessibleName(localizedString("speech.script.delete_block"));
  connect(remove, &QAbstractButton::clicked, this,
          [this, id] { host_.viewModel.deleteSpeechScriptBlock(id); });
  toolbar->addWidget(remove);
  controls.remove = remove;
  layout->addLayout(header);

  OndaraStableTextEditor::Bindings bindings;
  bindings.text = {
      [this, id] {
        for (const auto& b : host_.viewModel.state().speechScriptBlocks) {
          if (b.id == id) return b.text;
        }
        return QString();
      },
      [this, id](const QString& value) { host_.viewModel.setSpeechScriptBlockText(id, value); }};
  bindings.onSelectionChanged = [this, id](TextRange range) {
    cursorLocations_.insert(id, range.location);
    for (const auto& shown : host_.viewModel.state().speechScriptBlocks) {
      const auto found = rowControls_.constFind(shown.id);
      if (shown.id == id && found != rowControls_.cend()) renderRow(shown, *found);
    }
  };
  QFont font;
  font.setPixelSize(14);
  auto* editor = new OndaraStableTextEditor(std::move(bindings), font, card);
  editor->setObjectName(QStringLiteral("speechScriptBlockEditor"));
  // The editor's height follows its text measured at 360; only a row narrower than that scrolls.
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor->setFrameShape(QFrame::NoFrame);
  // The text 10 in at the sides and 8 at the top and bottom: the document's 8 and 2 of padding.
  app::followAppearance(*editor, [editor] {
    editor->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: transparent; border: none; padding: 0px 2px; }"));
  });
  setContinuousSurface(*editor, 8, [](const QWidget&) {
    return SurfaceColors{withOpacity(Qt::black, currentSchemeIsLight() ? 0.012 : 0.035),
                         Qt::transparent};
  });
  // The hint shows while the trimmed text is empty (a block of blanks too): 14 points, the
  // secondary colour at 55 %, 8 from the top and 10 from the leading edge. Its colour follows
  // after the editor's style sheet, whose new polish would put back an earlier palette.
  QLabel* hint = followingTextLabel(
      localizedString("speech.script.write_block"), 14, QFont::Normal,
      [] { return withOpacity(currentSecondaryText(), 0.55); }, editor, false);
  hint->setObjectName(QStringLiteral("speechScriptBlockPlaceholder"));
  hint->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint->adjustSize();
  hint->move(10, 8);
  const auto showHint = [editor, hint] {
    hint->setVisible(editor->toPlainText().trimmed().isEmpty());
  };
  connect(editor, &QPlainTextEdit::textChanged, hint, showHint);
  editor->document()->setDocumentMargin(8);
  editor->updateView();
  showHint();
  editors_.insert(id, editor);
  layout->addWidget(editor, 0, Qt::AlignTop);
  connect(editor->document(), &QTextDocument::contentsChanged, editor,
          [editor] { fitEditor(*editor); });
  fitEditor(*editor);

  // Laid over the whole row while its block is generated: the window's colour see-through and
  // tinted with the accent, outlined in it, with the badge in the middle.
  auto* generating = new QFrame(card);
  generating->setObjectName(QStringLiteral("speechScriptBlockGenerating"));
  auto* centre = new QHBoxLayout(generating);
  auto* badgeFrame = new QFrame(generating);
  badgeFrame->setObjectName(QStringLiteral("speechScriptBlockGeneratingBadge"));
  // A soft shadow under the badge: black 0.06 (light) or 0.18 (dark), 12 wide, 5 down.
  auto* badgeShadow = new QGraphicsDropShadowEffect(badgeFrame);
  badgeShadow->setBlurRadius(12);
  badgeShadow->setOffset(0, 5);
  badgeFrame->setGraphicsEffect(badgeShadow);
  centre->addWidget(badgeFrame, 0, Qt::AlignCenter);
  auto* badge = new QHBoxLayout(badgeFrame);
  badge->setContentsMargins(14, 10, 14, 10);
  badge->setSpacing(10);
  auto* arc = new ProgressArc(16, tones::strongText(currentColorScheme()), badgeFrame);
  badge->addWidget(arc);
  QLabel* badgeText = kitTextLabel(localizedString("speech.script.generating_block"), 13,
                                   QFont::Bold, currentStrongText(), badgeFrame);
  badge->addWidget(badgeText);
  // The veil's outline is drawn with its surface; the sheet keeps its room.
  generating->setStyleSheet(
      QStringLiteral("QFrame#speechScriptBlockGenerating { border: 1px solid transparent; }"));
  setContinuousSurface(*generating, 8, [](const QWidget&) {
    const bool light = currentSchemeIsLight();
    const QColor accent = currentAccentColor();
    const QColor window = backdropColor(currentColorScheme());
    return SurfaceColors{
        withAlpha(mixedColor(window, accent, light ? 0.05 : 0.08), light ? 0.58 : 0.42),
        withOpacity(accent, 0.16)};
  });
  setContinuousSurface(*badgeFrame, 10, [](const QWidget&) {
    return SurfaceColors{
        withAlpha(backdropColor(currentColorScheme()), currentSchemeIsLight() ? 0.72 : 0.54),
        Qt::transparent};
  });
  app::followAppearance(*generating, [badgeShadow, arc] {
    badgeShadow->setColor(withOpacity(Qt::black, currentSchemeIsLight() ? 0.06 : 0.18));
    arc->setTint(tones::strongText(currentColorScheme()));
  });
  // After the veil's style sheet, whose new polish would put back an earlier palette.
  followTextColor(*badgeText, [] { return currentStrongText(); });
  stack->addWidget(generating, 0, 0);
  controls.generating = generating;
  rowControls_.insert(id, controls);
  renderRow(block, controls);

  // The toolbar shows and takes clicks only while the pointer is over the row; hidden, it keeps
  // its room.
  return revealedOnHover(card, toolbarWidget, list_);
}

}  // namespace ondara::app
