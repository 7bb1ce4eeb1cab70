#include "core/settings/distribution.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace ondara::core {

QString installPrefix() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..");
}

QVariantMap bundleInfo() {
  QFile file(installPrefix() + "/share/ondara/Info.json");
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  return document.isObject() ? document.object().toVariantMap() : QVariantMap{};
}

AppDistributionChannel currentDistributionChannel(const QVariantMap& info) {
  const QVariant channel = info.value("OndaraDistributionChannel");
  return channel.typeId() == QMetaType::QString && channel.toString() == "mas"
             ? AppDistributionChannel::macAppStore
             : AppDistributionChannel::website;
}

}  // namespace ondara::core
