#pragma once
// The batch-plan card of the staged voices tab: engine, ticked languages, drafts per language and
// the generate button, with the last planning failure under it.

class QWidget;

namespace ondara::app {

class FactoryVoiceStudioView;

QWidget* makeBatchPlanCard(FactoryVoiceStudioView& view, QWidget* parent);
// Brings the card's button and count title in line with the state (after a tick or a step).
void syncBatchPlanCard(FactoryVoiceStudioView& view, QWidget* root);

}  // namespace ondara::app
