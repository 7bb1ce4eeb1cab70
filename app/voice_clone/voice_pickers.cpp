// The details card's language and gender menus and the style-tag chips of the clone screen.
#include <QGridLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

namespace {

// A menu button: the look of the details card, the menu opened under it on a click. A plain
// button with the pointing hand: no hover overlay, outline or shadow.
SymbolButton* pickerMenuButton(const QString& name, const QString& text, QMenu* menu,
                               QWidget* parent) {
  auto* button =
      new SymbolButton(voice_clone_parts::menuLook(text, voice_clone_parts::secondaryInk()), {},
                       parent, HoverEffectStyle{OndaraHoverShape::rounded(12), 0, 0, 1.0, 0});
  button->setObjectName(name);
  // Hands the parentless menu to the button, which then deletes it with itself. The flags are
  // passed again because setParent with a parent alone clears the window flags, and the menu would
  // become an embedded child instead of a popup.
  menu->setParent(button, menu->windowFlags());
  menu->setObjectName(name + QStringLiteral(".menu"));
  // The button is also the context object, so the connection ends with it and the captured
  // pointers stay valid for as long as a click can arrive. The popup point is the button's lower
  // left corner in screen coordinates, and popup() returns at once instead of blocking like
  // exec().
  QObject::connect(button, &QAbstractButton::clicked, button, [button, menu] {
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  return button;
}

}  // namespace

QWidget* VoiceCloneWorkspaceView::languageMenu(QWidget* parent) {
  // Starts with an empty label and no rows; syncMenus fills in both.
  languageMenu_ = new QMenu();
  languageButton_ = pickerMenuButton(QStringLiteral("languageMenu"), QString(), languageMenu_, parent);
  return languageButton_;
}

QWidget* VoiceCloneWorkspaceView::genderMenu(QWidget* parent) {
  genderMenu_ = new QMenu();
  genderButton_ = pickerMenuButton(QStringLiteral("genderMenu"), QString(), genderMenu_, parent);
  return genderButton_;
}

// Needs languageMenu() and genderMenu() to have run first, since it uses both buttons and both
// menus without checking them. The labels and rows are worked out from the state on each call.
void VoiceCloneWorkspaceView::syncMenus() {
  const QString stored = viewModel_.state().voiceCloneLanguage;
  // The button shows the option resolved from the stored name, while the check mark below is
  // compared with the stored name itself. A stored "english" would therefore leave a row named
  // "English" unmarked.
  const CloneLanguageOption current = currentCloneLanguage(stored);
  languageButton_->setLook(voice_clone_parts::menuLook(
      current.flag + QLatin1Char(' ') + cloneLanguageLabel(current.name),
      voice_clone_parts::secondaryInk()));
  // The more-languages row leads on: the chevron at its trailing end.
  QList<voice_clone_parts::MenuRow> languages;
  languages.append({QStringLiteral("moreLanguages"),
                    localizedString(QStringLiteral("voice_clone.language.more_languages")),
                    [this] {
                      // Set before the call so that syncSheets already finds the request.
                      showingMoreLanguagePicker_ = true;
                      syncSheets();
                    },
                    true, true, true, QStringLiteral("chevron.right")});
  for (const CloneLanguageOption& option :
       cloneLanguageOptions(stored, OmniVoiceLanguages::shared().commonLanguages())) {
    // The row's handler runs long after this loop, so it keeps its own copy of the name. It writes
    // through voiceDesign_, although the value is read from viewModel_.
    const QString name = option.name;
    // Only the row whose name is the stored language exactly carries the check mark; no row is
    // checkable, so none gets a leading check box.
    languages.append({QStringLiteral("language:") + name,
                      option.flag + QLatin1Char(' ') + cloneLanguageLabel(name),
                      [this, name] { voiceDesign_.setVoiceCloneLanguage(name); }, false, true,
                      name == stored});
  }
  voice_clone_parts::syncMenuRows(*languageMenu_, languages);

  const QString gender = viewModel_.state().voiceCloneGender;
  genderButton_->setLook(voice_clone_parts::menuLook(localizedString(cloneGenderLabelKey(gender)),
                                                     voice_clone_parts::secondaryInk()));
  QList<voice_clone_parts::MenuRow> genders;
  // "Female" and "Male" are the values stored in the state, whatever the interface language; only
  // the labels are localized.
  for (const QString& option : {QStringLiteral("Female"), QStringLiteral("Male")}) {
    genders.append({QStringLiteral("gender:") + option, localizedString(cloneGenderLabelKey(option)),
                    [this, option] { viewModel_.setVoiceCloneGender(option); }});
  }
  voice_clone_parts::syncMenuRows(*genderMenu_, genders);
}

QWidget* VoiceCloneWorkspaceView::styleTagsCard(QWidget* parent) {
  auto* frame = voice_clone_parts::card(parent, QStringLiteral("styleTagsCard"));
  // Relies on card() having installed a QVBoxLayout, because the cast gives null for another
  // layout type.
  auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
  column->setSpacing(8);
  column->addWidget(
      voice_clone_parts::fieldLabel(QStringLiteral("voice_clone.field.style_tags"), frame));
  const HoverEffectStyle hover{OndaraHoverShape::rounded(12), 0.022, 0, 1, 0};
  // The chips come from the tag list as it is now, but the selection callback reads the state
  // again on each call, so after a toggle it answers from the new list.
  column->addLayout(
      voice_clone_parts::styleTagGrid(
          viewModel_.state().voiceCloneStyleTags, hover, frame,
          [this](const QString& tag) { toggleStyleTag(tag); },
          [this](const QString& tag) {
            return isCloneStyleTagSelected(viewModel_.state().voiceCloneStyleTags, tag);
          }));
  return frame;
}

// Builds a whole new list and replaces the stored one; no chip is touched here.
void VoiceCloneWorkspaceView::toggleStyleTag(const QString& tag) {
  viewModel_.setVoiceCloneStyleTags(
      toggledCloneStyleTags(viewModel_.state().voiceCloneStyleTags, tag));
}

}  // namespace ondara::app
