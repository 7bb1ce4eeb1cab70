#include "app/speech_workspace/speech_instructions_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/speech_workspace/speech_flow_layout.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

SpeechInstructionsPanel::SpeechInstructionsPanel(Hooks hooks, QWidget* parent)
    : QFrame(parent), hooks_(std::move(hooks)) {
  auto* panel = this;
  panel->setObjectName(QStringLiteral("speechInstructionsPanel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);

  field_ = new QWidget(panel);
  auto* field = new QVBoxLayout(field_);
  field->setContentsMargins(0, 0, 0, 0);
  field->setSpacing(6);
  OndaraStableTextEditor::Bindings bindings;
  bindings.text = {[this] { return hooks_.instructions(); },
                   [this](const QString& value) { hooks_.setInstructions(value); }};
  editor_ = new OndaraStableTextEditor(std::move(bindings), systemFont(13), panel);
  editor_->setObjectName(QStringLiteral("speechInstructionsEditor"));
  editor_->setPlaceholderText(localizedString("speech.composer.instructions.hint"));
  editor_->setFixedHeight(52);
  field->addWidget(editor_);
  auto* presets = new QScrollArea(panel);
  presets->setWidgetResizable(true);
  presets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presets->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presets->setFrameShape(QFrame::NoFrame);
  auto* presetRow = new QWidget(presets);
  auto* presetLayout = new QHBoxLayout(presetRow);
  presetLayout->setContentsMargins(0, 0, 0, 0);
  presetLayout->setSpacing(8);
  for (const QString& key : speechInstructionsPresetKeys()) {
    auto* chip =
        namedPill(PillStyle::secondary, key, QString(), QStringLiteral("speechPreset"), presetRow);
    connect(chip, &QAbstractButton::clicked, this,
            [this, key] { hooks_.applyPreset(localizedString(key)); });
    presetLayout->addWidget(chip);
    presetChips_.append(chip);
  }
  presetLayout->addStretch(1);
  presets->setWidget(presetRow);
  presets->setFixedHeight(presetRow->sizeHint().height() + 2);
  field->addWidget(presets);
  layout->addWidget(field_);

  const auto tagPalette = [this, panel](const QList<QString>& tags, const QString& name) {
    auto* palette = new QWidget(panel);
    palette->setObjectName(name);
    auto* flow = new SpeechFlowLayout(8, 8, palette);
    for (const QString& tag : tags) {
      auto* chip = namedPill(PillStyle::secondary, tag, QString(),
                             QStringLiteral("speechInlineTag"), palette);
      connect(chip, &QAbstractButton::clicked, this, [this, tag] { hooks_.insertInlineTag(tag); });
      flow->addWidget(chip);
    }
    return palette;
  };
  omnivoiceTags_ = tagPalette(omnivoiceInlineTags(), QStringLiteral("speechOmniVoiceTags"));
  layout->addWidget(omnivoiceTags_);
  voxcpmTags_ = new QWidget(panel);
  auto* vox = new QVBoxLayout(voxcpmTags_);
  vox->setContentsMargins(0, 0, 0, 0);
  vox->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->addWidget(
      plainTextLabel(localizedString("speech.composer.inline_tags.title"), voxcpmTags_, false));
  header->addWidget(
      plainTextLabel(localizedString("speech.composer.inline_tags.hint"), voxcpmTags_, false));
  header->addStretch(1);
  vox->addLayout(header);
  vox->addWidget(tagPalette(voxcpmInlineTags(), QStringLiteral("speechVoxCPMTags")));
  layout->addWidget(voxcpmTags_);
  layout->addStretch(1);
}

void SpeechInstructionsPanel::render(SpeechInstructionsComposerKind kind, bool shown,
                                     bool supportsInstructions) {
  setVisibleFading(*this, shown, animationDuration(motion::stateChange));
  field_->setVisible(kind == SpeechInstructionsComposerKind::instructions ||
                     kind == SpeechInstructionsComposerKind::voxcpmInstructionsAndTags);
  omnivoiceTags_->setVisible(kind == SpeechInstructionsComposerKind::omnivoiceTags);
  voxcpmTags_->setVisible(kind == SpeechInstructionsComposerKind::voxcpmInstructionsAndTags);
  editor_->setEnabled(supportsInstructions);
  editor_->updateView();
  for (auto* chip : presetChips_) chip->setEnabled(supportsInstructions);
}

}  // namespace ondara::app
