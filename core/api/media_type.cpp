#include "core/api/media_type.hpp"

#include <QFileInfo>
#include <array>
#include <utility>

namespace ondara::core {
namespace {

constexpr std::array<std::pair<const char*, const char*>, 19> kMediaTypes{{
    {"mp3", "audio/mpeg"},       {"m4a", "audio/mp4"},       {"aac", "audio/mp4"},
    {"wav", "audio/wav"},        {"wave", "audio/wav"},      {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},      {"aifc", "audio/aiff"},     {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},        {"mov", "video/quicktime"}, {"webm", "video/webm"},
    {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"}, {"flac", "audio/flac"},
    {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},       {"opus", "audio/opus"},
    {"caf", "audio/x-caf"},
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
