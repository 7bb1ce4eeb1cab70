#pragma once
// How this build is distributed, from the install's information file.

#include <QString>
#include <QVariantMap>

namespace ondara::core {

enum class AppDistributionChannel { macAppStore, website };

// The install's information map: <prefix>/share/ondara/Info.json ("version", "build",
// "OndaraDistributionChannel"), empty when the file is missing or unreadable.
QVariantMap bundleInfo();
// The install prefix: the folder above the running executable's folder.
QString installPrefix();

// macAppStore when the entry "OndaraDistributionChannel" is the text "mas", else website.
AppDistributionChannel currentDistributionChannel(const QVariantMap& info = bundleInfo());

}  // namespace ondara::core
