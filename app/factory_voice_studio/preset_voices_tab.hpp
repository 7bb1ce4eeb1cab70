#pragma once
// The preset voices tab: the list panel with its model filter and the detail of the chosen
// voice with its sample text and sample audio actions.

#include "app/factory_voice_studio/logic/studio_rules.hpp"

class QWidget;

namespace ondara::app {

class FactoryVoiceStudioView;

QWidget* makePresetListPanel(FactoryVoiceStudioView& view, QWidget* parent);
QWidget* makePresetDetail(FactoryVoiceStudioView& view, QWidget* parent);
QWidget* makePresetActionBar(FactoryVoiceStudioView& view, const PresetVoiceInfo& voice,
                             QWidget* parent);

}  // namespace ondara::app
