#pragma once
// Checks of an artifact sheet over the real engine: waiting for its record, and what the loaded
// sheet shows of the file the record names.

#include <gtest/gtest.h>

#include <QString>

#include "support/qt_print.hpp"

namespace ondara::app {
class ArtifactDetailOverlay;
}

namespace ondara::app::test {

// Waits until the sheet has loaded a record; a failed lookup fails with the sheet's message.
::testing::AssertionResult sheetLoadsRecord(ArtifactDetailOverlay& sheet);

enum class SheetFile { audio, other, missing };

// The loaded sheet describes the file at `path`: the record names that path and the artifact id
// of the lookup; the chips show the file state, its size (and for audio its duration); the grid
// shows the file's name and a readable creation time; play is offered only for audio on disk;
// reveal is always offered.
void expectSheetDescribes(ArtifactDetailOverlay& sheet, const QString& path, SheetFile file);

}  // namespace ondara::app::test
