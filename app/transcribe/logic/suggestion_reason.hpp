#pragma once
// The engine's fixed English reason sentences of silence candidates, shown in the app's
// language.

#include <QString>

namespace ondara::app {

// The localized text of a known reason sentence (those ending in a millisecond count fill it
// in); any other text looked up as a key, so it shows unchanged without a translation.
QString localizedSuggestionReason(const QString& reason);

}  // namespace ondara::app
