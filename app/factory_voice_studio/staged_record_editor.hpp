#pragma once
// The editor card of the selected staged record: name, language, gender, style tags, summary,
// reference text, and the design prompt or the OmniVoice voice tags, with the save button.

#include "app/factory_voice_studio/logic/studio_rules.hpp"

class QWidget;

namespace ondara::app {

class FactoryVoiceStudioView;
class PillButton;

QWidget* makeStagedRecordEditor(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent);

}  // namespace ondara::app
