/*
 * Holds the rules behind the segment sheets: texts that describe a finished segment, and the
 * building, editing and sending of a regeneration draft. A draft starts from the segment's
 * recorded request with the screen's state filling gaps. Each change of model or language then
 * reconciles the voice, so that the draft names one the model can use where there is one. Menus
 * and parameter rows are derived from the same model entry and predicates, and the finished draft
 * becomes a generation request and later the item's new request snapshot. The functions keep no
 * state between calls; edits go to the draft passed in.
 */
#include "app/speech_workspace/segment_rules.hpp"

#include <QCollator>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/text_values.hpp"
#include "core/audio/segment_merge.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;
using core::VoiceSourceType;

const QString kDot = QStringLiteral(" \u00b7 ");

// The engine's voice id of an asset: a preset's runtime voice, "default" for the rest.
QString assetVoiceID(const core::VoiceAsset& asset) {
  // A preset that carries no runtime voice id also falls through to "default".
  if (asset.sourceType() == VoiceSourceType::preset && asset.runtimeVoiceID()) {
    return *asset.runtimeVoiceID();
  }
  return QStringLiteral("default");
}

// The pointer refers into the given list, so it is valid only while that list lives and is not
// modified. Null means that no asset has the id.
const core::VoiceAsset* findAsset(const QList<core::VoiceAsset>& assets, const QString& id) {
  for (const auto& asset : assets) {
    if (asset.id() == id) return &asset;
  }
  return nullptr;
}

// Brings a language to the form the model lists. Callers turn an empty result into an empty
// string, the value that the language menu labels as automatic.
std::optional<QString> canonicalLanguage(const QString& language,
                                         const core::TTSModelOption& entry) {
  return LanguageMetadata::canonicalSelection(nonEmpty(language), entry.languages);
}

QString languageLabel(const QString& code) {
  return shownLanguageFlag(LanguageMetadata::flag(code), code) + QLatin1Char(' ') +
         voiceLanguageLabel(LanguageMetadata::displayName(code));
}

// The integer nearest to `value`, halves away from zero; none when it is not a finite number
// within the integer range.
std::optional<qint64> roundedInteger(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  // Below 9.0e15 a double still holds every integer exactly and the cast cannot overflow. So 2.5
  // gives 3, -2.5 gives -3, and 1e16 gives none.
  if (std::abs(rounded) > 9.0e15) return std::nullopt;
  return static_cast<qint64>(rounded);
}

// The parameter ids the draft has fields for.
double* draftField(SegmentRegenerationDraft& draft, const QString& id) {
  if (id == QLatin1String("speed")) return &draft.speed;
  if (id == QLatin1String("temperature")) return &draft.temperature;
  if (id == QLatin1String("top_p")) return &draft.topP;
  if (id == QLatin1String("repetition_penalty")) return &draft.repetitionPenalty;
  if (id == QLatin1String("cfg_scale")) return &draft.cfgScale;
  if (id == QLatin1String("pace")) return &draft.pace;
  if (id == QLatin1String("exaggeration")) return &draft.exaggeration;
  return nullptr;
}

bool isKnownParameter(const QString& id) {
  // The probe exists only so that draftField can be asked about the id; its values are never read.
  // This keeps the list of known ids in one place.
  SegmentRegenerationDraft probe;
  return id == QLatin1String("steps") || draftField(probe, id) != nullptr;
}

}  // namespace

QString segmentsSummaryLine(const core::SpeechSegmentResult& result) {
  QString line =
      localizedCountFormat(QStringLiteral("speech.generation.num_segments"), result.itemsTotal);
  // The failed part is added only when there is a failure, so a fully successful result shows just
  // the count.
  if (result.itemsFailed >= 1) {
    line += kDot + QString::number(result.itemsFailed) + QLatin1Char(' ') +
            localizedString(QStringLiteral("speech.generation.failed"));
  }
  return line;
}

QString segmentDisplayTitle(const core::SpeechSegmentResultItem& item, qsizetype position) {
  // The last piece of the id names the segment: "part_007" gives 7 whatever the position. An id
  // such as "intro", whose last piece is no number, shows `position` instead.
  const QStringList pieces = item.id.split(QLatin1Char('_'), Qt::SkipEmptyParts);
  qint64 number = position;
  if (!pieces.isEmpty()) {
    bool ok = false;
    // A number with blanks around it is no number: the conversion alone would skip them.
    const QString& last = pieces.last();
    const qint64 parsed = last.toLongLong(&ok, 10);
    if (ok && last.trimmed() == last) number = parsed;
  }
  return localizedFormat(QStringLiteral("speech.generation.segment_num"),
                         static_cast<long long>(number));
}

QString segmentRowSummary(const core::SpeechSegmentResultItem& item) {
  QStringList parts;
  // Parts without a value are left out, and a display name takes the place of the voice id. An
  // input that is present but empty still adds a count of 0 characters.
  if (const auto& request = item.request) {
    if (request->model) parts.append(*request->model);
    if (request->voiceDisplayName) {
      parts.append(*request->voiceDisplayName);
    } else if (request->voice) {
      parts.append(*request->voice);
    }
    if (request->language && !request->language->isEmpty()) parts.append(*request->language);
    if (request->input) {
      parts.append(localizedCountFormat(QStringLiteral("speech.generation.format.char_count"),
                                        perceivedCharacterCount(*request->input)));
    }
  }
  if (item.artifact && item.artifact->durationSeconds) {
    parts.append(formatOptionalDuration(item.artifact->durationSeconds));
  }
  // Without a request and a duration nothing is left to show, so the id keeps the row from being
  // blank.
  return parts.isEmpty() ? item.id : parts.join(kDot);
}

// The processed text steps in only when the input is missing, not when it is present but empty.
// Each run of white space becomes one blank, so "Hello,\n\n  world" reads "Hello, world"; a text
// of white space alone gives no preview.
std::optional<QString> segmentScriptPreview(const core::SpeechSegmentResultItem& item) {
  QString text;
  if (item.request)
    text = item.request->input.value_or(item.request->processedInput.value_or(QString()));
  // Unicode white space, as U+3000 and U+00A0, counts as well.
  static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  const QString preview = text.split(whitespace, Qt::SkipEmptyParts).join(QLatin1Char(' '));
  return nonEmpty(preview);
}

QString segmentStatusText(const core::SpeechSegmentResultItem& item) {
  if (item.status == QLatin1String("completed")) {
    return localizedString(QStringLiteral("speech.generation.completed"));
  }
  // A failed item shows its error code as it is, untranslated; the localized text is only for an
  // item without error details.
  if (item.error) return item.error->code;
  return localizedString(QStringLiteral("speech.generation.failed"));
}

QString segmentParameterSummary(const core::SpeechSegmentResultItem& item) {
  if (!item.request) return {};
  const auto& r = *item.request;
  QStringList parts;
  // Fixed texts in every language, the numbers in the C locale (asprintf).
  const auto add = [&parts](const char* format, const std::optional<double>& value) {
    // Values the request does not carry are skipped. A request with only speed 1 and 30 steps
    // gives "speed 1.00" and "steps 30" joined by the dot.
    if (value) parts.append(QString::asprintf(format, *value));
  };
  add("speed %.2f", r.speed);
  add("temp %.2f", r.temperature);
  add("top_p %.2f", r.topP);
  add("rep %.2f", r.repetitionPenalty);
  if (r.steps) parts.append(QString::asprintf("steps %lld", static_cast<long long>(*r.steps)));
  add("cfg %.2f", r.cfgScale);
  add("pace %.2f", r.pace);
  add("exag %.2f", r.exaggeration);
  return parts.join(kDot);
}

bool segmentTextsMatch(const std::optional<QString>& first, const std::optional<QString>& second) {
  // Two missing texts match, but a missing text does not match an empty one.
  if (!first || !second) return !first && !second;
  // Unicode white space, as U+3000 and U+00A0, counts as well.
  static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  QString a = first->trimmed();
  QString b = second->trimmed();
  // Only the amount and kind of white space is ignored: "one\n two" matches "one two", while
  // "onetwo" does not. Letter case counts.
  return a.replace(whitespace, QStringLiteral(" ")) == b.replace(whitespace, QStringLiteral(" "));
}

QList<SegmentDetailField> segmentDetailFields(const core::SpeechSegmentResultItem& item,
                                              qsizetype position) {
  const QString dash = QStringLiteral("-");
  const auto& request = item.request;
  QList<SegmentDetailField> fields;
  // The first member is a text key, the second a value ready to show. Model, voice, status,
  // language and duration always get a row, with a dash or a substitute text when unknown; the
  // model reference and the range appear only when present.
  fields.append({QStringLiteral("speech.segment.index"), QString::number(position)});
  fields.append(
      {QStringLiteral("speech.segment.model"), request && request->model ? *request->model : dash});
  if (request && request->modelRef) {
    fields.append({QStringLiteral("speech.segment.model_ref"), *request->modelRef});
  }
  QString voice = dash;
  if (request) {
    // The most readable name wins: display name, then asset id, then the engine's voice id, then
    // the dash.
    voice = request->voiceDisplayName.value_or(
        request->voiceAssetID.value_or(request->voice.value_or(dash)));
  }
  fields.append({QStringLiteral("speech.segment.voice"), voice});
  fields.append({QStringLiteral("speech.segment.status"), segmentStatusText(item)});
  fields.append({QStringLiteral("speech.segment.language"),
                 request && request->language
                     ? *request->language
                     : localizedString(QStringLiteral("speech.segment.automatic"))});
  QString duration = dash;
  // The item's own playback range is preferred to the artifact's duration when both are there.
  if (item.playbackRange) {
    duration = formatOptionalDuration(item.playbackRange->durationSeconds);
  } else if (item.artifact && item.artifact->durationSeconds) {
    duration = formatOptionalDuration(item.artifact->durationSeconds);
  }
  fields.append({QStringLiteral("speech.segment.duration"), duration});
  if (item.playbackRange) {
    fields.append(
        {QStringLiteral("speech.segment.range"),
         QString::asprintf("%.2fs - %.2fs", item.playbackRange->startSeconds,
                           item.playbackRange->endSeconds)});
  }
  return fields;
}

// Bundles the view model's two checks as callables. The functions below take them as a parameter,
// so they can run with other predicates as well.
VoiceReadiness viewModelVoiceReadiness() {
  return {[](const core::VoiceAsset& asset, const core::TTSModelOption& model) {
            return core::isVoiceAssetRuntimeReadyForSpeech(asset, &model);
          },
          [](const core::VoiceAsset& asset, const core::TTSModelOption& model) {
            return core::voiceAssetIsVisibleForSpeech(asset, model);
          }};
}

SegmentRegenerationDraft makeSegmentRegenerationDraft(const core::SpeechSegmentResultItem& item,
                                                      qsizetype position,
                                                      const core::SidecarDisplayState& state,
                                                      const QString& draftID) {
  // A blank snapshot stands in for a missing request, so one value_or per field covers both a
  // missing request and a missing field.
  const core::SpeechSegmentItemRequestSnapshot request =
      item.request.value_or(core::SpeechSegmentItemRequestSnapshot(
          {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}));
  SegmentRegenerationDraft draft;
  draft.id = draftID;
  draft.segmentID = item.id;
  draft.index = position;
  draft.text = request.input.value_or(QString());
  draft.instructions = request.instructions.value_or(QString());
  // The state fills in only missing values; one that is present but empty is kept. An empty model
  // reference is dealt with later by normalizeSegmentRegenerationDraft.
  draft.modelID = request.model.value_or(state.selectedModelID);
  draft.modelRef = request.modelRef.value_or(state.selectedModelVariantRef.value_or(QString()));
  // The language does not fall back to the state: a segment recorded without one starts as
  // automatic.
  draft.language = request.language.value_or(QString());
  draft.voiceID = request.voice.value_or(state.selectedVoiceID);
  draft.voiceAssetID = request.voiceAssetID.value_or(state.selectedVoiceAssetID);
  draft.speed = request.speed.value_or(state.speed);
  draft.temperature = request.temperature.value_or(state.speechTemperature);
  draft.topP = request.topP.value_or(state.speechTopP);
  draft.repetitionPenalty = request.repetitionPenalty.value_or(state.speechRepetitionPenalty);
  draft.steps = request.steps.value_or(state.speechSteps);
  draft.cfgScale = request.cfgScale.value_or(state.speechCFGScale);
  draft.pace = request.pace.value_or(state.speechPace);
  draft.exaggeration = request.exaggeration.value_or(state.speechExaggeration);
  return draft;
}

const core::TTSModelOption* speechModelEntry(const QList<core::TTSModelOption>& models,
                                             const QString& id) {
  for (const auto& model : models) {
    // The task is checked along with the id, so an entry for another task never answers for a
    // speech model. The pointer refers into `models` and lasts only as long as that list is
    // unchanged.
    if (model.task == core::ModelLibraryTask::speech && model.id == id) return &model;
  }
  return nullptr;
}

std::optional<QString> defaultModelRef(const core::TTSModelOption& entry) {
  // The active variant counts only if it is among the listed variants. If "b" is active but only
  // "a" is listed, the entry's own reference is used, and without one "a".
  if (entry.activeVariant) {
    for (const auto& variant : entry.variants) {
      if (variant.modelRef == *entry.activeVariant) return entry.activeVariant;
    }
  }
  if (entry.modelRef) return entry.modelRef;
  if (!entry.variants.isEmpty()) return entry.variants.first().modelRef;
  return std::nullopt;
}

bool voiceAssetMatchesRegenerationLanguage(const core::VoiceAsset& asset,
                                           const core::TTSModelOption& model,
                                           const QString& language) {
  const QString customVoice = QStringLiteral("qwen3-tts-custom-voice");
  // A preset that names this model as compatible is accepted for any language, so the language
  // tests below must not see it.
  if (model.id == customVoice && asset.sourceType() == VoiceSourceType::preset &&
      asset.compatibleModelIDs().contains(customVoice)) {
    return true;
  }
  const QString trimmed = language.trimmed();
  // An empty language means automatic and excludes no voice.
  if (trimmed.isEmpty()) return true;
  if (asset.primaryLanguage() && LanguageMetadata::matches(*asset.primaryLanguage(), trimmed)) {
    return true;
  }
  return std::any_of(
      asset.languages().begin(), asset.languages().end(),
      [&trimmed](const QString& code) { return LanguageMetadata::matches(code, trimmed); });
}

QList<core::VoiceAsset> sortedByDisplayName(QList<core::VoiceAsset> assets) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // The collator orders names by locale rather than by code point and ignores case. The stable
  // sort keeps names it treats as equal in their given order, so the first choice in
  // reconcileSegmentRegenerationVoice is repeatable.
  std::stable_sort(assets.begin(), assets.end(),
                   [&collator](const core::VoiceAsset& a, const core::VoiceAsset& b) {
                     return collator.compare(a.displayName(), b.displayName()) < 0;
                   });
  return assets;
}

// Picks a usable voice while changing as little as possible. It tries the current asset, then a
// preset with the current voice id in the chosen language, then such a preset in any language,
// then the first matching voice by name, then the first ready one. After a choice among assets,
// asset id and voice id belong together. It reads draft.language, so the language has to be
// settled before the call.
void reconcileSegmentRegenerationVoice(SegmentRegenerationDraft& draft,
                                       const core::TTSModelOption& model,
                                       const QList<core::VoiceAsset>& voiceAssets,
                                       const VoiceReadiness& readiness) {
  QList<core::VoiceAsset> ready;
  for (const auto& asset : voiceAssets) {
    if (readiness.isRuntimeReady(asset, model) && readiness.isVisible(asset, model)) {
      ready.append(asset);
    }
  }
  QList<core::VoiceAsset> matching;
  for (const auto& asset : ready) {
    if (voiceAssetMatchesRegenerationLanguage(asset, model, draft.language)) matching.append(asset);
  }
  matching = sortedByDisplayName(matching);
  const auto choose = [&draft](const core::VoiceAsset& asset) {
    draft.voiceAssetID = asset.id();
    draft.voiceID = assetVoiceID(asset);
  };
  // Compares with an optional runtime voice id, and an asset without one never matches. The
  // returned pointer refers into `ready` or `matching`, both of which live to the end of the
  // function.
  const auto presetWithVoice =
      [&draft](const QList<core::VoiceAsset>& list) -> const core::VoiceAsset* {
    for (const auto& asset : list) {
      if (asset.sourceType() == VoiceSourceType::preset &&
          asset.runtimeVoiceID() == draft.voiceID) {
        return &asset;
      }
    }
    return nullptr;
  };
  if (const auto* same = findAsset(matching, draft.voiceAssetID)) {
    // The asset stays, but its voice id is taken again, as the draft may have recorded a different
    // one.
    draft.voiceID = assetVoiceID(*same);
  } else if (const auto* preset = presetWithVoice(matching)) {
    // The voice id already equals this preset's, so only the asset id needs to follow.
    draft.voiceAssetID = preset->id();
  } else if (const auto* anyPreset = presetWithVoice(ready)) {
    // Keeping the same voice ranks above the language here: a ready preset with the draft's voice
    // id is taken even if another voice matches the language.
    draft.voiceAssetID = anyPreset->id();
  } else if (!matching.isEmpty()) {
    choose(matching.first());
  } else if (!ready.isEmpty()) {
    choose(sortedByDisplayName(ready).first());
  } else {
    // No asset is ready, so the draft names a bare engine voice. A non-blank id is kept if the
    // model lists it or lists no voices at all; otherwise the first listed voice replaces it.
    // "default" is used only when both the id is blank and the list is empty.
    draft.voiceAssetID.clear();
    if (!draft.voiceID.trimmed().isEmpty()) {
      if (!model.voices.isEmpty() && !model.voices.contains(draft.voiceID)) {
        draft.voiceID = model.voices.first();
      }
    } else {
      draft.voiceID = model.voices.isEmpty() ? QStringLiteral("default") : model.voices.first();
    }
  }
}

void normalizeSegmentRegenerationDraft(SegmentRegenerationDraft& draft,
                                       const core::SidecarDisplayState& state,
                                       const VoiceReadiness& readiness) {
  const auto* entry = speechModelEntry(state.models, draft.modelID);
  // Without a model entry there is nothing to check against, so the draft keeps its recorded
  // values.
  if (!entry) return;
  // The language comes before the voice, because reconciling filters the assets by it.
  draft.language = canonicalLanguage(draft.language, *entry).value_or(QString());
  if (draft.modelRef.isEmpty()) draft.modelRef = defaultModelRef(*entry).value_or(QString());
  reconcileSegmentRegenerationVoice(draft, *entry, state.voiceAssets, readiness);
}

void selectSegmentRegenerationModel(SegmentRegenerationDraft& draft, const QString& modelID,
                                    const core::SidecarDisplayState& state,
                                    const VoiceReadiness& readiness) {
  // Choosing the current model again must not put the parameters back to their defaults.
  if (modelID == draft.modelID) return;
  draft.modelID = modelID;
  const auto* entry = speechModelEntry(state.models, modelID);
  if (!entry) return;
  // The old reference belongs to the previous model, so it is always replaced here, while
  // normalizeSegmentRegenerationDraft fills only an empty one.
  draft.modelRef = defaultModelRef(*entry).value_or(QString());
  draft.language = canonicalLanguage(draft.language, *entry).value_or(QString());
  for (const auto& control : entry->speechControls) {
    // Skipping unknown ids also guarantees that draftField returns a field for the assignment
    // below, which dereferences it unchecked.
    if (!isKnownParameter(control.id)) continue;
    // The default is brought into the control's range: with 0.5 to 2 a default of 3 becomes 2.
    // Should the minimum exceed the maximum, the maximum wins, whereas std::clamp would be
    // undefined for such a range.
    const double value =
        std::min(control.maxValue, std::max(control.minValue, control.defaultValue));
    if (control.id == QLatin1String("steps")) {
      // A default that is no finite integer keeps the previous value.
      if (const auto steps = roundedInteger(value)) draft.steps = *steps;
    } else if (std::isfinite(value)) {
      *draftField(draft, control.id) = value;
    }
  }
  reconcileSegmentRegenerationVoice(draft, *entry, state.voiceAssets, readiness);
}

void selectSegmentRegenerationLanguage(SegmentRegenerationDraft& draft, const QString& language,
                                       const core::SidecarDisplayState& state,
                                       const VoiceReadiness& readiness) {
  const auto* entry = speechModelEntry(state.models, draft.modelID);
  // An unknown model has no language list, so the choice is stored as given and the voice stays as
  // it is.
  if (!entry) {
    draft.language = language;
    return;
  }
  draft.language = canonicalLanguage(language, *entry).value_or(QString());
  reconcileSegmentRegenerationVoice(draft, *entry, state.voiceAssets, readiness);
}

void selectSegmentRegenerationVoice(SegmentRegenerationDraft& draft, const QString& voiceAssetID,
                                    const core::SidecarDisplayState& state) {
  // The asset id is stored even when the list does not contain it. The voice id then becomes the
  // model's first voice, or stays unchanged if the model is unknown or lists none.
  draft.voiceAssetID = voiceAssetID;
  if (const auto* asset = findAsset(state.voiceAssets, voiceAssetID)) {
    draft.voiceID = assetVoiceID(*asset);
  } else if (const auto* entry = speechModelEntry(state.models, draft.modelID)) {
    if (!entry->voices.isEmpty()) draft.voiceID = entry->voices.first();
  }
}

QList<MenuOption> segmentRegenerationModelOptions(const SegmentRegenerationDraft& draft,
                                                  const core::SidecarDisplayState& state) {
  QList<MenuOption> options;
  bool found = false;
  for (const auto& model : state.models) {
    if (model.task != core::ModelLibraryTask::speech) continue;
    options.append({model.id, model.displayName});
    found = found || model.id == draft.modelID;
  }
  // A model no longer in the list is still offered under its id, so the menu can show the draft's
  // current value.
  if (!draft.modelID.isEmpty() && !found) options.append({draft.modelID, draft.modelID});
  return options;
}

QList<MenuOption> segmentRegenerationLanguageOptions(const SegmentRegenerationDraft& draft,
                                                     const core::SidecarDisplayState& state) {
  QList<MenuOption> options = {
      {QString(), localizedString(QStringLiteral("speech.segment.automatic"))}};
  if (const auto* model = speechModelEntry(state.models, draft.modelID)) {
    for (const auto& code : model->languages) {
      // An empty code would collide with the first option, whose empty value stands for automatic.
      if (!code.isEmpty()) options.append({code, languageLabel(code)});
    }
  }
  const bool known = std::any_of(options.begin(), options.end(), [&draft](const MenuOption& o) {
    return o.first == draft.language;
  });
  // A language the model does not list, as can remain when the model is unknown, is added so that
  // the current choice has an entry.
  if (!draft.language.isEmpty() && !known)
    options.append({draft.language, languageLabel(draft.language)});
  return options;
}

QList<MenuOption> segmentRegenerationVoiceOptions(const SegmentRegenerationDraft& draft,
                                                  const core::SidecarDisplayState& state,
                                                  const VoiceReadiness& readiness) {
  const auto* entry = speechModelEntry(state.models, draft.modelID);
  if (!entry) return {};
  QList<core::VoiceAsset> offered;
  for (const auto& asset : state.voiceAssets) {
    // These are the conditions by which reconcileSegmentRegenerationVoice builds its matching
    // list, so both see the same voices in the same order.
    if (readiness.isRuntimeReady(asset, *entry) && readiness.isVisible(asset, *entry) &&
        voiceAssetMatchesRegenerationLanguage(asset, *entry, draft.language)) {
      offered.append(asset);
    }
  }
  QList<MenuOption> options;
  for (const auto& asset : sortedByDisplayName(offered))
    options.append({asset.id(), asset.displayName()});
  const bool known = std::any_of(options.begin(), options.end(), [&draft](const MenuOption& o) {
    return o.first == draft.voiceAssetID;
  });
  // The current voice may have been kept in spite of its language and so be missing above. It is
  // added at the end, named from the full asset list or, if unknown there, by its id.
  if (!draft.voiceAssetID.isEmpty() && !known) {
    const auto* asset = findAsset(state.voiceAssets, draft.voiceAssetID);
    options.append({draft.voiceAssetID, asset ? asset->displayName() : draft.voiceAssetID});
  }
  return options;
}

QString menuLabel(const QList<MenuOption>& options, const QString& value,
                  const QString& placeholderKey) {
  for (const auto& option : options) {
    if (option.first == value) return option.second;
  }
  // The placeholder is for an empty value only; an unknown value is shown as it is.
  return value.isEmpty() ? localizedString(placeholderKey) : value;
}

std::optional<ParameterRow> segmentRegenerationParameterRow(
    const core::SpeechControlOption& control) {
  // A control the draft has no field for gets no row, as setDraftParameterValue would ignore its
  // edits.
  if (!isKnownParameter(control.id)) return std::nullopt;
  ParameterRow row;
  row.id = control.id;
  row.title = localizedString(control.label == QLatin1String("Speed")
                                  ? QStringLiteral("speech.control.label.speed")
                                  : control.label);
  row.minimum = control.minValue;
  row.maximum = control.maxValue;
  // A range that is not finite or is reversed still yields a row, but a disabled one, so the
  // parameter stays visible without being editable.
  row.enabled = std::isfinite(control.minValue) && std::isfinite(control.maxValue) &&
                control.minValue <= control.maxValue;
  if (control.id == QLatin1String("steps")) {
    row.control = ParameterControl::stepper;
    row.step = 1;
    const auto lower = roundedInteger(control.minValue);
    const auto upper = roundedInteger(control.maxValue);
    // The optionals are tested before they are dereferenced, and the bounds must fit an int. A
    // range of 0.6 to 50.4 becomes 1 to 50, while 1.6 to 1.9 becomes 2 to 2 and stays enabled.
    row.enabled =
        row.enabled && lower && upper && *lower <= *upper && *lower >= INT_MIN && *upper <= INT_MAX;
    if (row.enabled) {
      row.minimum = static_cast<double>(*lower);
      row.maximum = static_cast<double>(*upper);
    }
  } else {
    row.step = control.id == QLatin1String("cfg_scale") ? 0.1 : 0.05;
  }
  return row;
}

std::optional<double> draftParameterValue(const SegmentRegenerationDraft& draft,
                                          const QString& id) {
  if (id == QLatin1String("steps")) return static_cast<double>(draft.steps);
  // draftField needs a draft it may write to, so a copy is searched and the caller's draft stays
  // const.
  auto copy = draft;
  if (const double* field = draftField(copy, id)) return *field;
  return std::nullopt;
}

// Steps are rounded, so 20.5 is stored as 21. A value that is not finite, or an unknown id, leaves
// the draft unchanged. No range is applied here; the bounds are in the parameter row.
void setDraftParameterValue(SegmentRegenerationDraft& draft, const QString& id, double value) {
  if (id == QLatin1String("steps")) {
    if (const auto steps = roundedInteger(value)) draft.steps = *steps;
    return;
  }
  if (double* field = draftField(draft, id); field && std::isfinite(value)) *field = value;
}

QString segmentRegenerationVoiceID(const SegmentRegenerationDraft& draft,
                                   const QList<core::VoiceAsset>& voiceAssets) {
  // An asset found in the list decides over the draft's own voice id, which counts only when the
  // asset is unknown.
  if (const auto* asset = findAsset(voiceAssets, draft.voiceAssetID)) return assetVoiceID(*asset);
  return draft.voiceID.isEmpty() ? QStringLiteral("default") : draft.voiceID;
}

core::SpeechGenerationRequestSnapshot segmentRegenerationRequest(
    const SegmentRegenerationDraft& draft, const core::SidecarDisplayState& state) {
  const auto* asset = findAsset(state.voiceAssets, draft.voiceAssetID);
  const auto* entry = speechModelEntry(state.models, draft.modelID);
  std::optional<QString> instructions;
  // Instructions are sent only if some text remains after trimming and the model supports them;
  // otherwise the field stays missing, though the draft keeps what was typed.
  if (const QString trimmed = draft.instructions.trimmed();
      !trimmed.isEmpty() && entry && entry->instructionsSupported) {
    instructions = trimmed;
  }
  std::optional<QString> voiceAssetID;
  // A preset is identified by its voice id alone; the asset id goes along only for other kinds of
  // voice.
  if (asset && asset->sourceType() != VoiceSourceType::preset) voiceAssetID = asset->id();
  // No name given: the snapshot names the voice by its id.
  return {draft.text,
          std::nullopt,
          std::move(instructions),
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          draft.modelID,
          nonEmpty(draft.modelRef),
          segmentRegenerationVoiceID(draft, state.voiceAssets),
          std::move(voiceAssetID),
          std::nullopt,
          draft.speed,
          draft.temperature,
          draft.topP,
          draft.repetitionPenalty,
          draft.steps,
          draft.cfgScale,
          draft.pace,
          draft.exaggeration,
          nonEmpty(draft.language),
          asset ? asset->gender() : std::nullopt};
}

core::SpeechSegmentItemRequestSnapshot regeneratedItemRequest(
    const core::SpeechGenerationRequestSnapshot& request, const core::VoiceAsset* asset,
    const core::SidecarDisplayState& state) {
  // The cleanup is applied again with the state passed in, to record which text was spoken beside
  // the one entered.
  const QString processed = state.preprocessed(request.input);
  // The arguments are matched by position, and many neighbours share a type, so a swapped pair
  // would still compile. The processed text is recorded only when it differs by more than white
  // space: "Dr. Lee" turned into "Doctor Lee" is kept, a removed double blank is not.
  return core::SpeechSegmentItemRequestSnapshot(
      request.modelID, request.modelRef, request.voiceID, request.voiceAssetID,
      asset ? std::optional<QString>(asset->displayName()) : std::nullopt, std::nullopt,
      request.input,
      segmentTextsMatch(processed, request.input) ? std::nullopt
                                                  : std::optional<QString>(processed),
      request.instructions, request.speed, request.language, request.temperature, request.topP,
      request.repetitionPenalty, request.steps, request.cfgScale, request.pace,
      request.exaggeration, std::nullopt);
}

QString regeneratedSegmentDetailsText(const core::SpeechResult& result) {
  const auto& artifact = result.artifact;
  QStringList parts;
  if (artifact.durationSeconds) parts.append(formatOptionalDuration(artifact.durationSeconds));
  if (const auto rate = formatSampleRate(artifact.sampleRate)) parts.append(*rate);
  if (artifact.sizeBytes) parts.append(byteText(*artifact.sizeBytes));
  if (artifact.id) parts.append(*artifact.id);
  // With no artifact details at all the request id identifies the result, and a dash stands in if
  // that is missing too.
  if (parts.isEmpty()) return result.requestID.value_or(QStringLiteral("-"));
  return parts.join(kDot);
}

}  // namespace ondara::app

namespace ondara::app {

void removeTemporarySpeechAudio(const core::SpeechResult& result) {
  QStringList paths;
  // The URL and the artifact path can name the same file, so both are collected and duplicates
  // dropped below. A URL that is not a local file adds nothing.
  if (result.audioURL.isLocalFile()) paths.append(result.audioURL.toLocalFile());
  if (result.artifact.path) paths.append(*result.artifact.path);
  // An empty path names no file and is taken out before the list is handed on for deletion.
  paths.removeAll(QString());
  paths.removeDuplicates();
  core::audio::removeTemporaryAudioFiles(paths);
}

}  // namespace ondara::app
