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

// A menu button: the look of the details card, the menu opened under it on a click.
SymbolButton* pickerMenuButton(const QString& name, const QString& text, QMenu* menu,
                               QWidget* parent) {
  auto* button = new SymbolButton(voice_clone_parts::menuLook(text), {}, parent);
  button->setObjectName(name);
  menu->setParent(button, menu->windowFlags());
  menu->setObjectName(name + QStringLiteral(".menu"));
  QObject::connect(button, &QAbstractButton::clicked, button, [button, menu] {
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  return button;
}

}  // namespace

QWidget* VoiceCloneWorkspaceView::languageMenu(QWidget* parent) {
  const QString stored = viewModel_.state().voiceCloneLanguage;
  const CloneLanguageOption current = currentCloneLanguage(stored);
  auto* menu = new QMenu();
  QAction* more =
      menu->addAction(localizedString(QStringLiteral("voice_clone.language.more_languages")) +
                      QStringLiteral("  \u203A"));
  more->setObjectName(QStringLiteral("moreLanguages"));
  QObject::connect(more, &QAction::triggered, this, [this] {
    showingMoreLanguagePicker_ = true;
    syncSheets();
  });
  menu->addSeparator();
  for (const CloneLanguageOption& option :
       cloneLanguageOptions(stored, OmniVoiceLanguages::shared().commonLanguages())) {
    QAction* action =
        menu->addAction(option.flag + QLatin1Char(' ') + cloneLanguageLabel(option.name));
    action->setObjectName(QStringLiteral("language:") + option.name);
    action->setCheckable(true);
    action->setChecked(option.name == stored);
    const QString name = option.name;
    QObject::connect(action, &QAction::triggered, this,
                     [this, name] { voiceDesign_.setVoiceCloneLanguage(name); });
  }
  return pickerMenuButton(QStringLiteral("languageMenu"),
                          current.flag + QLatin1Char(' ') + cloneLanguageLabel(current.name), menu,
                          parent);
}

QWidget* VoiceCloneWorkspaceView::genderMenu(QWidget* parent) {
  const QString gender = viewModel_.state().voiceCloneGender;
  auto* menu = new QMenu();
  for (const QString& option : {QStringLiteral("Female"), QStringLiteral("Male")}) {
    QAction* action = menu->addAction(localizedString(cloneGenderLabelKey(option)));
    action->setObjectName(QStringLiteral("gender:") + option);
    QObject::connect(action, &QAction::triggered, this,
                     [this, option] { viewModel_.setVoiceCloneGender(option); });
  }
  return pickerMenuButton(QStringLiteral("genderMenu"),
                          localizedString(cloneGenderLabelKey(gender)), menu, parent);
}

QWidget* VoiceCloneWorkspaceView::styleTagsCard(QWidget* parent) {
  auto* frame = voice_clone_parts::card(parent, QStringLiteral("styleTagsCard"));
  auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
  column->setSpacing(8);
  column->addWidget(
      voice_clone_parts::fieldLabel(QStringLiteral("voice_clone.field.style_tags"), frame));
  const HoverEffectStyle hover{OndaraHoverShape::rounded(12), 0.022, 0, 1, 0};
  column->addLayout(
      voice_clone_parts::styleTagGrid(viewModel_.state().voiceCloneStyleTags, hover, frame,
                                      [this](const QString& tag) { toggleStyleTag(tag); }));
  return frame;
}

void VoiceCloneWorkspaceView::toggleStyleTag(const QString& tag) {
  viewModel_.setVoiceCloneStyleTags(
      toggledCloneStyleTags(viewModel_.state().voiceCloneStyleTags, tag));
}

}  // namespace ondara::app
