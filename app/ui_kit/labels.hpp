#pragma once
// Display texts of raw engine values (languages, genders, style tags, staging states, capability
// tags, tasks): the text of a key built from the value, else a readable form of the value.

#include <QString>

#include "core/api/model_catalog.hpp"

namespace ondara::app {

QString voiceLanguageLabel(const QString& language);
QString voiceGenderLabel(const QString& gender);
QString voiceTagLabel(const QString& tag);
QString factoryStudioStatusLabel(const QString& state);
QString modelCapabilityLabel(const QString& tag);
QString runtimeCapabilityTitle(const QString& capabilityID, const QString& fallback);
QString runtimeCapabilityDescription(const QString& capabilityID, const QString& fallback);
QString modelLibraryTaskLabel(core::ModelLibraryTask task);

// The three keys (not texts) of the missing-model alert.
struct MissingModelAlertKeys {
  QString title;
  QString message;
  QString suggestion;
};
MissingModelAlertKeys missingModelAlertKeys(core::ModelStatus status, core::ModelLibraryTask task);
// Whether a model of `status` lacks its runtime or a dependency of it (not its own files).
bool needsRuntime(core::ModelStatus status);

// Each word (separated by blanks, tabs and line breaks) with its first letter upper case and the
// others lower case.
QString capitalizedWords(const QString& text);

}  // namespace ondara::app
