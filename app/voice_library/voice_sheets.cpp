#include "app/voice_library/voice_sheets.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/name_field_look.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_common/voice_language.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

// The sheet's buttons are plain: the pointer on one draws nothing over it.
HoverEffectStyle noHover(const SymbolButtonLook& look) { return {look.shape, 0, 0, 1.0, 0}; }

QLabel* fieldLabel(const QString& key, QWidget* parent) {
  auto* label = plainTextLabel(localizedString(key), parent, false);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  const auto paint = [label] { setTextColor(*label, tones::mutedText(currentColorScheme())); };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, paint);
  return label;
}

// Cancel is plain text in the platform's secondary label colour.
SymbolButtonLook cancelLook() {
  SymbolButtonLook look;
  look.text = localizedString(QStringLiteral("voices.action.cancel"));
  look.foreground = tones::secondaryText(currentColorScheme());
  look.fill = Qt::transparent;
  look.outline = Qt::transparent;
  look.weight = QFont::Medium;
  look.fontPoints = 13;
  // Plain text: the whole label takes presses.
  look.pressesWholeRect = true;
  return look;
}

// Save: white text and check mark on the accent capsule, faded while it cannot save.
SymbolButtonLook saveLook(bool enabled) {
  SymbolButtonLook look;
  look.symbol = QStringLiteral("checkmark");
  look.text = localizedString(QStringLiteral("voices.action.save"));
  // The check mark takes its label's weight: the button's bold text.
  look.weight = QFont::Bold;
  look.symbolWeight = look.weight;
  look.foreground = Qt::white;
  look.fill = currentAccentColor();
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::capsule();
  look.opacity = enabled ? 1.0 : 0.45;
  return look;
}

// A menu field: its text at the leading edge, then "chevron.up.chevron.down" at the trailing
// one, on a faint rounded field; the menu opens under it.
SymbolButtonLook menuFieldLook(const QString& text, bool placeholder) {
  SymbolButtonLook look;
  look.text = text;
  look.symbol = QStringLiteral("chevron.up.chevron.down");
  look.symbolWeight = QFont::Normal;
  look.symbolTrailing = true;
  look.symbolColor = tones::mutedText(currentColorScheme());
  // The prompt of an unset value in the platform's secondary label colour.
  look.foreground = placeholder ? tones::secondaryText(currentColorScheme())
                                : adaptiveForegroundColor(currentColorScheme());
  look.fill = withOpacity(currentInk(), 0.04);
  look.outline = withOpacity(currentInk(), 0.08);
  look.shape = OndaraHoverShape::rounded(8);
  look.fontPoints = 13;
  look.weight = QFont::Medium;
  look.symbolPoints = 11;
  look.horizontalInset = 10;
  look.verticalInset = 7;
  look.minimumWidth = 200;
  return look;
}

SymbolButton* menuField(QMenu*& menu, QWidget* parent) {
  const SymbolButtonLook look = menuFieldLook(QString(), false);
  auto* button = new SymbolButton(look, {}, parent, noHover(look));
  menu = new QMenu(button);
  QObject::connect(button, &QAbstractButton::clicked, button, [button, menu] {
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  return button;
}

// A tag chip: one line of bold text on a rounded rectangle; white on the accent when selected,
// dimmed ink on a faint ink fill otherwise.
SymbolButtonLook tagChipLook(const QString& text, bool selected) {
  SymbolButtonLook look;
  look.text = text;
  const bool light = currentSchemeIsLight();
  look.foreground = selected ? QColor(Qt::white)
                             : (light ? withOpacity(Qt::black, 0.72) : withOpacity(currentInk(), 0.72));
  look.fill = selected ? currentAccentColor() : withOpacity(currentInk(), 0.04);
  look.outline = selected ? currentAccentColor() : withOpacity(currentInk(), 0.08);
  look.shape = OndaraHoverShape::rounded(10);
  look.fontPoints = 12;
  look.weight = QFont::Bold;
  look.horizontalInset = 10;
  look.verticalInset = 7;
  // A little smaller before it is cut.
  look.minimumScale = 0.85;
  return look;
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
  // The same faint rounded field as the menus below it, inset as they are.
  useNameFieldLook(*name_, 8);
  name_->setFont(kitFont(name_->font(), 13, QFont::Medium));
  name_->setTextMargins(9, 6, 9, 6);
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
  gender_ = menuField(genderRows_, this);
  gender_->setObjectName(QStringLiteral("genderMenu"));
  for (const QString& option : genderOptions) {
    QAction* item = genderRows_->addAction(editGenderOptionTitle(option));
    connect(item, &QAction::triggered, this, [this, option] {
      draft_.gender = option;
      refresh();
    });
  }
  language_ = menuField(languageRows_, this);
  language_->setObjectName(QStringLiteral("languageMenu"));
  for (const EditLanguageOption& option : languageOptions_) {
    const QString title = option.flag + QLatin1Char(' ') + voiceLanguageDisplayLabel(option.name);
    // Each row draws its label and, for the chosen language, the check mark right after it; no row
    // is checkable, so none gets a leading check box.
    auto* item = new QWidgetAction(languageRows_);
    item->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    item->setProperty("title", title);
    item->setData(option.name);
    item->setDefaultWidget(
        new CheckedMenuEntry(*item, title, false, QFont::Normal, *languageRows_));
    languageRows_->addAction(item);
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
    const QString tag = tags[i];
    const SymbolButtonLook look = tagChipLook(voiceTagLabel(tag), false);
    auto* chip = new SymbolButton(
        look,
        [this, tag] {
          draft_.selectedTags = toggledStyleTag(draft_.selectedTags, tag);
          refresh();
        },
        this, noHover(look));
    chip->setCheckable(true);
    chip->setProperty("tag", tag);
    // The chip fills its column and may get narrower than its text, which then shrinks, so a
    // long tag does not widen the sheet.
    chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    chips_.push_back(chip);
    grid->addWidget(chip, i / 4, i % 4);
  }
  for (int c = 0; c < 4; ++c) {
    grid->setColumnStretch(c, 1);
    grid->setColumnMinimumWidth(c, 10);
  }
  column->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new SymbolButton(cancelLook(), [this] { reject(); }, this, noHover(cancelLook()));
  cancel_->setObjectName(QStringLiteral("cancel"));
  buttons->addWidget(cancel_);
  save_ = new SymbolButton(saveLook(true), std::move(onSave), this, noHover(saveLook(true)));
  save_->setObjectName(QStringLiteral("save"));
  buttons->addWidget(save_);
  column->addLayout(buttons);
  refresh();
  // An open sheet takes the inks and accent of a new appearance or theme.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    cancel_->setLook(cancelLook());
    refresh();
  });
}

SymbolButton* VoicesWorkspaceEditVoiceSheet::tagChip(const QString& tag) const {
  for (SymbolButton* chip : chips_) {
    if (chip->property("tag").toString() == tag) return chip;
  }
  return nullptr;
}

bool VoicesWorkspaceEditVoiceSheet::canSave() const { return !draft_.name.trimmed().isEmpty(); }

void VoicesWorkspaceEditVoiceSheet::refresh() {
  if (name_->text() != draft_.name) name_->setText(draft_.name);
  // An unset gender shows the prompt in the secondary colour.
  gender_->setLook(menuFieldLook(editGenderFieldText(draft_.gender), draft_.gender.isEmpty()));
  language_->setLook(
      menuFieldLook(editLanguageFieldText(draft_.language, languageOptions_), false));
  // Only the chosen language shows the check mark.
  for (QAction* item : languageRows_->actions()) {
    if (auto* row = qobject_cast<QWidgetAction*>(item)) {
      if (auto* entry = dynamic_cast<CheckedMenuEntry*>(row->defaultWidget())) {
        entry->setChecked(item->data().toString() == draft_.language);
      }
    }
  }
  for (SymbolButton* chip : chips_) {
    const bool selected = draft_.selectedTags.contains(chip->property("tag").toString());
    chip->setChecked(selected);
    chip->setLook(tagChipLook(chip->look().text, selected));
  }
  save_->setEnabled(canSave());
  save_->setLook(saveLook(canSave()));
}

}  // namespace ondara::app
