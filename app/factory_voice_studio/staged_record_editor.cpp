#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/factory_voice_studio/studio_pieces.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/flow_layout.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

namespace VoiceMetadata = core::VoiceMetadata;

namespace {

QLabel* smallTitle(const QString& key, QWidget* parent) {
  auto* label = plainTextLabel(localizedString(key), parent);
  label->setFont(kitFont(label->font(), 11, QFont::Bold));
  setStudioTextColor(*label, studioColor(StudioColor::secondary));
  return label;
}

QPlainTextEdit* textEditor(const QString& text, const QString& name, QWidget* parent) {
  auto* editor = new QPlainTextEdit(text, parent);
  editor->setObjectName(name);
  editor->setMinimumHeight(70);
  editor->setFont(kitFont(editor->font(), 13, QFont::Normal));
  // The surface is painted with continuous corners (a style sheet's radius draws circular ones);
  // the sheet keeps a clear border of the outline's width, and with it the padding makes the
  // text's insets: 6 leading, 6 above and below, 2 trailing.
  editor->document()->setDocumentMargin(0);
  editor->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: transparent; border: 1px solid "
                     "transparent; padding: 5px 1px 5px 5px; }"));
  setContinuousSurface(*editor, 14, [](const QWidget&) {
    return SurfaceColors{studioContrast(0.03), studioContrast(0.08)};
  });
  return editor;
}

QPushButton* stagedChip(const QString& text, bool selected, bool capsule, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCheckable(true);
  button->setChecked(selected);
  button->setFlat(true);
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  const QColor fill =
      selected ? (capsule ? withOpacity(accent, 0.8) : accent) : studioContrast(0.06);
  const QColor ink = selected ? QColor(Qt::white) : studioColor(StudioColor::secondary);
  // The capsules are outlined while not chosen (the outline inside their 10 x 5 padding), and
  // chosen ones read bold. The colours are those of the appearance shown: a new one builds the
  // editor again.
  const QColor outline = capsule && !selected ? studioContrast(0.1) : QColor(Qt::transparent);
  setContinuousSurface(*button, capsule ? kCapsuleRadius : 4, fill, outline);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1;"
                     " border: %4px solid transparent; padding: %5px %2px; font-size: 11px;"
                     " font-weight: %3; }")
          .arg(styleSheetColor(ink))
          .arg(9)
          .arg(capsule ? (selected ? 700 : 500) : 600)
          .arg(capsule ? 1 : 0)
          .arg(capsule ? 4 : 5));
  pointingCursor(*button);
  return button;
}

QWidget* omniVoiceTagSection(FactoryVoiceStudioView& view, const FactoryVoiceStagingRecord* record,
                             QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName(QStringLiteral("omniVoiceTagSection"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(smallTitle(QStringLiteral("factory_studio.field.voice_tags"), section));
  struct Group {
    QString labelKey;
    QList<QString> tags;
    bool accent;
  };
  QList<Group> groups{
      {QStringLiteral("factory_studio.field.age"), VoiceMetadata::omniVoiceAgeTagsEN(), false},
      {QStringLiteral("factory_studio.field.pitch"), VoiceMetadata::omniVoicePitchTagsEN(), false}};
  if (const auto accents = accentTagOptions(record)) {
    groups.append({record->language == QLatin1String("Chinese")
                       ? QStringLiteral("factory_studio.omnivoice_tag.dialect")
                       : QStringLiteral("factory_studio.omnivoice_tag.accent"),
                   *accents, true});
  }
  groups.append({QStringLiteral("factory_studio.field.special"),
                 VoiceMetadata::omniVoiceSpecialTagsEN(), false});
  for (const Group& group : groups) {
    auto* box = new QWidget(section);
    auto* groupColumn = new QVBoxLayout(box);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    groupColumn->setSpacing(6);
    groupColumn->addWidget(smallTitle(group.labelKey, box));
    auto* chips = new QWidget(box);
    auto* flow = new SpacedFlowLayout(6, 8, chips);
    for (const QString& tag : group.tags) {
      const bool selected = view.state().editor.omniVoiceTags.contains(tag);
      QPushButton* button = stagedChip(omniVoiceTagDisplay(tag, record), selected, true, chips);
      button->setObjectName(QStringLiteral("omniTag_") + tag);
      const QList<QString> members = group.tags;
      const bool accent = group.accent;
      QObject::connect(button, &QPushButton::clicked, &view, [&view, tag, members, accent] {
        view.chooseOmniVoiceTag(tag, members, accent);
        view.refreshEditor();
      });
      flow->addWidget(button);
    }
    groupColumn->addWidget(chips);
    column->addWidget(box);
  }
  return section;
}

}  // namespace

QWidget* makeStagedRecordEditor(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent) {
  const StudioEditor& editor = view.state().editor;
  const FactoryVoiceStagingRecord* selected = view.selectedRecord();
  QWidget* card = makeStudioCard(parent, QStringLiteral("editorCard"));
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  auto* title =
      plainTextLabel(localizedString(QStringLiteral("factory_studio.section.edit_selected")), card);
  title->setFont(kitFont(title->font(), 14, QFont::Bold));
  setStudioTextColor(*title, studioPrimaryText());
  column->addWidget(title);

  auto* first = new QHBoxLayout();
  first->setSpacing(10);
  auto* name = new QLineEdit(editor.name, card);
  name->setObjectName(QStringLiteral("editName"));
  useKitFieldLook(*name);
  name->setPlaceholderText(localizedString(QStringLiteral("factory_studio.field.name")));
  QObject::connect(name, &QLineEdit::textEdited, &view, [&view](const QString& text) {
    view.editor().name = text;
    view.editorChanged();
  });
  first->addWidget(name, 1);
  // A titled picker: its title before the menu, the menu of the picker's width.
  const auto titled = [card](const QString& titleKey, QComboBox* picker, int width) {
    auto* box = new QWidget(card);
    picker->setFixedWidth(width);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* title = plainTextLabel(localizedString(titleKey), box);
    title->setObjectName(picker->objectName() + QStringLiteral("Title"));
    title->setFont(kitFont(title->font(), 12, QFont::Medium));
    row->addWidget(title);
    row->addWidget(picker);
    return box;
  };
  auto* language = new QComboBox(card);
  language->setObjectName(QStringLiteral("editLanguage"));
  useKitFieldLook(*language);
  for (const QString& option : editLanguageOptions(selected, editor.language)) {
    language->addItem(studioLanguageLabel(option), option);
  }
  language->setCurrentIndex(std::max(0, language->findData(editor.language)));
  QObject::connect(language, &QComboBox::activated, &view, [&view, language](int index) {
    view.editor().language = language->itemData(index).toString();
    view.editorChanged();
  });
  first->addWidget(titled(QStringLiteral("factory_studio.field.language"), language, 150));
  auto* gender = new QComboBox(card);
  gender->setObjectName(QStringLiteral("editGender"));
  useKitFieldLook(*gender);
  for (const auto& [value, key] : {std::pair{"Female", "factory_studio.label.female"},
                                   std::pair{"Male", "factory_studio.label.male"},
                                   std::pair{"Neutral", "factory_studio.label.neutral"}}) {
    gender->addItem(localizedString(QString::fromLatin1(key)), QString::fromLatin1(value));
  }
  if (gender->findData(editor.gender) < 0) gender->addItem(editor.gender, editor.gender);
  gender->setCurrentIndex(gender->findData(editor.gender));
  QObject::connect(gender, &QComboBox::activated, &view, [&view, gender](int index) {
    view.editor().gender = gender->itemData(index).toString();
    view.editorChanged();
  });
  first->addWidget(titled(QStringLiteral("factory_studio.field.gender"), gender, 140));
  column->addLayout(first);

  auto* styleRow = new QHBoxLayout();
  styleRow->setSpacing(10);
  auto* styleTitle =
      plainTextLabel(localizedString(QStringLiteral("factory_studio.field.style")), card);
  styleTitle->setFont(kitFont(styleTitle->font(), 12, QFont::Medium));
  styleTitle->setFixedWidth(44);
  styleTitle->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  styleTitle->setContentsMargins(0, 5, 0, 0);
  setStudioTextColor(*styleTitle, studioColor(StudioColor::secondary));
  styleRow->addWidget(styleTitle, 0, Qt::AlignTop);
  auto* styleChips = new QWidget(card);
  auto* flow = new SpacedFlowLayout(6, 6, styleChips);
  for (const QString& tag : VoiceMetadata::recommendedStyleTags()) {
    QPushButton* button =
        stagedChip(voiceTagLabel(tag), editor.tags.contains(tag), false, styleChips);
    button->setObjectName(QStringLiteral("styleTag_") + tag);
    QObject::connect(button, &QPushButton::clicked, &view, [&view, tag] {
      view.toggleStyleTag(tag);
      view.refreshEditor();
    });
    flow->addWidget(button);
  }
  styleRow->addWidget(styleChips, 1);
  column->addLayout(styleRow);

  auto* summary = new QLineEdit(editor.summary, card);
  summary->setObjectName(QStringLiteral("editSummary"));
  useKitFieldLook(*summary);
  summary->setPlaceholderText(localizedString(QStringLiteral("factory_studio.field.summary")));
  QObject::connect(summary, &QLineEdit::textEdited, &view, [&view](const QString& text) {
    view.editor().summary = text;
    view.editorChanged();
  });
  column->addWidget(summary);

  column->addWidget(smallTitle(QStringLiteral("factory_studio.field.reference_text"), card));
  QPlainTextEdit* reference =
      textEditor(editor.referenceText, QStringLiteral("editReferenceText"), card);
  QObject::connect(reference, &QPlainTextEdit::textChanged, &view, [&view, reference] {
    view.editor().referenceText = reference->toPlainText();
    view.editorChanged();
  });
  column->addWidget(reference);

  if (record.engineModelID == QStringLiteral("omnivoice")) {
    column->addWidget(omniVoiceTagSection(view, selected, card));
  } else {
    column->addWidget(smallTitle(QStringLiteral("factory_studio.field.design_prompt"), card));
    QPlainTextEdit* prompt =
        textEditor(editor.designPrompt, QStringLiteral("editDesignPrompt"), card);
    QObject::connect(prompt, &QPlainTextEdit::textChanged, &view, [&view, prompt] {
      view.editor().designPrompt = prompt->toPlainText();
      view.editorChanged();
    });
    column->addWidget(prompt);
  }

  saveButton = makeStudioButton(QStringLiteral("checkmark.circle"),
                                QStringLiteral("factory_studio.action.save_changes"),
                                QStringLiteral("saveButton"), card);
  saveButton->setFillsWidth(true);
  QObject::connect(saveButton, &QAbstractButton::clicked, &view,
                   [&view, record] { view.startSaveEdits(record); });
  column->addWidget(saveButton);
  return card;
}

}  // namespace ondara::app
