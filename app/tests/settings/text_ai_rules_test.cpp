// The Text AI page's rules, the settings badge colours, the settings value types, the key and
// change predicates, the primary button and hint tables (with keys that cannot be kept or sent),
// the recipient name and the text of a failed test.
#include "app/settings/text_ai/text_ai_rules.hpp"

#include <gtest/gtest.h>

#include "app/settings/settings_kit.hpp"
#include "app/settings/settings_types.hpp"
#include "app/shell/shell_state.hpp"

namespace ondara::app {
namespace {

using core::LLMProviderConfigResponse;
using core::LLMTestResponse;

}  // namespace

void PrintTo(const TextAIPrimaryButtonState& state, std::ostream* out) {
  *out << state.titleKey.toStdString() << " " << state.symbol.toStdString()
       << (state.enabled ? " enabled" : " disabled");
}

namespace {

TEST(SettingsTypes, SectionsAndProvidersParseOnlyTheirExactRawValues) {
  EXPECT_EQ(settingsSectionFromRawValue("localEngine"), OndaraSettingsSection::localEngine);
  EXPECT_EQ(settingsSectionFromRawValue("llm"), OndaraSettingsSection::llm);
  for (const char* bad : {"local_engine", "LLM", " general", "", "Storage"}) {
    EXPECT_EQ(settingsSectionFromRawValue(bad), std::nullopt) << bad;
  }
  for (OndaraSettingsSection section : allSettingsSections()) {
    EXPECT_EQ(settingsSectionFromRawValue(rawValue(section)), section);
  }
  EXPECT_EQ(allSettingsSections().front(), OndaraSettingsSection::general);
  EXPECT_EQ(allSettingsSections().back(), OndaraSettingsSection::privacy);

  EXPECT_EQ(textAIExternalProviderFromRawValue("openai_compatible"),
            TextAIExternalProvider::openAICompatible);
  for (const char* bad : {"", "OpenAI", "open_ai", "Openai"}) {
    EXPECT_EQ(textAIExternalProviderFromRawValue(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(displayName(TextAIExternalProvider::openAICompatible), "Custom OpenAI-compatible");
}

TEST(SettingsKit, BadgeColoursFollowTheirDisplayText) {
  using T = SettingsBadgeTint;
  const struct {
    const char* badge;
    T toggle;
    T slider;
  } cases[] = {{"Live", T::green, T::green},           {"Live ", T::blue, T::blue},
               {"On Next Launch", T::orange, T::blue}, {"on next launch", T::blue, T::blue},
               {"Restart", T::orange, T::blue},        {"Needs Restart", T::orange, T::blue},
               {"Shared", T::accent, T::blue},         {"Shared Now", T::blue, T::blue},
               {"Saved", T::blue, T::accent},          {"", T::blue, T::blue}};
  for (const auto& c : cases) {
    EXPECT_EQ(settingsToggleBadgeTint(c.badge), c.toggle) << c.badge;
    EXPECT_EQ(settingsSliderBadgeTint(c.badge), c.slider) << c.badge;
  }
}

TEST(SettingsTypes, TheDraftKeyTrimsThenDropsTrailingSlashes) {
  const QString bare = textAIProviderDraftKey("openai", "https://api.example.com/v1");
  EXPECT_EQ(bare, "openai\nhttps://api.example.com/v1");
  for (const char* same : {" https://api.example.com/v1 ", "https://api.example.com/v1//",
                           "\nhttps://api.example.com/v1/\n"}) {
    EXPECT_EQ(textAIProviderDraftKey("openai", same), bare) << same;
  }
  EXPECT_NE(textAIProviderDraftKey("anthropic", "https://api.example.com/v1"), bare);
  for (const char* empty : {"///", "   ", ""}) {
    EXPECT_EQ(textAIProviderDraftKey("deepseek", empty), "deepseek\n") << empty;
  }
  // Trimming is not repeated after the slashes are gone.
  EXPECT_EQ(textAIProviderDraftKey("x", "https://a.example /"), "x\nhttps://a.example ");
  EXPECT_NE((TextAIProviderDraft{"k", "u", "m", true}),
            (TextAIProviderDraft{"k", "u", "m", false}));
}

// A loaded configuration with a stored masked key (as the engine masks a key of 12 characters),
// consent given and nothing changed.
TextAIPageInputs loadedInputs() {
  TextAIPageInputs in;
  in.providerID = "openai_compatible";
  in.sharingConsent = true;
  in.loadedSharingConsent = true;
  in.apiKey = "********wxyz";
  in.baseURL = "http://127.0.0.1:9000/v1";
  in.modelID = "gpt-5.5";
  in.loadedKey = in.apiKey;
  in.loadedBaseURL = in.baseURL;
  in.loadedModelID = in.modelID;
  in.loadedExternalProvider = in.providerID;
  in.prefsLoaded = true;
  in.storedConfig = LLMProviderConfigResponse{in.apiKey, in.baseURL, in.modelID, "true", true};
  return in;
}

TEST(TextAIRules, ButtonAndHintTable) {
  const QString save = "settings.text_ai.connection.save";
  const QString test = "settings.text_ai.connection.test";
  const QString both = "settings.text_ai.connection.save_and_test";
  const QString testing = "settings.text_ai.connection.testing";
  const QString bolt = "bolt.horizontal";
  const QString disk = "square.and.arrow.down";
  const QString hint = "settings.text_ai.connection.helper.";
  struct Case {
    const char* name;
    std::function<void(TextAIPageInputs&)> change;
    TextAIPrimaryButtonState button;
    QString hint;
  };
  const Case cases[] = {
      {"loaded, unchanged", [](TextAIPageInputs&) {}, {test, disk, true}, hint + "ready"},
      {"before the first load",
       [](TextAIPageInputs& in) { in.prefsLoaded = false; },
       {both, bolt, false},
       hint + "ready"},
      {"saving",
       [](TextAIPageInputs& in) { in.isSaving = true; },
       {testing, bolt, false},
       hint + "ready"},
      {"stored key blanked",
       [](TextAIPageInputs& in) { in.apiKey = "  "; },
       {save, disk, true},
       hint + "need_api_key"},
      {"consent off, new key",
       [](TextAIPageInputs& in) {
         in.sharingConsent = false;
         in.apiKey = "sk-new";
       },
       {save, disk, true},
       hint + "need_consent"},
      {"model blank",
       [](TextAIPageInputs& in) { in.modelID = " "; },
       {both, bolt, false},
       hint + "incomplete"},
      {"consent off, unchanged",
       [](TextAIPageInputs& in) {
         in.sharingConsent = false;
         in.loadedSharingConsent = false;
       },
       {both, bolt, false},
       hint + "need_consent"},
      {"new key with consent",
       [](TextAIPageInputs& in) { in.apiKey = "sk-new"; },
       {both, bolt, true},
       hint + "unsaved"},
      {"base URL with a trailing space is a change, the endpoint is the same",
       [](TextAIPageInputs& in) { in.baseURL += " "; },
       {both, bolt, true},
       hint + "unsaved"},
      // The stored key belongs to the stored endpoint: moving it needs the key again.
      {"masked key, moved base URL",
       [](TextAIPageInputs& in) { in.baseURL = "http://127.0.0.1:9001/v1"; },
       {both, bolt, false},
       hint + "reenter_key"},
      {"masked key, moved base URL, consent off",
       [](TextAIPageInputs& in) {
         in.baseURL = "http://127.0.0.1:9001/v1";
         in.sharingConsent = false;
       },
       {save, disk, false},
       hint + "reenter_key"},
      {"masked key, moved base URL, new key typed",
       [](TextAIPageInputs& in) {
         in.baseURL = "http://127.0.0.1:9001/v1";
         in.apiKey = "sk-new";
       },
       {both, bolt, true},
       hint + "unsaved"},
      // An entry stored without a base URL shows the preset, where the engine sends its key.
      {"stored entry without a base URL, preset on screen",
       [](TextAIPageInputs& in) {
         in.providerID = in.loadedExternalProvider = "deepseek";
         in.baseURL = in.loadedBaseURL = "https://api.deepseek.com";
         in.storedConfig->baseURL = "";
       },
       {test, disk, true},
       hint + "ready"},
      {"stored entry without a base URL, moved from the preset",
       [](TextAIPageInputs& in) {
         in.providerID = in.loadedExternalProvider = "deepseek";
         in.baseURL = "https://deepseek.example/v1";
         in.storedConfig->baseURL = "";
       },
       {both, bolt, false},
       hint + "reenter_key"},
      // A masked text that is not the stored key can be neither kept nor sent.
      {"masked key edited",
       [](TextAIPageInputs& in) { in.apiKey = "********wxyz1"; },
       {both, bolt, false},
       hint + "need_api_key"},
      {"masked key edited, consent off",
       [](TextAIPageInputs& in) {
         in.apiKey = "********wx";
         in.sharingConsent = false;
       },
       {save, disk, false},
       hint + "need_api_key"},
      // A key the user types may hold "*".
      {"typed key with a star, nothing stored",
       [](TextAIPageInputs& in) {
         in.storedConfig.reset();
         in.loadedKey = "";
         in.apiKey = "abc*";
       },
       {both, bolt, true},
       hint + "unsaved"},
  };
  for (const Case& c : cases) {
    TextAIPageInputs in = loadedInputs();
    c.change(in);
    EXPECT_EQ(primaryButtonState(in), c.button) << c.name;
    EXPECT_EQ(connectionHintKey(in), c.hint) << c.name;
  }
}

TEST(TextAIRules, ProviderSwitchAloneNeedsNoNewKey) {
  // Another provider with its own stored key and endpoint: nothing to re-enter.
  TextAIPageInputs in = loadedInputs();
  in.providerID = "anthropic";
  in.apiKey = "**********1234";
  in.baseURL = "https://api.anthropic.com/";
  in.storedConfig =
      LLMProviderConfigResponse{in.apiKey, "https://api.anthropic.com", "claude", "true", true};
  EXPECT_FALSE(needsKeyReentry(in));
  EXPECT_FALSE(hasEditedMaskedKey(in));
  EXPECT_TRUE(primaryButtonState(in).enabled);
}

// The engine's mask by its shape, counted in characters: "****", or asterisks and the last four.
TEST(TextAIRules, TheEnginesMaskIsKnownByItsShape) {
  const struct {
    const char* key;
    bool masked;
  } cases[] = {
      {"****", true},
      {"*abcd", true},
      {"********wxyz", true},
      {"******wx*z", true},
      {"*abc\U0001F600", true},  // five characters in six UTF-16 units
      {"***", false},
      {"*", false},
      {"", false},
      {"sk-a****wxyz", false},
      {"abc*", false},
      {"*\U0001F600\U0001F600", false},  // three characters in five units
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isMaskedKey(QString::fromUtf8(c.key)), c.masked) << c.key;
  }
}

// Only a masked text is refused as a key: a mask other than the stored one, or the stored mask
// edited where it still keeps most of its asterisks. A typed key holding "*" is a key, also where
// it shares the mask's first asterisk or its last characters.
TEST(TextAIRules, OnlyAMaskedTextIsRefusedAsAKey) {
  const QString hint = "settings.text_ai.connection.helper.";
  const struct {
    const char* name;
    const char* key;
    bool stored;
    bool refused;
    const char* hint;
  } cases[] = {
      {"stored mask unchanged", "********wxyz", true, false, "ready"},
      {"typed key with a star", "sk-ab*cd", true, false, "unsaved"},
      {"typed key with stars, nothing stored", "my*key**2027", false, false, "unsaved"},
      {"typed key starting with a star over the mask", "*sk-abcdefgh", true, false, "unsaved"},
      {"typed key ending like the mask", "sk-9*wxyz", true, false, "unsaved"},
      {"a character added at the end", "********wxyz1", true, true, "need_api_key"},
      {"a character added among the asterisks", "****x****wxyz", true, true, "need_api_key"},
      {"a character added at the start", "x********wxyz", true, true, "need_api_key"},
      {"a new key pasted after the mask", "********wxyzsk-new", true, true, "need_api_key"},
      {"the last character removed", "********wxy", true, true, "need_api_key"},
      {"an asterisk removed", "*******wxyz", true, true, "need_api_key"},
      {"another key's mask, nothing stored", "****abcd", false, true, "need_api_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextAIPageInputs in = loadedInputs();
    if (!c.stored) {
      in.storedConfig.reset();
      in.loadedKey = "";
    }
    in.apiKey = QString::fromUtf8(c.key);
    EXPECT_EQ(hasEditedMaskedKey(in), c.refused);
    EXPECT_EQ(primaryButtonState(in).enabled, !c.refused);
    EXPECT_EQ(connectionHintKey(in), hint + c.hint);
  }
}

TEST(TextAIRules, KeyPredicates) {
  TextAIPageInputs in = loadedInputs();
  EXPECT_FALSE(apiKeyChanged(in));
  EXPECT_FALSE(hasUnsavedChanges(in));
  in.loadedKey.reset();
  EXPECT_TRUE(apiKeyChanged(in));
  in = loadedInputs();
  in.apiKey = "\n";
  EXPECT_FALSE(hasAPIKeyInput(in));
  EXPECT_TRUE(storedKeyCleared(in));
  in.loadedKey = "";
  EXPECT_FALSE(storedKeyCleared(in));
  in = loadedInputs();
  in.loadedExternalProvider = "openai";
  EXPECT_TRUE(hasUnsavedChanges(in));
}

TEST(TextAIRules, RecipientName) {
  const struct {
    const char* provider;
    const char* url;
    const char* name;
  } cases[] = {
      {"openai", "https://api.openai.com/v1", "OpenAI \u2014 https://api.openai.com/v1"},
      {"openai_compatible", "http://user:pw@127.0.0.1:9/v1?key=1#x",
       "Custom OpenAI-compatible \u2014 http://127.0.0.1:9/v1"},
      // Shown as written: the host's case and the percent escapes stay.
      {"openai_compatible", "https://Me:p%40ss@API.Example.com:8443/a%20b/v1?key=1#x",
       "Custom OpenAI-compatible \u2014 https://API.Example.com:8443/a%20b/v1"},
      {"openai", "https://API.OpenAI.com", "OpenAI \u2014 https://API.OpenAI.com"},
      {"openai", "https://me@API.OpenAI.com#top", "OpenAI \u2014 https://API.OpenAI.com"},
      {"my-gateway", "https://gw.example/v1", "my-gateway \u2014 https://gw.example/v1"},
      {"deepseek", "http://[bad", "DeepSeek"},
      {"deepseek", "", "DeepSeek \u2014 "},
      {"deepseek", "?key=1#x", "DeepSeek \u2014 "},
      {"deepseek", " ", "DeepSeek"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consentRecipientName(c.provider, c.url), QString::fromUtf8(c.name)) << c.url;
  }
}

TEST(TextAIRules, FailedTestMessage) {
  const TextLookup lookup = [](const QString& key) {
    if (key == "settings.text_ai.connection.error.textai_auth_failed") return QString("Bad key");
    if (key == "settings.text_ai.connection.failed") return QString("Failed");
    return key;
  };
  LLMTestResponse result;
  result.errorCode = " textai_auth_failed ";
  result.error = "401 from provider";
  EXPECT_EQ(connectionErrorMessage(result, lookup), "Bad key");
  result.errorCode = "unknown_code";
  EXPECT_EQ(connectionErrorMessage(result, lookup), "401 from provider");
  result.error = "  ";
  EXPECT_EQ(connectionErrorMessage(result, lookup), "Failed");
  result.errorCode.reset();
  result.error.reset();
  EXPECT_EQ(connectionErrorMessage(result, lookup), "Failed");
}

TEST(TextAIRules, PresetsTreatUnknownProvidersAsCustom) {
  EXPECT_EQ(presetTextAIProviderDraft("anthropic").modelID, "claude-sonnet-4-6");
  EXPECT_EQ(presetTextAIProviderDraft("openrouter").modelID, "openai/gpt-5.5");
  EXPECT_EQ(presetTextAIProviderDraft("openai").modelID, "gpt-5.5");
  EXPECT_TRUE(presetTextAIProviderDraft("openai").baseURL.startsWith("https://"));
  EXPECT_EQ(presetTextAIProviderDraft("whatever"), presetTextAIProviderDraft("openai_compatible"));
  EXPECT_EQ(presetTextAIProviderDraft("whatever"), (TextAIProviderDraft{"", "", "gpt-5.5", false}));
}

}  // namespace
}  // namespace ondara::app
