#include "app/voice_library/voice_sheets.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_common/voice_language.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

QLabel* fieldLabel(const QString& key, QWidget* parent) {
  auto* label = plainTextLabel(localizedString(key), parent, false);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  setTextColor(*label, tones::mutedText(currentColorScheme()));
  return label;
}

QToolButton* menuField(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumWidth(200);
  button->setMenu(new QMenu(button));
  useKitFieldLook(*button);
  return button;
}

}  // namespace

VoicesWorkspaceEditVoiceSheet::VoicesWorkspaceEditVoiceSheet(
    VoiceEditDraft& draft, QList<QString> genderOptions, QList<EditLanguageOption> languageOptions,
    std::function<void()> onCancel, std::function<void()> onSave, QWidget* parent)
    : VoiceSheet(std::move(onCancel), parent),
      draft_(draft),
      languageOptions_(std::move(languageOptions)) {
  setObjectName(QStringLiteral("VoicesWorkspaceEditVoiceSheet"));
  setMinimumWidth(480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 22);
  column->setSpacing(14);
  auto* title = plainTextLabel(localizedString(QStringLiteral("voices.edit.title")), this);
  title->setFont(kitFont(title->font(), 18, QFont::Bold));
  column->addWidget(title);

  column->addWidget(fieldLabel(QStringLiteral("voices.field.name"), this));
  name_ = new QLineEdit(draft_.name, this);
  name_->setObjectName(QStringLiteral("nameField"));
  name_->setPlaceholderText(localizedString(QStringLiteral("voices.field.untitled")));
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.name = text;
    refresh();
  });
  // Return does nothing (it would otherwise press the default button).
  connect(name_, &QLineEdit::returnPressed, this, [] {});
  column->addWidget(name_);

  auto* menus = new QGridLayout();
  menus->setHorizontalSpacing(14);
  menus->addWidget(fieldLabel(QStringLiteral("voices.field.gender"), this), 0, 0);
  menus->addWidget(fieldLabel(QStringLiteral("voices.field.language"), this), 0, 1);
  gender_ = menuField(this);
  gender_->setObjectName(QStringLiteral("genderMenu"));
  for (const QString& option : genderOptions) {
    QAction* item = gender_->menu()->addAction(voiceGenderLabel(option));
    connect(item, &QAction::triggered, this, [this, option] {
      draft_.gender = option;
      refresh();
    });
  }
  language_ = menuField(this);
  language_->setObjectName(QStringLiteral("languageMenu"));
  for (const EditLanguageOption& option : languageOptions_) {
    QAction* item = language_->menu()->addAction(option.flag + QLatin1Char(' ') +
                                                 voiceLanguageDisplayLabel(option.name));
    item->setCheckable(true);
    item->setData(option.name);
    const QString name = option.name;
    connect(item, &QAction::triggered, this, [this, name] {
      draft_.language = name;
      refresh();
    });
  }
  menus->addWidget(gender_, 1, 0);
  menus->addWidget(language_, 1, 1);
  column->addLayout(menus);

  column->addWidget(fieldLabel(QStringLiteral("voices.field.style_tags"), this));
  auto* grid = new QGridLayout();
  grid->setSpacing(10);
  const QList<QString>& tags = core::VoiceMetadata::recommendedStyleTags();
  for (int i = 0; i < tags.size(); ++i) {
    auto* chip = new QToolButton(this);
    chip->setCheckable(true);
    chip->setText(voiceTagLabel(tags[i]));
    chip->setProperty("tag", tags[i]);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString tag = tags[i];
    connect(chip, &QToolButton::clicked, this, [this, tag] {
      draft_.selectedTags = toggledStyleTag(draft_.selectedTags, tag);
      refresh();
    });
    chips_.push_back(chip);
    grid->addWidget(chip, i / 4, i % 4);
  }
  column->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QToolButton(this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setText(localizedString(QStringLiteral("voices.action.cancel")));
  cancel->setAutoRaise(true);
  cancel->setCursor(Qt::PointingHandCursor);
  connect(cancel, &QToolButton::clicked, this, [this] { reject(); });
  buttons->addWidget(cancel);
  SymbolButtonLook saveLook;
  saveLook.symbol = QStringLiteral("checkmark");
  saveLook.text = localizedString(QStringLiteral("voices.action.save"));
  saveLook.foreground = Qt::white;
  saveLook.fill = currentAccentColor();
  saveLook.outline = Qt::transparent;
  saveLook.shape = OndaraHoverShape::capsule();
  save_ = new SymbolButton(saveLook, std::move(onSave), this);
  save_->setObjectName(QStringLiteral("save"));
  buttons->addWidget(save_);
  column->addLayout(buttons);
  refresh();
}

QToolButton* VoicesWorkspaceEditVoiceSheet::tagChip(const QString& tag) const {
  for (QToolButton* chip : chips_) {
    if (chip->property("tag").toString() == tag) return chip;
  }
  return nullptr;
}

bool VoicesWorkspaceEditVoiceSheet::canSave() const { return !draft_.name.trimmed().isEmpty(); }

void VoicesWorkspaceEditVoiceSheet::refresh() {
  if (name_->text() != draft_.name) name_->setText(draft_.name);
  gender_->setText(editGenderFieldText(draft_.gender));
  language_->setText(editLanguageFieldText(draft_.language, languageOptions_));
  for (QAction* item : language_->menu()->actions()) {
    item->setChecked(item->data().toString() == draft_.language);
  }
  for (QToolButton* chip : chips_) {
    chip->setChecked(draft_.selectedTags.contains(chip->property("tag").toString()));
  }
  save_->setEnabled(canSave());
  SymbolButtonLook look = save_->look();
  look.opacity = canSave() ? 1.0 : 0.45;
  save_->setLook(look);
}

}  // namespace ondara::app
