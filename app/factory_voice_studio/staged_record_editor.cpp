/*
 * Builds the card that edits the draft of a staged record, and later brings an existing card into
 * line with that draft. Typed text and picker choices go straight into the view's editor state,
 * while chips ask the view to change its tags and then to refresh. The sync finds widgets by
 * object name and dynamic property, so building and syncing have to agree on those names. The card
 * also carries a shape string for the rows it was built with; a sync that needs another shape
 * touches nothing and returns false.
 */
#include <QActionGroup>
#include <functional>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QToolButton>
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

// Checks the option of `value` and shows its text; none for a value without an option.
void showPickerValue(QToolButton& picker, const QString& value) {
  // The loop visits every option rather than stopping at the match, so the check of an earlier
  // choice is cleared too. setChecked does not emit triggered, so showing a value does not run the
  // picker's callback.
  QString text;
  for (QAction* option : picker.menu()->actions()) {
    const bool chosen = option->data().toString() == value;
    option->setChecked(chosen);
    if (chosen) text = option->text();
  }
  picker.setText(text);
}

// A picker: a menu button showing the text of the chosen option. (A combo box's style sheet
// counts its drop-down box twice, which leaves its text too little of the picker's width.)
QToolButton* makePicker(const QString& name, std::function<void(const QString&)> chosen,
                        QWidget* parent) {
  auto* picker = new QToolButton(parent);
  picker->setObjectName(name);
  picker->setPopupMode(QToolButton::InstantPopup);
  picker->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* menu = new QMenu(picker);
  menu->setObjectName(name + QStringLiteral("Menu"));
  picker->setMenu(menu);
  useKitFieldLook(*picker);
  QObject::connect(menu, &QMenu::triggered, picker,
                   [picker, chosen = std::move(chosen)](QAction* option) {
                     const QString value = option->data().toString();
                     showPickerValue(*picker, value);
                     chosen(value);
                   });
  return picker;
}

// Options as (value, text) pairs, in order; the menu is made again only when they differ.
void setPickerOptions(QToolButton& picker, const QList<std::pair<QString, QString>>& options) {
  // The picker must already have its menu, as makePicker gives it. A rebuild leaves no option
  // checked and the old text on the picker, so showPickerValue has to follow.
  QMenu& menu = *picker.menu();
  QList<std::pair<QString, QString>> shown;
  for (const QAction* option : menu.actions())
    shown.append({option->data().toString(), option->text()});
  if (shown == options) return;
  menu.clear();
  // clear() deletes the menu's actions but not their group, which is a child of the menu; without
  // this line each rebuild would leave one more empty group behind.
  qDeleteAll(menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
  auto* group = new QActionGroup(&menu);
  for (const auto& [value, text] : options) {
    QAction* option = menu.addAction(text);
    option->setData(value);
    option->setCheckable(true);
    group->addAction(option);
  }
}

// The gender options, values and the texts they show, in picker order.
QList<std::pair<QString, QString>> genderOptions() {
  QList<std::pair<QString, QString>> options;
  // The first of each pair goes into the draft, the second is only looked up for display.
  // showPickerValue matches exactly, so a stored "female" would check none of these.
  for (const auto& [value, key] : {std::pair{"Female", "factory_studio.label.female"},
                                   std::pair{"Male", "factory_studio.label.male"},
                                   std::pair{"Neutral", "factory_studio.label.neutral"}}) {
    options.append({QString::fromLatin1(value), localizedString(QString::fromLatin1(key))});
  }
  return options;
}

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

// Colours and weight of a chip chosen or not; a click restyles the chip in place.
void restyleChip(QPushButton& chip, bool selected) {
  const bool capsule = chip.property("capsule").toBool();
  QPushButton* button = &chip;
  // setChecked emits toggled but not clicked, so restyling does not run the chip's click handler.
  button->setChecked(selected);
  // The look last drawn, kept apart from the check because a click flips the check before anything
  // is redrawn.
  button->setProperty("chosen", selected);
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  const QColor fill =
      selected ? (capsule ? withOpacity(accent, 0.8) : accent) : studioContrast(0.06);
  const QColor ink = selected ? QColor(Qt::white) : studioColor(StudioColor::secondary);
  // The capsules are outlined while not chosen (the outline inside their 10 x 5 padding), and
  // chosen ones read bold. The colours are those of the appearance shown: a new one builds the
  // editor again.
  const QColor outline = capsule && !selected ? studioContrast(0.1) : QColor(Qt::transparent);
  setContinuousSurface(*button, capsule ? kCapsuleRadius : 4, fill, outline);
  // Border and padding add up to 5 above and below for both kinds: 1 + 4 for a capsule, 0 + 5 for
  // a rectangular chip. Sideways a capsule gets 1 + 9 = 10, the other 9. The arg calls fill %1 to
  // %5 in order, so each has to keep its place in the chain.
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1;"
                     " border: %4px solid transparent; padding: %5px %2px; font-size: 11px;"
                     " font-weight: %3; }")
          .arg(styleSheetColor(ink))
          .arg(9)
          .arg(capsule ? (selected ? 700 : 500) : 600)
          .arg(capsule ? 1 : 0)
          .arg(capsule ? 4 : 5));
}

// Makes a checkable chip. "capsule" must be set before restyleChip, which reads it; "chipTag"
// holds the raw tag and marks the button as a chip for syncStagedRecordEditor, while `text` is
// only its label.
QPushButton* stagedChip(const QString& text, const QString& tag, bool selected, bool capsule,
                        QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCheckable(true);
  button->setFlat(true);
  button->setProperty("capsule", capsule);
  button->setProperty("chipTag", tag);
  restyleChip(*button, selected);
  pointingCursor(*button);
  return button;
}

// What decides the editor's rows: the tag section of an OmniVoice record (with its accent or
// dialect group) or the design prompt of the others.
QString editorShape(const FactoryVoiceStagingRecord& record,
                    const FactoryVoiceStagingRecord* selected) {
  // An OmniVoice record with "Chinese" as the selected language and an accent list gives
  // "omnivoice:Chinese:accents". The language is that of the selected record, not of the draft, so
  // picking another one in the editor does not by itself change the shape.
  if (record.engineModelID != QStringLiteral("omnivoice")) return QStringLiteral("prompt");
  const auto accents = accentTagOptions(selected);
  return QStringLiteral("omnivoice:") + (selected ? selected->language : QString()) +
         (accents ? QStringLiteral(":accents") : QString());
}

// Lays out a heading and a wrapping row of capsules for each tag group: age, pitch, accent or
// dialect when there is a list, then special. The record's language is read only inside the accent
// branch, so accentTagOptions has to give no list for a null record.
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
      QPushButton* button =
          stagedChip(omniVoiceTagDisplay(tag, record), tag, selected, true, chips);
      button->setObjectName(QStringLiteral("omniTag_") + tag);
      // Copies for the click handler, which runs after the local `groups` list is gone.
      const QList<QString> members = group.tags;
      const bool accent = group.accent;
      // The view gets the tag together with all tags of its group and the accent flag. The refresh
      // comes second so that it works from the changed tag set.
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

// Two sources feed the card: `record` gives the engine and the id, while the field values come
// from the view's draft, so a rebuilt card shows unsaved edits again. `saveButton` is set to a
// button the card owns, so that pointer is good only as long as the card.
QWidget* makeStagedRecordEditor(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent) {
  const StudioEditor& editor = view.state().editor;
  const FactoryVoiceStagingRecord* selected = view.selectedRecord();
  QWidget* card = makeStudioCard(parent, QStringLiteral("editorCard"));
  // The cast is unchecked and holds because makeStudioCard gives its card a QVBoxLayout; the two
  // must change together.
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
  // textEdited fires for the user's edits and not for setText, so the sync can fill this field
  // without writing to the draft.
  QObject::connect(name, &QLineEdit::textEdited, &view, [&view](const QString& text) {
    view.editor().name = text;
    view.editorChanged();
  });
  first->addWidget(name, 1);
  // A titled picker: its title before the menu, both within the picker's width.
  const auto titled = [card](const QString& titleKey, QToolButton* picker, int width) {
    auto* box = new QWidget(card);
    box->setObjectName(picker->objectName() + QStringLiteral("Picker"));
    box->setFixedWidth(width);
    picker->setMinimumWidth(0);
    picker->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* title = plainTextLabel(localizedString(titleKey), box);
    title->setObjectName(picker->objectName() + QStringLiteral("Title"));
    title->setFont(kitFont(title->font(), 12, QFont::Medium));
    row->addWidget(title);
    row->addWidget(picker, 1);
    return box;
  };
  QToolButton* language = makePicker(
      QStringLiteral("editLanguage"),
      [&view](const QString& value) {
        view.editor().language = value;
        view.editorChanged();
      },
      card);
  QList<std::pair<QString, QString>> languages;
  for (const QString& option : editLanguageOptions(selected, editor.language))
    languages.append({option, studioLanguageLabel(option)});
  // Options before value: showPickerValue searches the menu's actions and would leave the picker
  // blank if the menu were still empty.
  setPickerOptions(*language, languages);
  showPickerValue(*language, editor.language);
  first->addWidget(titled(QStringLiteral("factory_studio.field.language"), language, 150));
  QToolButton* gender = makePicker(
      QStringLiteral("editGender"),
      [&view](const QString& value) {
        view.editor().gender = value;
        view.editorChanged();
      },
      card);
  setPickerOptions(*gender, genderOptions());
  // Exactly the three options: a gender written otherwise shows no option and is kept as it is.
  showPickerValue(*gender, editor.gender);
  first->addWidget(titled(QStringLiteral("factory_studio.field.gender"), gender, 140));
  column->addLayout(first);

  auto* styleRow = new QHBoxLayout();
  styleRow->setSpacing(10);
  auto* styleTitle =
      plainTextLabel(localizedString(QStringLiteral("factory_studio.field.style")), card);
  styleTitle->setFont(kitFont(styleTitle->font(), 12, QFont::Medium));
  styleTitle->setFixedWidth(44);
  styleTitle->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  // The same 5 as the chips' top padding, which brings the title down to the first row of chip
  // texts.
  styleTitle->setContentsMargins(0, 5, 0, 0);
  setStudioTextColor(*styleTitle, studioColor(StudioColor::secondary));
  styleRow->addWidget(styleTitle, 0, Qt::AlignTop);
  auto* styleChips = new QWidget(card);
  auto* flow = new SpacedFlowLayout(6, 6, styleChips);
  for (const QString& tag : VoiceMetadata::recommendedStyleTags()) {
    QPushButton* button =
        stagedChip(voiceTagLabel(tag), tag, editor.tags.contains(tag), false, styleChips);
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
  // textChanged carries no text, so the handler reads it from the editor. It is connected after
  // the text was set, so building the card does not count as an edit.
  QObject::connect(reference, &QPlainTextEdit::textChanged, &view, [&view, reference] {
    view.editor().referenceText = reference->toPlainText();
    view.editorChanged();
  });
  column->addWidget(reference);

  // The same test as in editorShape; if the two differed, a sync would accept a card with the
  // wrong rows.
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
  // The record as the list holds it when the button is pressed (actions update it in place).
  QObject::connect(saveButton, &QAbstractButton::clicked, &view, [&view, id = record.id] {
    // Only the id was kept from building time, since the `record` reference need not last until
    // the press. With nothing or another record selected, the press does nothing.
    const FactoryVoiceStagingRecord* shown = view.selectedRecord();
    if (shown && shown->id == id) view.startSaveEdits(*shown);
  });
  column->addWidget(saveButton);
  card->setProperty("editorShape", editorShape(record, selected));
  return card;
}

// Updates the card in place, which keeps the focus and cursor that a new card would lose. After a
// false result the rows no longer fit, and the caller needs a card from makeStagedRecordEditor
// instead.
bool syncStagedRecordEditor(FactoryVoiceStudioView& view, const FactoryVoiceStagingRecord& record,
                            QWidget& card) {
  const FactoryVoiceStagingRecord* selected = view.selectedRecord();
  if (card.property("editorShape").toString() != editorShape(record, selected)) return false;
  const StudioEditor& editor = view.state().editor;
  // The search goes through all levels, so it reaches the chips inside the flow widgets; a button
  // without "chipTag" is passed over.
  for (QPushButton* chip : card.findChildren<QPushButton*>()) {
    const QVariant tag = chip->property("chipTag");
    if (!tag.isValid()) continue;
    const QSet<QString>& chosen =
        chip->property("capsule").toBool() ? editor.omniVoiceTags : editor.tags;
    // A click has already toggled the check: the look is compared with what it shows.
    const bool want = chosen.contains(tag.toString());
    // After a click on an unchosen chip the check is on while the look is still off. If the draft
    // took the tag, the look differs from `want`; if it did not, the check differs, and
    // restyleChip switches it off again.
    if (chip->property("chosen").toBool() != want || chip->isChecked() != want) {
      restyleChip(*chip, want);
    }
  }
  // setText moves the cursor to the end and drops the undo history, so a field that already shows
  // the text is left alone; otherwise the cursor would jump while typing in the middle of a name.
  const auto syncLine = [&card](const QString& name, const QString& text) {
    if (auto* field = card.findChild<QLineEdit*>(name); field && field->text() != text) {
      field->setText(text);
    }
  };
  syncLine(QStringLiteral("editName"), editor.name);
  syncLine(QStringLiteral("editSummary"), editor.summary);
  // setPlainText emits textChanged, so the field's handler writes to the draft and calls
  // editorChanged; the comparison avoids that for equal text. A field the card lacks is skipped,
  // as editDesignPrompt is on an OmniVoice card.
  const auto syncText = [&card](const QString& name, const QString& text) {
    if (auto* field = card.findChild<QPlainTextEdit*>(name); field && field->toPlainText() != text) {
      field->setPlainText(text);
    }
  };
  syncText(QStringLiteral("editReferenceText"), editor.referenceText);
  syncText(QStringLiteral("editDesignPrompt"), editor.designPrompt);
  if (auto* language = card.findChild<QToolButton*>(QStringLiteral("editLanguage"))) {
    // The options are made from the draft language as well as the record, so they are worked out
    // again; setPickerOptions keeps the menu if they come out equal.
    QList<std::pair<QString, QString>> languages;
    for (const QString& option : editLanguageOptions(selected, editor.language))
      languages.append({option, studioLanguageLabel(option)});
    setPickerOptions(*language, languages);
    showPickerValue(*language, editor.language);
  }
  if (auto* gender = card.findChild<QToolButton*>(QStringLiteral("editGender"))) {
    showPickerValue(*gender, editor.gender);
  }
  return true;
}

}  // namespace ondara::app
