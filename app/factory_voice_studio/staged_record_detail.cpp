/*
 * Builds the detail of one staged record and its action bar, and updates an existing detail
 * without losing the edit in progress. makeStagedRecordDetail stacks header, information grid,
 * editor, reference card and error line in one scrolling column. refreshStagedRecordDetail later
 * finds those parts by object name, lets the editor synchronise itself and replaces the read-only
 * ones with new builds from the same helpers. The action bar is built separately from the record's
 * status, its audio path and the view's set of generating ids, and its buttons call back into the
 * view.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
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
#include "app/voice_common/flow_layout.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

namespace {

QWidget* makeHeader(const FactoryVoiceStagingRecord& record, QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("recordHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* names = new QVBoxLayout();
  names->setSpacing(5);
  // The platform has no rounded design of the system font: the name keeps the system design.
  names->addWidget(studioLabel(record.displayName, header, 24, QFont::Bold, std::nullopt,
                               QStringLiteral("recordTitle")));
  // The record's own id stands in until it has a factory voice id, so the line under the name is
  // filled either way.
  auto* id = studioLabel(record.factoryVoiceID.value_or(record.id), header, 12, QFont::DemiBold,
                         studioColor(StudioColor::secondary), QStringLiteral("recordID"));
  useMonospacedFont(*id);
  names->addWidget(id);
  row->addLayout(names, 1);
  // The names take the free room in place of a spacer; the badge keeps the row's 12 on both
  // sides of that spacer from them, 24 in all.
  row->addSpacing(12);
  // One colour derived from the status serves the badge's symbol, its text and, at 0.12 opacity,
  // its background. Symbol and label come from the same status, so the parts of the badge agree.
  const QColor color = studioColor(factoryStudioStatusColor(record.status));
  auto* badge = new QFrame(header);
  badge->setObjectName(QStringLiteral("statusBadge"));
  // The colours of the appearance shown: a new one builds the detail again.
  setContinuousSurface(*badge, 10, withOpacity(color, 0.12), Qt::transparent);
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(12, 8, 12, 8);
  badgeRow->setSpacing(6);
  // Bold, as the badge's text.
  auto* badgeSymbol =
      symbolMark(factoryStudioStatusSymbol(record.status), 12, color, QFont::Bold, badge);
  badgeRow->addWidget(badgeSymbol);
  auto* badgeText = new QLabel(factoryStudioStatusLabel(record.status), badge);
  badgeText->setObjectName(QStringLiteral("statusBadgeText"));
  badgeText->setTextFormat(Qt::PlainText);
  badgeText->setFont(kitFont(badgeText->font(), 12, QFont::Bold));
  badgeText->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(color)));
  badgeRow->addWidget(badgeText);
  // Centred in the row at its own height, not stretched to the names' column.
  row->addWidget(badge, 0, Qt::AlignVCenter);
  return header;
}

// The label is looked up from the resolved engine id, and stagedEngineLabel yields a text key that
// still has to be localized.
QString engineText(const FactoryVoiceStagingRecord& record) {
  return localizedString(stagedEngineLabel(record.resolvedEngineModelID()).key);
}

QWidget* makeReferenceCard(const FactoryVoiceStagingRecord& record, QWidget* parent) {
  QWidget* card = makeStudioCard(parent, QStringLiteral("referenceCard"));
  // Relies on makeStudioCard installing a QVBoxLayout, as the cast is not checked.
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->addWidget(studioLabel(localizedString(QStringLiteral("factory_studio.field.reference")),
                                card, 14, QFont::Bold));
  column->addWidget(studioLabel(record.referenceText, card, 13, QFont::Medium,
                                withOpacity(studioLabelText(), 0.86),
                                QStringLiteral("referenceText")));
  // The Chinese text is added only beside a reference in another language and only when there is
  // one; the same test lets the optional be dereferenced below. The language must be stored
  // exactly as "Chinese" to match.
  if (record.language != QLatin1String("Chinese") && hasText(record.referenceTextZh)) {
    // The label and its text: a stack of their own, 4 apart.
    auto* zh = new QVBoxLayout();
    zh->setSpacing(4);
    zh->addWidget(
        studioLabel(localizedString(QStringLiteral("factory_studio.field.reference_zh")), card, 11,
                    QFont::Bold, studioColor(StudioColor::secondary)));
    zh->addWidget(studioLabel(*record.referenceTextZh, card, 13, QFont::Medium,
                              withOpacity(studioLabelText(), 0.72),
                              QStringLiteral("referenceTextZh")));
    column->addLayout(zh);
  }
  // For this engine the design prompt is shown as a heading with separate chips, for other ids as
  // one plain label. Only the chips branch has the heading, and it stays even if instructTags
  // returns no tags.
  if (record.engineModelID == QStringLiteral("omnivoice")) {
    // The label and its chips: a stack of their own, 6 apart.
    auto* instruct = new QVBoxLayout();
    instruct->setSpacing(6);
    column->addLayout(instruct);
    instruct->addWidget(studioLabel(localizedString(QStringLiteral("factory_studio.field.instruct")),
                                    card, 11, QFont::Bold, studioColor(StudioColor::secondary)));
    auto* chips = new QWidget(card);
    chips->setObjectName(QStringLiteral("instructChips"));
    auto* flow = new SpacedFlowLayout(6, 8, chips);
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    for (const QString& tag : instructTags(record.designPrompt, record.language)) {
      auto* chip = new QLabel(chips);
      // Tags come from the record's prompt. Plain text keeps QLabel from reading a tag that looks
      // like markup as rich text.
      chip->setTextFormat(Qt::PlainText);
      chip->setText(tag);
      chip->setFont(kitFont(chip->font(), 11, QFont::DemiBold));
      setContinuousSurface(*chip, 4, withOpacity(accent, 0.15), Qt::transparent);
      chip->setStyleSheet(QStringLiteral("QLabel { padding: 4px 8px; }"));
      flow->addWidget(chip);
    }
    instruct->addWidget(chips);
  } else {
    column->addWidget(studioLabel(record.designPrompt, card, 12, QFont::Medium,
                                  studioColor(StudioColor::secondary),
                                  QStringLiteral("designPrompt")));
  }
  return card;
}

QWidget* makeRecordInfoGrid(const FactoryVoiceStagingRecord& record, QWidget* content) {
  // Ready means that a path is recorded; the file itself is not looked at. makeStagedActionBar
  // uses the same test to enable preview and approval.
  const bool hasAudio = record.referenceAudioPath.has_value();
  return makeInfoGrid(
      {makeInfoCell(QStringLiteral("factory_studio.field.engine"), engineText(record), content),
       makeInfoCell(QStringLiteral("factory_studio.field.language"),
                    voiceLanguageLabel(core::LanguageMetadata::displayName(record.language)),
                    content),
       makeInfoCell(QStringLiteral("factory_studio.field.gender"),
                    record.gender ? voiceGenderLabel(*record.gender)
                                  : localizedString(QStringLiteral("factory_studio.label.unset")),
                    content),
       makeInfoCell(QStringLiteral("factory_studio.field.tags"),
                    styleTagSummary(core::VoiceMetadata::normalizeStyleTags(record.styleTags)),
                    content),
       makeInfoCell(QStringLiteral("factory_studio.field.audio"),
                    localizedString(hasAudio ? QStringLiteral("factory_studio.label.ready")
                                             : QStringLiteral("factory_studio.label.missing")),
                    content)},
      content);
}

}  // namespace

// The symbol is chosen once from `playing`, and nothing here changes it when playback starts or
// stops. `toggle` is stored in the connection and runs long after this call, so it must own what
// it captures, as the callers do by copying the record or voice.
PillButton* makePreviewButton(FactoryVoiceStudioView& view, bool playing,
                              std::function<void()> toggle, QWidget* parent) {
  PillButton* button = makeStudioButton(
      playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
      QStringLiteral("factory_studio.action.preview"), QStringLiteral("previewButton"), parent);
  QObject::connect(button, &QAbstractButton::clicked, &view, std::move(toggle));
  return button;
}

// saveButton is only handed on by reference to makeStagedRecordEditor; this function neither reads
// nor sets it.
QWidget* makeStagedRecordDetail(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent) {
  auto [scroll, content, column] = makeDetailScroll(QStringLiteral("stagedRecordDetail"), parent);
  column->addWidget(makeHeader(record, content));
  column->addWidget(makeRecordInfoGrid(record, content));
  column->addWidget(makeStagedRecordEditor(view, record, saveButton, content));
  column->addWidget(makeReferenceCard(record, content));
  // The error label is made even when there is no error and is merely hidden.
  // refreshStagedRecordDetail can then show, change or hide it in place, without inserting a
  // widget into the column.
  auto* error = studioLabel(record.error.value_or(QString()), content, 12, QFont::DemiBold,
                            studioColor(StudioColor::red), QStringLiteral("recordError"));
  error->setVisible(hasText(record.error));
  column->addWidget(error);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

// Returns false when the widget is not a detail with an editor card, or when the editor cannot be
// synchronised with this record; the caller then needs a new detail. On true, the parts outside
// the editor show the record passed in.
bool refreshStagedRecordDetail(FactoryVoiceStudioView& view,
                               const FactoryVoiceStagingRecord& record, QWidget& detail) {
  auto* scroll = qobject_cast<QScrollArea*>(&detail);
  QWidget* content = scroll ? scroll->widget() : nullptr;
  auto* editor = content ? content->findChild<QWidget*>(QStringLiteral("editorCard")) : nullptr;
  // The editor goes first because it alone can refuse. Replacing the header or the cards before
  // this test could leave a detail with parts from two records.
  if (!editor || !syncStagedRecordEditor(view, record, *editor)) return false;
  // The labels of the record change; the scroll area, its offset and the editor (with the
  // keyboard focus) stay.
  replaceInColumn(*content->findChild<QWidget*>(QStringLiteral("recordHeader")),
                  makeHeader(record, content));
  // Each new part needs the same object name as the one it replaces, or the next refresh would not
  // find it; these lookups are dereferenced without a test.
  replaceInColumn(*content->findChild<QWidget*>(QStringLiteral("infoGrid")),
                  makeRecordInfoGrid(record, content));
  replaceInColumn(*content->findChild<QWidget*>(QStringLiteral("referenceCard")),
                  makeReferenceCard(record, content));
  auto* error = content->findChild<QLabel*>(QStringLiteral("recordError"));
  error->setText(record.error.value_or(QString()));
  error->setVisible(hasText(record.error));
  return true;
}

// The order of the calls is the order of the buttons. Each action keeps a copy of the record as it
// was when the bar was built, so a change in status, audio or busy state needs a new bar.
QWidget* makeStagedActionBar(FactoryVoiceStudioView& view, const FactoryVoiceStagingRecord& record,
                             QWidget* parent) {
  const FactoryVoiceStudioState& state = view.state();
  const bool busy = state.generatingIDs.contains(record.id);
  const bool hasAudio = record.referenceAudioPath.has_value();
  StudioActionBar actions = makeStudioActionBar(QStringLiteral("stagedActionBar"), busy, parent);
  actions.add(QStringLiteral("waveform"),
              hasAudio ? QStringLiteral("factory_studio.action.regenerate")
                       : QStringLiteral("factory_studio.action.generate"),
              QStringLiteral("generateAudioButton"), !busy,
              [&view, record] { view.startGenerateAudio(record); });
  PillButton* preview = makePreviewButton(
      view, view.isPlayingStagedSample(record),
      [&view, record] { view.toggleStagedSample(record); }, actions.bar);
  // The preview depends on audio alone and stays enabled during generation. Without audio it is
  // shown disabled, whereas makePresetActionBar leaves it out.
  preview->setEnabled(hasAudio);
  actions.row->addWidget(preview);
  // A record has either approve or reject, never both: "published" gets reject, any other status
  // approve. Approval needs audio, rejection does not. An idle, unpublished record without audio
  // can thus be generated or deleted, but not previewed or approved.
  if (record.status != QLatin1String("published")) {
    actions.add(QStringLiteral("checkmark"), QStringLiteral("factory_studio.action.approve"),
                QStringLiteral("approveButton"), hasAudio && !busy,
                [&view, record] { view.startApprove(record); });
  } else {
    actions.add(QStringLiteral("xmark"), QStringLiteral("factory_studio.action.reject"),
                QStringLiteral("rejectButton"), !busy,
                [&view, record] { view.startReject(record); });
  }
  // Deletion is offered in every status and blocked only while this record is generating.
  actions.add(QStringLiteral("trash"), QStringLiteral("factory_studio.action.delete"),
              QStringLiteral("deleteButton"), !busy,
              [&view, record] { view.requestDelete(record); });
  return actions.finish(state.itemFeedback, record.id);
}

}  // namespace ondara::app
