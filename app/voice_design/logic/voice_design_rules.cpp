/*
 * Decides what the voice design screen offers and allows, as functions that take the model id,
 * language, library entries or display state and return keys, options or flags. The model id
 * steers most choices: OmniVoice and VoxCPM have their own branches, and other ids generally take
 * the Qwen3 values. Language rules first compare against the chosen model's list and then fall
 * back to wider lookups. Apart from a few static lists, nothing is kept between calls, so callers
 * must ask again after the language, model or state changes.
 */
#include "app/voice_design/logic/voice_design_rules.hpp"

#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/voice_language.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

using core::LanguageMetadata;
namespace Catalog = core::ModelLanguageCatalog;

namespace {

// Entries are compared through LanguageMetadata rather than by plain string equality, unlike the
// contains call in displayedDesignLanguage.
bool anyMatches(const QList<QString>& list, const QString& language) {
  return std::any_of(list.begin(), list.end(), [&](const QString& entry) {
    return LanguageMetadata::matches(entry, language);
  });
}

// For OmniVoice the result is the caller's own list by reference, so that list must outlive the
// use of the result.
const QList<QString>& modelLanguages(const QString& originModelID,
                                     const QList<QString>& commonLanguages) {
  if (originModelID == kOmniVoiceModelID) return commonLanguages;
  if (originModelID == kVoxCPMModelID) return Catalog::voxcpmLanguages();
  return Catalog::qwen3Languages();
}

QString designModelStatusKey(core::ModelStatus status) {
  switch (status) {
    case core::ModelStatus::available:
      return QStringLiteral("status.model.available");
    case core::ModelStatus::dependencyMissing:
      return QStringLiteral("status.model.dependency_missing");
    case core::ModelStatus::notDownloaded:
      return QStringLiteral("status.model.not_downloaded");
    case core::ModelStatus::notInstalled:
      return QStringLiteral("status.model.not_installed");
  }
  // Reached only by a value outside the listed enumerators. With no default branch, a compiler can
  // warn when a new status is not handled.
  return QStringLiteral("status.model.unknown");
}

}  // namespace

const QList<QString>& voiceDesignOriginModels() {
  static const QList<QString> models{kQwen3VoiceDesignModelID, kVoxCPMModelID, kOmniVoiceModelID};
  return models;
}

QString originModelNameKey(const QString& modelID) {
  if (modelID == kOmniVoiceModelID) return QStringLiteral("voice_design.model.omnivoice");
  if (modelID == kVoxCPMModelID) return QStringLiteral("voice_design.model.voxcpm");
  return QStringLiteral("voice_design.model.qwen3");
}

// The first entry with the id wins and is returned as a copy, so it does not depend on the list
// staying alive.
std::optional<core::ModelLibraryEntry> originModelEntry(
    const QList<core::ModelLibraryEntry>& entries, const QString& modelID) {
  for (const core::ModelLibraryEntry& entry : entries) {
    if (entry.modelID == modelID) return entry;
  }
  return std::nullopt;
}

// A model without a library entry counts as not ready; the status itself is not consulted.
bool isOriginModelReady(const std::optional<core::ModelLibraryEntry>& entry) {
  return entry && entry->readyVariantCount() >= 1;
}

// The status is appended only when an entry exists and has no ready variant. A model absent from
// the library shows its bare name.
QString originModelMenuItemTitle(const QString& modelID,
                                 const QList<core::ModelLibraryEntry>& entries) {
  const QString name = localizedString(originModelNameKey(modelID));
  const auto entry = originModelEntry(entries, modelID);
  if (entry && entry->readyVariantCount() == 0) {
    return name + QStringLiteral(" \u00B7 ") + localizedString(designModelStatusKey(entry->status));
  }
  return name;
}

std::optional<QString> unavailableModelNoticeKey(const core::ModelLibraryEntry& entry) {
  switch (entry.status) {
    case core::ModelStatus::notDownloaded:
      return QStringLiteral("voice_design.notice.model_not_downloaded");
    case core::ModelStatus::notInstalled:
      return QStringLiteral("voice_design.notice.runtime_missing");
    case core::ModelStatus::dependencyMissing:
      return QStringLiteral("voice_design.notice.dependencies_missing");
    case core::ModelStatus::available:
      // An available status alone is not enough: without a ready variant there is still something
      // to tell the user.
      if (entry.readyVariantCount() == 0) {
        return QStringLiteral("voice_design.notice.no_ready_variants");
      }
      return std::nullopt;
  }
  return std::nullopt;
}

QString unavailableModelNoticeText(const core::ModelLibraryEntry& entry) {
  const auto key = unavailableModelNoticeKey(entry);
  if (!key) return entry.displayName;
  return localizedFormat(*key, entry.displayName);
}

// There is no "nothing wrong" result: a missing entry, a model not downloaded and even a ready one
// get the general pair. Call it only once the model is known to be unusable.
AvailabilityNoticeKeys availabilityNoticeKeys(const std::optional<core::ModelLibraryEntry>& entry) {
  if (entry && entry->status == core::ModelStatus::dependencyMissing) {
    return {QStringLiteral("alert.missing_dependency.voice_design.title"),
            QStringLiteral("alert.missing_dependency.voice_design.message")};
  }
  if (entry && entry->status == core::ModelStatus::notInstalled) {
    return {QStringLiteral("alert.missing_runtime.voice_design.title"),
            QStringLiteral("alert.missing_runtime.voice_design.message")};
  }
  return {QStringLiteral("errors.sidecar.voice_design_model_unavailable.message"),
          QStringLiteral("errors.sidecar.voice_design_model_unavailable.suggestion")};
}

// The order of the tests sets the preference. Blank and "auto" are settled first, for every model.
// OmniVoice then accepts whatever text remains, known or not. For the others a language in the
// current list changes nothing, VoxCPM is tried before OmniVoice, and an unknown language ends in
// prepareLanguage.
OriginAlignment originAlignment(const QString& language, const QString& originModelID) {
  const QString trimmed = core::text::trimmedWhitespaceAndNewlines(language);
  if (trimmed.isEmpty() || LanguageMetadata::normalizedKey(trimmed) == QLatin1String("auto")) {
    return OriginAlignment::prepareLanguage;
  }
  if (originModelID == kOmniVoiceModelID) return OriginAlignment::none;
  const QList<QString>& current =
      originModelID == kVoxCPMModelID ? Catalog::voxcpmLanguages() : Catalog::qwen3Languages();
  if (anyMatches(current, trimmed)) return OriginAlignment::none;
  // This can only succeed when coming from a model other than VoxCPM, as its own list was already
  // tried above.
  if (anyMatches(Catalog::voxcpmLanguages(), trimmed)) return OriginAlignment::switchToVoxCPM;
  if (isKnownVoiceLanguage(trimmed)) return OriginAlignment::switchToOmniVoice;
  return OriginAlignment::prepareLanguage;
}

// An exact entry of the model's list is shown unchanged. Otherwise only OmniVoice goes on to look
// for a name; the other models show "English", even for a known language outside their list.
QString displayedDesignLanguage(const QString& language, const QString& originModelID,
                                const QList<QString>& commonLanguages) {
  if (modelLanguages(originModelID, commonLanguages).contains(language)) return language;
  if (originModelID != kOmniVoiceModelID) return QStringLiteral("English");
  const QString trimmed = core::text::trimmedWhitespaceAndNewlines(language);
  if (trimmed.isEmpty() || !isKnownVoiceLanguage(trimmed) ||
      LanguageMetadata::normalizedKey(trimmed) == QLatin1String("auto")) {
    return QStringLiteral("English");
  }
  const auto& lookup = OmniVoiceLanguages::shared().lookup();
  // Lookup keys are tried in lower case with dashes, so "pt_BR" is looked up as "pt-br". A miss
  // falls back to the general display name below.
  const QString key = trimmed.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  if (const auto found = lookup.constFind(key); found != lookup.constEnd()) {
    return found->displayName;
  }
  return LanguageMetadata::displayName(trimmed);
}

// The OmniVoice list may lack the language in use, so the shown name is added to keep the current
// choice among the options. The list is a copy, and the caller's common languages stay unchanged.
QList<QString> designLanguageOptions(const QString& language, const QString& originModelID,
                                     const QList<QString>& commonLanguages) {
  QList<QString> options = modelLanguages(originModelID, commonLanguages);
  if (originModelID != kOmniVoiceModelID) return options;
  const QString shown = displayedDesignLanguage(language, originModelID, commonLanguages);
  if (!anyMatches(options, shown)) {
    // The extra name goes right after the first entry: [A, B] with X becomes [A, X, B]. The
    // minimum keeps the index valid for an empty list, where X goes to 0.
    options.insert(std::min<qsizetype>(1, options.size()), shown);
  }
  return options;
}

// Splits the models into two groups of settings; samplingSliders gives the other group
// temperature, top_p and repetition penalty instead.
bool usesStepsAndCFG(const QString& originModelID) {
  return originModelID == kOmniVoiceModelID || originModelID == kVoxCPMModelID;
}

QList<SamplingSliderInfo> samplingSliders(const QString& originModelID) {
  if (usesStepsAndCFG(originModelID)) {
    const bool vox = originModelID == kVoxCPMModelID;
    // The VoxCPM CFG slider reaches 5.0 while the view model stores at most 4.0: a value above
    // that is shown, not stored.
    return {
        {SamplingSlider::steps, QStringLiteral("steps"),
         QStringLiteral("voice_design.slider.steps"),
         QStringLiteral("voice_design.slider.tip.steps"), 4, vox ? 20.0 : 64.0},
        {SamplingSlider::cfgScale, QStringLiteral("cfg"), QStringLiteral("voice_design.slider.cfg"),
         QStringLiteral("voice_design.slider.tip.cfg"), vox ? 0.5 : 0.0, vox ? 5.0 : 4.0}};
  }
  return {
      {SamplingSlider::temperature, QStringLiteral("temp"),
       QStringLiteral("voice_design.slider.temp"), QStringLiteral("voice_design.slider.tip.temp"),
       0.6, 1.3},
      {SamplingSlider::topP, QStringLiteral("top_p"), QStringLiteral("voice_design.slider.top_p"),
       QStringLiteral("voice_design.slider.tip.top_p"), 0.7, 1.0},
      {SamplingSlider::repetitionPenalty, QStringLiteral("rep_pen"),
       QStringLiteral("voice_design.slider.rep_pen"),
       QStringLiteral("voice_design.slider.tip.rep_pen"), 1.0, 1.3}};
}

// Slider positions are hundredths. Rounding matters because 1.15 * 100 comes out just under 115 in
// floating point, and a plain cast would give 114. The value must be finite.
int sliderPosition(double value) { return static_cast<int>(std::lround(value * 100.0)); }

// The divisor is a double on purpose: integer division would turn position 115 into 1 instead of
// 1.15.
double sliderValue(int position) { return position / 100.0; }

// Fractions are dropped, not rounded, so 16.99 gives 16 steps. NaN and infinity are caught first
// because converting them to an integer is undefined.
qint64 stepsFromSliderValue(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<qint64>(std::trunc(value));
}

// Sets only the values the model's sliders show; the rest stay as a new SamplingReset holds them.
// Keep each number inside the range in samplingSliders, for example 10 steps within 4 to 20 for
// VoxCPM.
SamplingReset samplingReset(const QString& originModelID) {
  SamplingReset reset;
  if (originModelID == kOmniVoiceModelID) {
    reset.steps = 16;
    reset.cfgScale = 2.0;
  } else if (originModelID == kVoxCPMModelID) {
    reset.steps = 10;
    reset.cfgScale = 2.0;
  } else {
    reset.temperature = 0.9;
    reset.topP = 1.0;
    reset.repetitionPenalty = 1.05;
  }
  return reset;
}

// The names are compared exactly, so "chinese" or "zh" would be counted in words.
bool countsScriptInCharacters(const QString& language) {
  return language == QLatin1String("Chinese") || language == QLatin1String("Japanese") ||
         language == QLatin1String("Korean");
}

// Counts characters or words depending on the language, and whitespace adds nothing in either
// case. The text "ab  cd" gives 4 for Japanese and 2 for English; blank text gives 0.
int scriptCount(const QString& script, const QString& language) {
  const QString trimmed = core::text::trimmedWhitespaceAndNewlines(script);
  int count = 0;
  if (countsScriptInCharacters(language)) {
    // User-perceived characters: a base with its combining marks, a jamo sequence or an emoji
    // sequence counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype start = 0;
    // The finder starts at 0 and returns the end of each cluster, then -1 after the last one, so
    // start always trails by one cluster.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
      const QList<uint> scalars = trimmed.mid(start, end - start).toUcs4();
      start = end;
      if (scalars.isEmpty()) continue;
      // A cluster may hold several scalars, such as a carriage return with its line feed; it is
      // skipped only if all of them are blank.
      const bool blank = std::all_of(scalars.begin(), scalars.end(), [](uint scalar) {
        return core::text::isWhitespaceOrNewline(static_cast<char32_t>(scalar));
      });
      if (!blank) ++count;
    }
    return count;
  }
  // A word is counted at its first character, so runs of spaces or line breaks between words do
  // not add to the count.
  bool inWord = false;
  for (const char32_t scalar : trimmed.toUcs4()) {
    if (core::text::isWhitespaceOrNewline(scalar)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++count;
    }
  }
  return count;
}

// Unlike scriptCount, this neither trims nor skips whitespace: "a b" gives 3. Each boundary found
// closes one user-perceived character.
int editorCharacterCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

bool canGenerateVoiceDesign(const core::SidecarDisplayState& state, bool modelReady) {
  if (!modelReady) return false;
  if (core::text::isBlank(state.voiceDesignInputText)) return false;
  // OmniVoice can generate without a description; the other models need one besides the script.
  if (state.voiceDesignOriginModelID != kOmniVoiceModelID &&
      core::text::isBlank(state.voiceDesignInstructions)) {
    return false;
  }
  return !state.isGeneratingVoiceDesignDraft && !state.isSavingVoiceDesign &&
         !state.isPreviewingVoiceDesign;
}

bool canPreviewVoiceDesign(const core::SidecarDisplayState& state, bool modelReady) {
  return modelReady && state.currentVoiceDesignDraft.has_value() &&
         !state.isGeneratingVoiceDesignDraft && !state.isSavingVoiceDesign &&
         !state.isPreviewingVoiceDesign;
}

// Saving works on the finished draft, so it needs neither a ready model nor an idle preview, only
// a name and no running save or generation.
bool canSaveVoiceDesign(const core::SidecarDisplayState& state) {
  return state.currentVoiceDesignDraft.has_value() && !core::text::isBlank(state.voiceDesignName) &&
         !state.isSavingVoiceDesign && !state.isGeneratingVoiceDesignDraft;
}

// Playing is tested first so that the pause look remains even while the button is disabled.
PreviewButtonLook previewButtonLook(bool isEnabled, bool previewPlaying) {
  if (previewPlaying) return PreviewButtonLook::pause;
  return isEnabled ? PreviewButtonLook::play : PreviewButtonLook::disabledPlay;
}

// The playback state counts only while the preview is loaded. In other cases, including a loaded
// preview that is neither playing nor ready, the press fetches.
PreviewPress previewPress(bool previewLoaded, const core::PlaybackState& state) {
  if (previewLoaded && state.kind == core::PlaybackState::Kind::playing) return PreviewPress::pause;
  if (previewLoaded && state.kind == core::PlaybackState::Kind::ready) return PreviewPress::resume;
  return PreviewPress::fetch;
}

QList<core::VoiceAsset> designedVoicesForSidebar(const QList<core::VoiceAsset>& voices) {
  QList<core::VoiceAsset> designed;
  for (const core::VoiceAsset& voice : voices) {
    if (voice.sourceType() == core::VoiceSourceType::designed) designed.append(voice);
  }
  // Dates are compared as strings in descending order, which is newest first as long as they share
  // a year-first format. A missing date becomes an empty string and sorts last; equal dates keep
  // their input order.
  std::stable_sort(designed.begin(), designed.end(),
                   [](const core::VoiceAsset& a, const core::VoiceAsset& b) {
                     return a.createdAt().value_or(QString()) > b.createdAt().value_or(QString());
                   });
  // The size test is needed because begin() + 5 would lie past the end of a shorter list.
  if (designed.size() > 5) designed.erase(designed.begin() + 5, designed.end());
  return designed;
}

bool usesChineseOmniVoiceTags(const QString& originModelID, const QString& language) {
  return originModelID == kOmniVoiceModelID && language == QLatin1String("Chinese");
}

// No value means that no accent section is shown at all. Only English and Chinese have one, and
// only with OmniVoice.
std::optional<QList<QString>> omniVoiceAccentTags(const QString& originModelID,
                                                  const QString& language) {
  if (originModelID != kOmniVoiceModelID) return std::nullopt;
  if (language == QLatin1String("English")) return core::VoiceMetadata::omniVoiceAccentTagsEN();
  if (language == QLatin1String("Chinese")) return core::VoiceMetadata::omniVoiceAccentTagsZH();
  return std::nullopt;
}

// The sections come in display order: age, pitch, accent or dialect, special. For a language such
// as Japanese the third is left out and the others use the English tags.
QList<OmniVoiceSection> omniVoiceSections(const QString& originModelID, const QString& language) {
  namespace VM = core::VoiceMetadata;
  const bool zh = usesChineseOmniVoiceTags(originModelID, language);
  QList<OmniVoiceSection> sections{{QStringLiteral("voice_design.section.age"),
                                    zh ? VM::omniVoiceAgeTagsZH() : VM::omniVoiceAgeTagsEN()},
                                   {QStringLiteral("voice_design.section.pitch"),
                                    zh ? VM::omniVoicePitchTagsZH() : VM::omniVoicePitchTagsEN()}};
  if (const auto accents = omniVoiceAccentTags(originModelID, language)) {
    sections.append({language == QLatin1String("Chinese")
                         ? QStringLiteral("voice_design.section.dialect")
                         : QStringLiteral("voice_design.section.accent"),
                     *accents});
  }
  sections.append({QStringLiteral("voice_design.section.special"),
                   zh ? VM::omniVoiceSpecialTagsZH() : VM::omniVoiceSpecialTagsEN()});
  return sections;
}

// A section allows one choice at most, while tags outside it are untouched. With section [low,
// high] and tags {low, x}, toggling high gives {high, x}, and toggling it again gives {x}.
QSet<QString> toggledOmniVoiceTags(const QSet<QString>& tags, const QString& tag,
                                   const QList<QString>& section) {
  const bool selected = tags.contains(tag);
  QSet<QString> next = tags;
  for (const QString& other : section) {
    if (other != tag) next.remove(other);
  }
  if (selected) {
    next.remove(tag);
  } else {
    next.insert(tag);
  }
  return next;
}

QString omniVoiceTagLabel(const QString& tag, bool chineseTags) {
  if (chineseTags) return tag;
  // A tag "Low Pitch" would be looked up under "voice_design.omnivoice.tag.low_pitch".
  const QString key = QStringLiteral("voice_design.omnivoice.tag.") +
                      tag.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
  const QString text = localizedString(key);
  // Getting the key itself back is taken as having no text, so the plain tag is shown instead of a
  // raw key.
  return text == key ? tag : text;
}

}  // namespace ondara::app
