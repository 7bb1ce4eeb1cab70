#include "core/api/media_type.hpp"

#include <QFileInfo>
#include <array>
#include <utility>

namespace ondara::core {
namespace {

// The platform's uniform-type answers for the media extensions, as a fixed table so that the
// result never depends on the installed MIME database.
constexpr std::array<std::pair<const char*, const char*>, 23> kMediaTypes{{
    {"mp3", "audio/mpeg"},      {"m4a", "audio/mp4"},      {"m4b", "audio/mp4"},
    {"m4p", "audio/mp4"},       {"wav", "audio/wav"},      {"wave", "audio/wav"},
    {"aif", "audio/aiff"},      {"aiff", "audio/aiff"},    {"aifc", "audio/aiff"},
    {"mov", "video/quicktime"}, {"qt", "video/quicktime"}, {"mp4", "video/mp4"},
    {"m4v", "video/x-m4v"},     {"avi", "video/avi"},      {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},     {"3gp", "video/3gpp"},     {"flac", "audio/flac"},
    {"ogg", "audio/ogg"},       {"oga", "audio/ogg"},      {"opus", "audio/opus"},
    {"aac", "audio/aac"},       {"caf", "audio/x-caf"},
}};

}  // namespace

QString mediaTypeForFile(const QUrl& url) {
  const QString extension = QFileInfo(url.path()).suffix().toLower();
  for (const auto& [name, type] : kMediaTypes) {
    if (extension == QLatin1String(name)) return QString::fromLatin1(type);
  }
  return QStringLiteral("application/octet-stream");
}

}  // namespace ondara::core
