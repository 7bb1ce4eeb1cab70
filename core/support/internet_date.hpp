#pragma once
// RFC 3339 date-times as the engine and the update feed write them.

#include <QDateTime>
#include <QString>
#include <optional>

namespace ondara::core {

// A date-time with "Z" or an offset, with or without fractional seconds (kept to milliseconds),
// in UTC; nothing for any other text or an impossible date or time.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

}  // namespace ondara::core
