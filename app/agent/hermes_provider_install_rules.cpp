/*
 * Derives what the Hermes sheet shows from the install draft and the list of transcription models,
 * and repairs the draft when its choices no longer fit. Nothing is kept between calls; only the
 * two normalize functions write to the draft. The model named by the draft is looked up first,
 * then its declared languages yield the options and its variants the label. The reading functions
 * also cope with a draft that has not been normalised.
 */
#include "app/agent/hermes_provider_install_rules.hpp"

#include <algorithm>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {

HermesTranscriptionLanguageOption HermesTranscriptionLanguageOption::automatic() {
  return {QString(), QStringLiteral("Automatic"), QString::fromUtf8("\U0001F310")};
}

namespace hermes_sheet {

namespace {

// Both the options offered and the check in normalizeSTTLanguage() use this list, so a code that
// is offered is also accepted.
QList<QString> declaredCodes(const ModelLibraryEntry& entry) {
  return core::ModelLanguageCatalog::declaredLanguages(entry.modelID, entry.languages);
}

}  // namespace

// Returns a copy of the first entry with the draft's id, or nothing when the list no longer has
// it.
std::optional<ModelLibraryEntry> selectedSTTModel(const HermesProviderInstallDraft& draft,
                                                  const QList<ModelLibraryEntry>& sttModels) {
  for (const ModelLibraryEntry& entry : sttModels) {
    if (entry.modelID == draft.sttModelID) return entry;
  }
  return std::nullopt;
}

QList<HermesTranscriptionLanguageOption> transcriptionLanguageOptions(
    const std::optional<ModelLibraryEntry>& selected) {
  if (!selected) return {};
  QList<HermesTranscriptionLanguageOption> options;
  for (const QString& code : declaredCodes(*selected)) {
    options.append({code, core::LanguageMetadata::displayName(code),
                    shownLanguageFlag(core::LanguageMetadata::flag(code), code)});
  }
  // Sorting goes by the label the user reads, not by code; entries with equal labels keep their
  // declared order.
  std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
    return voiceLanguageLabel(a.name) < voiceLanguageLabel(b.name);
  });
  QList<HermesTranscriptionLanguageOption> front;
  // Each pass searches the shrunken list anew, because erase() invalidates iterators; the entry is
  // copied to the front list before it goes. Arabic, Chinese, English, French becomes Chinese,
  // English, Arabic, French.
  for (const char* name : {"Chinese", "English"}) {
    const auto it = std::find_if(options.begin(), options.end(), [&](const auto& option) {
      return option.name == QLatin1String(name);
    });
    if (it != options.end()) {
      front.append(*it);
      options.erase(it);
    }
  }
  return front + options;
}

HermesTranscriptionLanguageOption selectedTranscriptionLanguage(
    const HermesProviderInstallDraft& draft,
    const QList<HermesTranscriptionLanguageOption>& options) {
  const QString language = draft.sttLanguage.trimmed();
  if (language.isEmpty()) return HermesTranscriptionLanguageOption::automatic();
  // Codes are tried over the whole list before names, so a code match further down beats a name
  // match higher up.
  for (const auto& option : options) {
    if (option.code == language) return option;
  }
  for (const auto& option : options) {
    if (option.name == language) return option;
  }
  return HermesTranscriptionLanguageOption::automatic();
}

std::optional<QString> preferredVariantRef(const ModelLibraryEntry& entry) {
  // The active variant counts only if the entry still lists it. Next comes the entry's own
  // reference unless it is blank, then the first variant.
  if (entry.activeVariant) {
    for (const auto& variant : entry.variants) {
      if (variant.modelRef == *entry.activeVariant) return *entry.activeVariant;
    }
  }
  if (entry.modelRef && !entry.modelRef->trimmed().isEmpty()) return entry.modelRef->trimmed();
  if (!entry.variants.isEmpty()) return entry.variants.first().modelRef;
  return std::nullopt;
}

std::optional<QString> effectiveVariantRef(const HermesProviderInstallDraft& draft,
                                           const std::optional<ModelLibraryEntry>& selected) {
  // A variant set in the draft wins even if the model does not list it; weeding those out is the
  // task of normalizeSTTVariant().
  const QString chosen = draft.sttVariantRef.trimmed();
  if (!chosen.isEmpty()) return chosen;
  if (!selected) return std::nullopt;
  if (auto preferred = preferredVariantRef(*selected)) return preferred;
  // Reached only when the entry has no variants and no usable reference of its own, so an unlisted
  // active variant is better than nothing.
  if (selected->activeVariant) return selected->activeVariant;
  return selected->modelRef;
}

QString compactVariantLabel(const QString& reference) {
  const QString lower = reference.toLower();
  // The first match wins, so order matters: "whisper-large-v3" is part of the turbo name and must
  // come after it. Size also goes before precision: "x-1.7b-8bit" becomes "1.7B".
  const std::pair<const char*, const char*> rules[] = {
      {"whisper-tiny", "Tiny"},
      {"whisper-base", "Base"},
      {"whisper-small", "Small"},
      {"whisper-medium", "Medium"},
      {"whisper-large-v3-turbo", "Large V3 Turbo"},
      {"whisper-large-v3", "Large V3"},
      {"0.6b", "0.6B"},
      {"1.7b", "1.7B"},
      {"8bit", "8bit"},
      {"bf16", "bf16"},
  };
  for (const auto& [needle, label] : rules) {
    if (lower.contains(QLatin1String(needle))) return QString::fromLatin1(label);
  }
  return reference;
}

std::optional<QString> sttVariantLabel(const HermesProviderInstallDraft& draft,
                                       const std::optional<ModelLibraryEntry>& selected) {
  const auto reference = effectiveVariantRef(draft, selected);
  // The reference can be present yet empty, since effectiveVariantRef() may pass on the entry's
  // own one as it stands.
  if (!reference || reference->isEmpty()) return std::nullopt;
  if (selected) {
    for (const auto& variant : selected->variants) {
      if (variant.modelRef != *reference) continue;
      const QString name = variant.displayName.trimmed();
      // A display name that merely repeats the reference tells the user nothing, so the shortened
      // label is used instead.
      if (!name.isEmpty() && name != variant.modelRef) return localizedString(name);
      break;
    }
  }
  return compactVariantLabel(*reference);
}

QList<QString> sttSummaryTags(const HermesProviderInstallDraft& draft,
                              const QList<ModelLibraryEntry>& sttModels) {
  const auto selected = selectedSTTModel(draft, sttModels);
  const QString reference = effectiveVariantRef(draft, selected).value_or(QString()).toLower();
  QList<QString> tags;
  // Each chain adds at most one tag, size before precision: "x-0.6B-4bit" gives "0.6B" and "4bit".
  if (reference.contains(QLatin1String("0.6b")))
    tags << QStringLiteral("0.6B");
  else if (reference.contains(QLatin1String("1.7b")))
    tags << QStringLiteral("1.7B");
  if (reference.contains(QLatin1String("4bit")))
    tags << QStringLiteral("4bit");
  else if (reference.contains(QLatin1String("8bit")))
    tags << QStringLiteral("8bit");
  else if (reference.contains(QLatin1String("bf16")))
    tags << QStringLiteral("bf16");
  // An empty language adds no tag, while one that the model does not offer is shown under the
  // automatic label.
  if (!draft.sttLanguage.trimmed().isEmpty()) {
    tags << voiceLanguageLabel(
        selectedTranscriptionLanguage(draft, transcriptionLanguageOptions(selected)).name);
  }
  return tags;
}

void normalizeSTTVariant(HermesProviderInstallDraft& draft,
                         const QList<ModelLibraryEntry>& sttModels) {
  const auto selected = selectedSTTModel(draft, sttModels);
  if (!selected) {
    draft.sttVariantRef.clear();
    return;
  }
  const QString chosen = draft.sttVariantRef.trimmed();
  if (!chosen.isEmpty()) {
    // An absent optional never equals a text, so a missing active variant or reference simply does
    // not match.
    bool known = selected->activeVariant == chosen || selected->modelRef == chosen;
    for (const auto& variant : selected->variants) known = known || variant.modelRef == chosen;
    if (known) return;
  }
  // Covers an empty choice as well as one left over from another model; without any preferred
  // variant the draft ends up empty.
  draft.sttVariantRef = preferredVariantRef(*selected).value_or(QString());
}

void normalizeSTTLanguage(HermesProviderInstallDraft& draft,
                          const QList<ModelLibraryEntry>& sttModels) {
  const auto selected = selectedSTTModel(draft, sttModels);
  if (!selected) {
    draft.sttLanguage.clear();
    return;
  }
  const QString language = draft.sttLanguage.trimmed();
  // The check is on codes alone, so a language name is cleared unless the model declares that very
  // text.
  if (language.isEmpty() || declaredCodes(*selected).contains(language)) return;
  draft.sttLanguage.clear();
}

bool isInstallEnabled(bool hasSpeechModels, bool hasTranscriptionModels, bool isInstalling) {
  return hasSpeechModels && hasTranscriptionModels && !isInstalling;
}

}  // namespace hermes_sheet
}  // namespace ondara::app
