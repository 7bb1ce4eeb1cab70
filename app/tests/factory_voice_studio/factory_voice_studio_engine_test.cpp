// The factory voice studio over the real engine, in the application's own window with stand-in
// model snapshots, developer routes on, a temporary staging folder and manifest, and a fake
// text-AI provider: a planned English draft is generated, approved (then in the voice list) and
// rejected (gone again); a Kokoro preset gets a sample text and then its sample audio.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "support/factory_studio_engine.hpp"
#include "support/fake_text_provider.hpp"
#include "support/process_control_support.hpp"
#include "support/speech_engine_window.hpp"

namespace ondara::app {
namespace {

using Json = nlohmann::ordered_json;
namespace textai_prefs = ::ondara::sidecar::textai_prefs;

// Presses the studio's buttons as a user would and waits for the outcome in the view's state, with
// answers of the text AI scripted beforehand. The setup writes the provider's configuration and
// points the engine at it before the window starts. Each action is asynchronous, so a test waits
// for the wanted result and for an empty set of running items before it presses the next button.
// The results are then checked outside the studio too: audio files on disk, and the voice list of
// the window's view model. This function builds one planned voice in the form the provider answers
// with.
Json seed(const std::string& name) {
  return Json{{"display_name", name},
              {"language", "en"},
              {"reference_text", "Good morning and welcome to the show."},
              {"design_prompt", "A bright voice with an easy pace."},
              {"summary", "A bright and friendly voice."},
              {"reference_text_zh", "早上好，欢迎收看节目。"}};
}

class FactoryStudioEngineTest : public ::testing::Test {
 protected:
  // The order matters: the studio's folders, the configuration file and the environment variable
  // must be in place before `start()`, because a started process takes its environment at launch.
  void SetUp() override {
    ASSERT_TRUE(test::prepareStudioWindow(window_));

    const std::string baseURL = provider_.base_url("/v1");
    // The consent scope is computed from the provider name and the resolved base URL instead of
    // being typed in, so it stays in step with the address that `provider_` reports.
    const Json entry{
        {"api_key", "sk-studio"},
        {"base_url", baseURL},
        {"model_id", "llama-3"},
        {"sharing_consent_scope", textai_prefs::detail::_sharing_consent_scope(
                                      "openai_compatible", textai_prefs::resolve_external_base_url(
                                                               "openai_compatible", baseURL))}};
    core::test::CoreHome& home = window_.runtime().home();
    // The entry is filed under the same provider name that `external_provider` selects; the two
    // must match for it to be the one in use.
    home.write(QStringLiteral("textai/llm-config.json"),
               QByteArray::fromStdString(
                   Json{{"llm_provider", "external"},
                        {"external_provider", "openai_compatible"},
                        {"external_provider_configs", {{"openai_compatible", entry}}}}
                       .dump()));
    home.setEnv("ONDARA_TEXTAI_PREFS_PATH", home.file(QStringLiteral("textai/llm-config.json")));
    ASSERT_TRUE(window_.start());
  }

  // Goes through the shell state instead of a sidebar button, setting the module and then
  // committing it. The result is null when no studio view was found, which the callers assert on.
  FactoryVoiceStudioView* openStudio() {
    ShellState& shell = window_.controller().shellState();
    shell.setSelectedModule(ProductShellModule::factoryVoiceStudio);
    shell.commitModuleSelection();
    FactoryVoiceStudioView* view = nullptr;
    core::test::spinUntil([&] {
      view = window_.root().findChild<FactoryVoiceStudioView*>();
      // Also waits for the first load to end, so that a test does not press a button while the
      // studio is still busy.
      return view != nullptr && view->isVisible() && !view->state().isBatchBusy;
    });
    return view;
  }

  static QAbstractButton* shown(QWidget& view, const QString& name) {
    return test::shownButton(view, name);
  }
  static ::testing::AssertionResult press(QWidget& view, const QString& name) {
    return test::pressShown(view, name);
  }

  // The item's feedback and the paths the text-AI provider was asked on, for a failure.
  std::string feedback(const FactoryVoiceStudioView& view, const QString& id) {
    // An item without feedback is named as such instead of being read through a null pointer. The
    // request paths follow, each after a bar, so a failure also shows whether the provider was
    // asked at all.
    const ItemFeedback* entry = view.state().itemFeedback.find(id);
    std::string text = entry ? entry->message.toStdString() : std::string("<no feedback>");
    for (const auto& request : provider_.requests()) text += " | " + request.path;
    return text;
  }

  // Looks in the window's view model and not in the studio's own state, so it proves that the
  // change reached the rest of the application.
  bool inVoiceList(const QString& voiceID) {
    for (const core::VoiceAsset& voice : window_.viewModel().state().voiceAssets) {
      if (voice.id() == voiceID) return true;
    }
    return false;
  }

  ::ondara::test::FakeTextProvider provider_;
  // Declared after the provider and so destroyed before it: the fake provider outlives the window
  // that sends it requests.
  test::SpeechEngineWindow window_;
};

// Follows one record through the states draft, ready, published and rejected, with the record's id
// kept from the first step to the last.
TEST_F(FactoryStudioEngineTest, ADraftIsGeneratedApprovedAndRejected) {
  // Every text-AI request gets the plan's answer, whatever else asks the provider first.
  for (int i = 0; i < 4; ++i) {
    // The answer is a JSON array of one voice inside a fenced code block, so the plan has to be
    // read out of the fence.
    provider_.script(
        {.content = "```json\n" + Json::array({seed("Amelia News")}).dump() + "\n```"});
  }
  FactoryVoiceStudioView* view = openStudio();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->state().records.isEmpty());

  view->setPlanLanguage(QStringLiteral("Chinese"), false);
  ASSERT_TRUE(press(*view, QStringLiteral("generateDraftsButton")));
  // Both conditions are needed: records alone could show up before the batch has ended, and an
  // idle studio without records is also the state before the batch begins. A timeout prints the
  // plan's error.
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !view->state().isBatchBusy && !view->state().records.isEmpty(); },
      std::chrono::seconds(60)))
      << view->state().planErrorMessage.value_or("no draft").toStdString();
  // A copy, because the list in the state changes with the later actions while the id is still
  // needed for their failure messages.
  const FactoryVoiceStagingRecord draft = view->state().records.front();
  EXPECT_EQ(draft.status, "draft");
  // The record carries the language's name, although the planned voice gives it as the code en.
  EXPECT_EQ(draft.language, "English");
  EXPECT_EQ(view->state().selectedRecordID, draft.id);

  ASSERT_TRUE(press(*view, QStringLiteral("generateAudioButton")));
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        // The record is looked up again on each turn, since a pointer kept from before may refer
        // to a list that has since been replaced. Waiting for the running items to clear keeps the
        // next press from meeting an unfinished action.
        const auto* record = view->selectedRecord();
        return record && record->status == QLatin1String("ready") && record->referenceAudioPath &&
               view->state().generatingIDs.isEmpty();
      },
      std::chrono::seconds(120)))
      << feedback(*view, draft.id);
  // A path in the record does not prove that audio was written, so the file itself is checked.
  EXPECT_TRUE(QFileInfo::exists(*view->selectedRecord()->referenceAudioPath));

  ASSERT_TRUE(press(*view, QStringLiteral("approveButton")));
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        const auto* record = view->selectedRecord();
        // Approval is finished only when the record is published, so a status of approved would
        // not end the wait.
        return record && record->status == QLatin1String("published") &&
               view->state().generatingIDs.isEmpty();
      },
      std::chrono::seconds(120)))
      << feedback(*view, draft.id);
  // Copied before the rejection, so that the voice can still be looked for whatever the rejected
  // record holds.
  const std::optional<QString> published = view->selectedRecord()->publishedVoiceID;
  ASSERT_TRUE(published);
  EXPECT_TRUE(inVoiceList(*published)) << published->toStdString();
  // Buttons follow the state on a later turn of the event loop. Once the reject button shows, the
  // missing approve button can be checked without another wait.
  ASSERT_TRUE(core::test::spinUntil([&] { return shown(*view, QStringLiteral("rejectButton")); }));
  EXPECT_EQ(shown(*view, QStringLiteral("approveButton")), nullptr);

  ASSERT_TRUE(press(*view, QStringLiteral("rejectButton")));
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        const auto* record = view->selectedRecord();
        return record && record->status == QLatin1String("rejected") &&
               view->state().generatingIDs.isEmpty();
      },
      std::chrono::seconds(60)))
      << feedback(*view, draft.id);
  // Rejecting a published voice also has to take it out of the voice list, not only change the
  // record's status.
  EXPECT_FALSE(inVoiceList(*published));
}

TEST_F(FactoryStudioEngineTest, AKokoroPresetGetsASampleTextThenItsAudio) {
  for (int i = 0; i < 4; ++i) {
    // Here the answer is a bare JSON object without a fence, scripted four times in case something
    // else asks first.
    provider_.script({.content = Json{{"sample_text", "Hello, I am a calm preset voice."},
                                      {"sample_text_zh", "你好，我是一个平静的声音。"}}
                                     .dump()});
  }
  FactoryVoiceStudioView* view = openStudio();
  ASSERT_NE(view, nullptr);
  view->setSidebarTab(StudioSidebarTab::presetVoices);
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !view->state().isBatchBusy && !view->state().presetVoices.isEmpty(); },
      std::chrono::seconds(60)))
      << view->state().presetVoices.size() << " preset voices";
  // The filter moves the selection to a Kokoro voice. If there is none, the failure message lists
  // the model of each preset that was loaded.
  view->setPresetModelFilter(PresetVoiceModelFilter::kokoro);
  ASSERT_TRUE(view->selectedPreset()) << [&] {
    std::string models;
    for (const auto& voice : view->state().presetVoices)
      models += voice.modelID.toStdString() + " ";
    return models;
  }();
  const QString id = view->selectedPreset()->id;
  EXPECT_EQ(view->selectedPreset()->modelID, "kokoro");

  ASSERT_TRUE(press(*view, QStringLiteral("generateTextButton")));
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        // The text is compared with the scripted answer, so a text from elsewhere would not pass.
        // The selection is tested for null before it is read.
        return view->state().generatingIDs.isEmpty() && view->selectedPreset() &&
               view->selectedPreset()->sampleText ==
                   QLatin1String("Hello, I am a calm preset voice.");
      },
      std::chrono::seconds(60)))
      << feedback(*view, id);

  ASSERT_TRUE(press(*view, QStringLiteral("generateSampleAudioButton")));
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        return view->state().generatingIDs.isEmpty() && view->selectedPreset() &&
               view->selectedPreset()->hasSampleAudio;
      },
      std::chrono::seconds(120)))
      << feedback(*view, id);
  // The flag and the path are separate fields, so the path and its file are checked on their own
  // after the flag has been seen.
  const std::optional<QString> path = view->selectedPreset()->sampleAudioPath;
  ASSERT_TRUE(path);
  EXPECT_TRUE(QFileInfo(*path).isFile()) << path->toStdString();
  // New controls show on the next turn of the event loop.
  EXPECT_TRUE(core::test::spinUntil([&] {
    // Several labels share this object name, so the visible one is picked by its text. The text is
    // looked up by key to stay independent of the interface language.
    for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("presetBadge"))) {
      if (label->isVisible() &&
          label->text() == localizedString(QStringLiteral("factory_studio.label.sample_ready"))) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_TRUE(core::test::spinUntil([&] { return shown(*view, QStringLiteral("previewButton")); }));
}

}  // namespace
}  // namespace ondara::app
