/*
 * Builds the widgets of the preset voices tab from the view's current state: a filtered list, the
 * detail of the chosen voice and its action bar. Each builder reads the state or a PresetVoiceInfo
 * once and returns a finished widget, so the labels do not follow later changes by themselves.
 * Clicks and list selections go back to FactoryVoiceStudioView. To show a change without a
 * rebuild, refreshPresetDetail swaps the parts of an existing detail and syncPresetRowPlayButtons
 * updates the rows' play buttons. Both find their targets through object names and dynamic
 * properties set during the build, so the two sides must agree on them.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/factory_voice_studio/studio_pieces.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"

namespace ondara::app {

namespace {

// An unset gender is left out, so the line has two or three parts: a model "m1" without a gender
// gives "m1 · " and the language label, with no separator left over at the end. makePresetInfoGrid
// shows a placeholder for the same case instead.
QString detailLine(const PresetVoiceInfo& voice) {
  QStringList parts{voice.modelID,
                    voiceLanguageLabel(core::LanguageMetadata::displayName(voice.language))};
  if (voice.gender) parts.append(voiceGenderLabel(*voice.gender));
  return parts.join(QStringLiteral(" · "));
}

// The "playing" property records which symbol the button shows, and syncPresetRowPlayButtons
// compares against it. Property and icon must change together, or the sync would skip a button
// whose symbol is out of date.
void showRowPlaying(QToolButton& play, bool playing) {
  play.setProperty("playing", playing);
  play.setIcon(QIcon(symbolPixmap(
      playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"), 18,
      AppearanceContext::shared().themePalette().accent, QFont::Normal)));
}

// The row is a snapshot of the voice: mark, name and detail line are fixed once built, while the
// play button can be brought up to date in place by syncPresetRowPlayButtons.
QWidget* presetRow(FactoryVoiceStudioView& view, const PresetVoiceInfo& voice, QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setObjectName(QStringLiteral("presetRow"));
  // The colours of the appearance shown: a new one builds the list again.
  setContinuousSurface(*row, 8, studioContrast(0.03), Qt::transparent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(10);
  auto* icon = new QLabel(row);
  icon->setFixedWidth(18);
  icon->setAlignment(Qt::AlignCenter);
  // The row gives its symbols no weight: the regular one.
  icon->setPixmap(symbolPixmap(
      voice.hasSampleAudio ? QStringLiteral("waveform.circle.fill")
                           : QStringLiteral("circle.dashed"),
      14, studioColor(voice.hasSampleAudio ? StudioColor::green : StudioColor::secondary),
      QFont::Normal));
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  // One line each, cut at the end when the column is narrow.
  texts->addWidget(kitElidingLabel(voice.displayName, 12, QFont::Bold, studioPrimaryText(), row));
  texts->addWidget(kitElidingLabel(detailLine(voice), 10, QFont::Medium,
                                   studioColor(StudioColor::secondary), row));
  layout->addLayout(texts, 1);
  // The spacer of at least 4 after the texts: Qt puts no spacing beside a spacer, so it holds
  // the row's 10 before it as well.
  layout->addSpacing(14);
  if (voice.hasSampleAudio) {
    // The path is tested before it is dereferenced. hasSampleAudio and sampleAudioPath are
    // separate fields, so a voice may be flagged as having audio and carry no path; its button is
    // still made, with the play symbol.
    const bool playing = hasText(voice.sampleAudioPath) &&
                         view.playback().isPlayingAudioArtifact(*voice.sampleAudioPath);
    auto* play = new QToolButton(row);
    play->setObjectName(QStringLiteral("presetRowPlay"));
    play->setAutoRaise(true);
    // Stores the path for syncPresetRowPlayButtons, which has only the button to go by. A missing
    // path becomes an empty string, which the sync reads as not playing.
    play->setProperty("samplePath", voice.sampleAudioPath.value_or(QString()));
    showRowPlaying(*play, playing);
    play->setIconSize({18, 18});
    OndaraHoverEffect::apply(*play, {OndaraHoverShape::circle(), 0.05, 0.14, 1.0, 0.12});
    pointingCursor(*play);
    // The lambda keeps its own copy of the voice, since the reference passed in may be gone by the
    // time of a click. The view is the context object, so Qt drops the connection when the view is
    // destroyed and the captured reference is not used after that.
    QObject::connect(play, &QToolButton::clicked, &view,
                     [&view, voice] { view.togglePresetSample(voice); });
    layout->addWidget(play);
  }
  return row;
}

QWidget* hint(const QString& key, QWidget* parent) {
  auto* label = studioLabel(localizedString(key), parent, 12, QFont::Medium,
                            studioColor(StudioColor::secondary), QStringLiteral("presetHint"));
  label->setAlignment(Qt::AlignCenter);
  // Keeps the key beside the translated text, so the hint shown can be told apart without
  // comparing localized strings.
  label->setProperty("textKey", key);
  return label;
}

QWidget* makePresetHeader(const PresetVoiceInfo& voice, QWidget* content) {
  auto* box = new QWidget(content);
  box->setObjectName(QStringLiteral("presetHeader"));
  auto* header = new QHBoxLayout(box);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(12);
  auto* names = new QVBoxLayout();
  names->setSpacing(5);
  // The platform has no rounded design of the system font: the name keeps the system design.
  names->addWidget(studioLabel(voice.displayName, content, 24, QFont::Bold, std::nullopt,
                               QStringLiteral("presetTitle")));
  QLabel* id = studioLabel(voice.id, content, 12, QFont::DemiBold,
                          studioColor(StudioColor::secondary), QStringLiteral("presetID"));
  useMonospacedFont(*id);
  names->addWidget(id);
  // Attaching this layout moves its labels from content to box, the widget the header layout is
  // installed on. refreshPresetDetail relies on that: when it replaces the header, the labels
  // belong to the box and go with it.
  header->addLayout(names, 1);
  // The names take the free room in place of a spacer; the badge keeps the row's 12 on both
  // sides of that spacer from them, 24 in all.
  header->addSpacing(12);
  // Text, ink and fill of the badge each test hasSampleAudio on their own, so a further state
  // would need its own case in all three.
  auto* badge = new QLabel(content);
  badge->setObjectName(QStringLiteral("presetBadge"));
  badge->setTextFormat(Qt::PlainText);
  badge->setText(localizedString(voice.hasSampleAudio
                                     ? QStringLiteral("factory_studio.label.sample_ready")
                                     : QStringLiteral("factory_studio.label.no_sample")));
  badge->setFont(kitFont(badge->font(), 12, QFont::Bold));
  const QColor ink =
      studioColor(voice.hasSampleAudio ? StudioColor::green : StudioColor::secondary);
  const QColor fill = voice.hasSampleAudio ? withOpacity(studioColor(StudioColor::green), 0.12)
                                           : studioContrast(0.06);
  setContinuousSurface(*badge, 10, fill, Qt::transparent);
  badge->setStyleSheet(
      QStringLiteral("QLabel { color: %1; padding: 8px 12px; }").arg(styleSheetColor(ink)));
  header->addWidget(badge, 0, Qt::AlignVCenter);
  return box;
}

QWidget* makePresetInfoGrid(const PresetVoiceInfo& voice, QWidget* content) {
  QList<QWidget*> cells{
      makeInfoCell(QStringLiteral("factory_studio.field.model"), voice.modelID, content),
      makeInfoCell(QStringLiteral("factory_studio.field.language"),
                   voiceLanguageLabel(core::LanguageMetadata::displayName(voice.language)),
                   content),
      makeInfoCell(QStringLiteral("factory_studio.field.gender"),
                   voice.gender ? voiceGenderLabel(*voice.gender)
                                : localizedString(QStringLiteral("factory_studio.label.unset")),
                   content)};
  // The description cell is made only when there is text, so the grid has five cells without a
  // description and six with one. It is appended here to stand before the runtime id and audio
  // cells.
  if (!voice.description.isEmpty()) {
    cells.append(makeInfoCell(QStringLiteral("factory_studio.field.voice_description"),
                              voice.description, content));
  }
  cells.append(makeInfoCell(QStringLiteral("factory_studio.field.runtime_voice_id"),
                            voice.runtimeVoiceID, content));
  cells.append(makeInfoCell(
      QStringLiteral("factory_studio.field.sample_audio"),
      localizedString(voice.hasSampleAudio ? QStringLiteral("factory_studio.label.ready")
                                           : QStringLiteral("factory_studio.label.missing")),
      content));
  return makeInfoGrid(cells, content);
}

QWidget* makeSampleCard(const PresetVoiceInfo& voice, QWidget* content) {
  QWidget* card = makeStudioCard(content, QStringLiteral("sampleCard"));
  // The cast is unchecked: it holds only while makeStudioCard gives its card a QVBoxLayout.
  auto* cardColumn = static_cast<QVBoxLayout*>(card->layout());
  cardColumn->addWidget(studioLabel(
      localizedString(QStringLiteral("factory_studio.field.sample_text")), card, 14, QFont::Bold));
  if (!voice.sampleText.isEmpty()) {
    cardColumn->addWidget(studioLabel(voice.sampleText, card, 13, QFont::Medium,
                                      withOpacity(studioLabelText(), 0.86), QStringLiteral("sampleText")));
    // The Chinese text accompanies a sample in another language, so it is left out for a Chinese
    // voice and when it is empty. The comparison is exact and case-sensitive: it expects the
    // language stored as "Chinese", and a code such as "zh" would not match.
    if (voice.language != QLatin1String("Chinese") && !voice.sampleTextZh.isEmpty()) {
      // The label and its text: a stack of their own, 4 apart.
      auto* zh = new QVBoxLayout();
      zh->setSpacing(4);
      zh->addWidget(
          studioLabel(localizedString(QStringLiteral("factory_studio.field.reference_zh")), card,
                      11, QFont::Bold, studioColor(StudioColor::secondary)));
      zh->addWidget(studioLabel(voice.sampleTextZh, card, 13, QFont::Medium,
                                withOpacity(studioLabelText(), 0.72), QStringLiteral("sampleTextZh")));
      cardColumn->addLayout(zh);
    }
  } else {
    // Without a sample text the card shows this placeholder alone, even if sampleTextZh is filled.
    cardColumn->addWidget(studioLabel(
        localizedString(QStringLiteral("factory_studio.label.no_sample_text")), card, 12,
        QFont::Medium, studioColor(StudioColor::secondary), QStringLiteral("noSampleText")));
  }
  return card;
}

}  // namespace

// Builds the panel from top to bottom. The header and the filter come before the test for an empty
// list, so the refresh button is there even when no row can be shown, and so is the filter if
// there are several to choose from.
QWidget* makePresetListPanel(FactoryVoiceStudioView& view, QWidget* parent) {
  const FactoryVoiceStudioState& state = view.state();
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("presetListPanel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 14, 16, 0);
  header->addWidget(studioLabel(presetListTitle(state.presetVoices, state.presetModelFilter), panel,
                                13, QFont::Bold, std::nullopt, QStringLiteral("presetListTitle")),
                    1);
  // A plain symbol with the kit's hover, not a filled tile.
  auto* refresh = new QToolButton(panel);
  refresh->setObjectName(QStringLiteral("presetRefreshButton"));
  refresh->setAutoRaise(true);
  // At 11 points, no weight given: the regular one. The plain style gives the symbol the primary
  // foreground and the button no size of its own: it is as large as the symbol.
  refresh->setIcon(QIcon(symbolPixmap(QStringLiteral("arrow.clockwise"), 11, studioPrimaryText(),
                                      QFont::Normal)));
  refresh->setIconSize({11, 11});
  refresh->setStyleSheet(
      QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
  nameSymbolButton(*refresh, localizedString("factory_studio.action.refresh_presets"));
  OndaraHoverEffect::apply(*refresh, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  pointingCursor(*refresh);
  // The button looks at the batch flag alone, not at generatingIDs, from which makePresetActionBar
  // takes the busy state of a single voice.
  refresh->setEnabled(!state.isBatchBusy);
  QObject::connect(refresh, &QAbstractButton::clicked, &view,
                   [&view] { view.startLoadPresetVoices(); });
  header->addWidget(refresh);
  column->addLayout(header);

  const QList<PresetVoiceModelFilter> filters = availablePresetFilters(state.presetVoices);
  // With no filter or just one there is nothing to choose between, so the segments appear from two
  // upwards.
  if (filters.size() >= 2) {
    QList<std::pair<QString, QString>> filterSegments;
    for (const PresetVoiceModelFilter filter : filters) {
      filterSegments.append({presetFilterLabelKey(filter),
                             QStringLiteral("presetFilter_") + presetFilterLabelKey(filter)});
    }
    // indexOf turns the current filter into a segment position: the second of three filters gives
    // 1. A filter that is not among the available ones gives -1, which leaves no segment chosen.
    auto* segments = makeStudioSegments(
        filterSegments, static_cast<int>(filters.indexOf(state.presetModelFilter)), panel);
    segments->setContentsMargins(16, 0, 16, 0);
    // The segments were appended in the order of filters, so a clicked index leads back to the
    // filter at the same place. The lambda holds its own copy of the list, because the local one
    // ends with this function.
    QObject::connect(segments, &SegmentedModeControl::segmentClicked, &view,
                     [&view, filters](int index) { view.setPresetModelFilter(filters.at(index)); });
    column->addWidget(segments);
  }

  const QList<PresetVoiceInfo> shown =
      filteredPresetVoices(state.presetVoices, state.presetModelFilter);
  if (state.presetVoices.isEmpty() || shown.isEmpty()) {
    column->addStretch(1);
    // Having no presets and having none for the filter are told apart: with five presets of which
    // none passes the filter, the hint is no_preset_for_model. The equal stretches above and below
    // centre it in the panel.
    column->addWidget(hint(state.presetVoices.isEmpty()
                               ? QStringLiteral("factory_studio.hint.no_preset_start_engine")
                               : QStringLiteral("factory_studio.hint.no_preset_for_model"),
                           panel));
    column->addStretch(1);
    return panel;
  }
  auto* list = new QListWidget(panel);
  list->setObjectName(QStringLiteral("presetVoiceList"));
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
  const std::optional<PresetVoiceInfo> chosen = view.selectedPreset();
  for (const PresetVoiceInfo& voice : shown) {
    // Constructing the item with the list appends it at once. That has to happen before
    // setItemWidget, which works on an item already in the list.
    auto* item = new QListWidgetItem(list);
    item->setData(Qt::UserRole, voice.id);
    QWidget* row = presetRow(view, voice, list);
    // An item does not take its size from its widget. Without this copy of the row's size hint,
    // the list would lay the item out at its default height and the two lines of text would not
    // fit.
    item->setSizeHint(row->sizeHint());
    list->setItemWidget(item, row);
    // If the filter hides the chosen voice, no item matches and none is made current here; the
    // view's own selection is left as it is.
    if (chosen && chosen->id == voice.id) list->setCurrentItem(item);
  }
  // Connected only after the list is filled, so that setCurrentItem in the loop above does not
  // come back to the view as a selection by the user.
  QObject::connect(list, &QListWidget::currentItemChanged, &view, [&view](QListWidgetItem* item) {
    // Qt passes a null item when the list no longer has a current one; the view's selection is
    // then kept.
    if (item) view.selectPreset(item->data(Qt::UserRole).toString());
  });
  column->addWidget(list, 1);
  return panel;
}

// Shows either a hint or the whole detail of the selected voice. The child names and the
// "presetID" property set here are what refreshPresetDetail later uses to decide whether this
// widget can be updated in place.
QWidget* makePresetDetail(FactoryVoiceStudioView& view, QWidget* parent) {
  auto [scroll, content, column] = makeDetailScroll(QStringLiteral("presetDetail"), parent);
  const std::optional<PresetVoiceInfo> selected = view.selectedPreset();
  if (!selected) {
    // The hint's stack is padded 20 on every edge, without the detail's extra 100 below.
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(studioLabel(
        localizedString(QStringLiteral("factory_studio.hint.select_preset")), content, 13,
        QFont::Medium, studioColor(StudioColor::secondary), QStringLiteral("presetSelectHint")));
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
  }
  column->addWidget(makePresetHeader(*selected, content));
  column->addWidget(makePresetInfoGrid(*selected, content));
  column->addWidget(makeSampleCard(*selected, content));
  column->addStretch(1);
  scroll->setWidget(content);
  // Marks which voice the detail belongs to. The hint returned above carries no such property, so
  // it is not taken for the detail of a voice once one is selected.
  scroll->setProperty("presetID", selected->id);
  return scroll;
}

// presetRow has internal linkage; this function makes the same row available outside this source
// file.
QWidget* makePresetRow(FactoryVoiceStudioView& view, const PresetVoiceInfo& voice,
                       QWidget* parent) {
  return presetRow(view, voice, parent);
}

// Updates the detail in place if it already shows the selected voice. A false result means nothing
// was touched: no voice is selected, the widget is not a scroll area, or it was built for another
// voice, and the caller needs a new detail from makePresetDetail.
bool refreshPresetDetail(FactoryVoiceStudioView& view, QWidget& detail) {
  const std::optional<PresetVoiceInfo> selected = view.selectedPreset();
  auto* scroll = qobject_cast<QScrollArea*>(&detail);
  if (!selected || !scroll || scroll->property("presetID").toString() != selected->id) {
    return false;
  }
  // The voice's labels change; the scroll area and its offset stay.
  QWidget* content = scroll->widget();
  // The matching id shows that makePresetDetail filled this content, so the three parts are
  // expected to exist and the lookups are dereferenced without a test. A part renamed in its
  // builder must be renamed here too.
  replaceInColumn(*content->findChild<QWidget*>(QStringLiteral("presetHeader")),
                  makePresetHeader(*selected, content));
  replaceInColumn(*content->findChild<QWidget*>(QStringLiteral("infoGrid")),
                  makePresetInfoGrid(*selected, content));
  replaceInColumn(*content->findChild<QWidget*>(QStringLiteral("sampleCard")),
                  makeSampleCard(*selected, content));
  return true;
}

// Searches the whole tree below root, so any ancestor of the rows will do; a null root is accepted
// and does nothing. The state comes from the path stored on each button, which means rows need no
// link back to their voice.
void syncPresetRowPlayButtons(FactoryVoiceStudioView& view, QWidget* root) {
  if (!root) return;
  for (QToolButton* play : root->findChildren<QToolButton*>(QStringLiteral("presetRowPlay"))) {
    const QString path = play->property("samplePath").toString();
    const bool playing = !path.isEmpty() && view.playback().isPlayingAudioArtifact(path);
    // Redraws only on a change: a button already marked as playing whose sample is still playing
    // keeps its icon, and no new pixmap is made.
    if (play->property("playing").toBool() != playing) showRowPlaying(*play, playing);
  }
}

// Busy is decided per voice: while one is generating, the bar of another stays usable. The actions
// hold a copy of the voice as it was when the bar was built, so a changed voice needs a new bar.
QWidget* makePresetActionBar(FactoryVoiceStudioView& view, const PresetVoiceInfo& voice,
                             QWidget* parent) {
  const FactoryVoiceStudioState& state = view.state();
  const bool busy = state.generatingIDs.contains(voice.id);
  StudioActionBar actions = makeStudioActionBar(QStringLiteral("presetActionBar"), busy, parent);
  actions.add(QStringLiteral("text.badge.sparkles"),
              voice.sampleText.isEmpty() ? QStringLiteral("factory_studio.action.generate_text")
                                         : QStringLiteral("factory_studio.action.regenerate_text"),
              QStringLiteral("generateTextButton"), !busy,
              [&view, voice] { view.startGenerateSampleText(voice); });
  // The preview needs both the flag and a path, unlike the row's play button, which needs the flag
  // alone. It is not tied to busy, so an existing sample can be played while a new one is being
  // made.
  if (voice.hasSampleAudio && voice.sampleAudioPath) {
    const bool playing = hasText(voice.sampleAudioPath) &&
                         view.playback().isPlayingAudioArtifact(*voice.sampleAudioPath);
    actions.row->addWidget(makePreviewButton(
        view, playing, [&view, voice] { view.togglePresetSample(voice); }, actions.bar));
  }
  // Audio also needs a sample text: an idle voice with an empty text has its text button enabled
  // and this one disabled.
  actions.add(QStringLiteral("waveform"),
              voice.hasSampleAudio ? QStringLiteral("factory_studio.action.regenerate_audio")
                                   : QStringLiteral("factory_studio.action.generate_audio"),
              QStringLiteral("generateSampleAudioButton"), !busy && !voice.sampleText.isEmpty(),
              [&view, voice] { view.startGenerateSampleAudio(voice); });
  return actions.finish(state.itemFeedback, voice.id);
}

}  // namespace ondara::app
