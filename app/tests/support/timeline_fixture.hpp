#pragma once
// A draft store, the screen's timeline state and a view-model state under one timeline model,
// for the tests of the transcript editor's widgets.

#include <gtest/gtest.h>

#include "app/transcribe/logic/timeline_model.hpp"

namespace ondara::app::test {

class TimelineFixture : public ::testing::Test {
 protected:
  // Shows the transcript and binds the draft to it.
  void bind(const core::TranscriptResult& transcript) {
    state_.lastTranscript = transcript;
    model_.syncWorkspaceWithCurrentTranscript();
  }

  TranscribeWorkspaceDraftStore store_;
  TimelineViewState view_;
  core::SidecarDisplayState state_;
  TimelineModel model_{store_, view_, state_};
};

}  // namespace ondara::app::test
