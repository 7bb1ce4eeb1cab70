#pragma once
// Which resource folder holds the packaged agent skill: the on-disk share/ondara of the install
// or build beside the running program (agents read the skill there by path), then the embedded
// resources.

#include <QString>
#include <QStringList>

namespace ondara::app {

// <prefix>/share/ondara, then ":/".
QStringList agentSkillResourceBundleCandidates();
// The first candidate holding a usable skill; ":/" when none does.
QString agentSkillResourceBundle();

}  // namespace ondara::app
