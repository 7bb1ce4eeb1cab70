#pragma once
// What the application shows and sends of a voice's free-form metadata: style tags of one fixed
// vocabulary, canonical gender labels, display languages, card tags, and the OmniVoice attribute
// tags with the design text built from them. Pure functions, callable from any thread.

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "core/api/voice_records.hpp"

namespace ondara::core::VoiceMetadata {

// The 24-tag vocabulary, in its fixed order and case.
const QList<QString>& recommendedStyleTags();

// Vocabulary tags of the inputs (aliases resolved, other texts dropped), without folded
// duplicates, in input order.
QList<QString> normalizeStyleTags(const QList<QString>& tags);
// normalizeStyleTags of the pieces between ASCII commas.
QList<QString> parseStyleTags(const QString& text);

// The display name of the primary language, else of the first non-blank language.
std::optional<QString> displayLanguage(const VoiceAsset& voice);
// The display names of `languages`, one per language key.
QList<QString> displayLanguages(const VoiceAsset& voice);
// The normalised style tags that name neither one of the voice's languages nor its source.
QList<QString> effectiveStyleTags(const VoiceAsset& voice);
// The trimmed gender (when asked and present), then the effective tags not already listed.
QList<QString> metadataTags(const VoiceAsset& voice, bool includeGender);
// The first effective tag naming an age, and the first naming none.
std::optional<QString> ageStyleTag(const VoiceAsset& voice);
std::optional<QString> highlightStyleTag(const VoiceAsset& voice);
// The first `maxCount` vocabulary tags, lower-cased, joined by ", ".
QString styleTagPlaceholder(int maxCount);

// OmniVoice attribute tags, each table in the order shown and joined.
const QList<QString>& omniVoiceAgeTagsEN();
const QList<QString>& omniVoiceAgeTagsZH();
const QList<QString>& omniVoicePitchTagsEN();
const QList<QString>& omniVoicePitchTagsZH();
const QList<QString>& omniVoiceAccentTagsEN();
const QList<QString>& omniVoiceAccentTagsZH();
const QList<QString>& omniVoiceSpecialTagsEN();
const QList<QString>& omniVoiceSpecialTagsZH();

// The chosen tags plus the gender word ("female"/"male", "女"/"男" for Chinese) joined by ", "
// (by "，" for Chinese). The order is fixed whatever the set's: age, pitch, accent or dialect,
// special (English before Chinese, each in table order), then any other text in code-point order.
QString omniVoiceDesignText(const QSet<QString>& tags, const QString& designLanguage,
                            const QString& gender);

}  // namespace ondara::core::VoiceMetadata
