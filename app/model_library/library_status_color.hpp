#pragma once
// The colour a model library status dot or text is drawn in, named by its role.

namespace ondara::app {

enum class LibraryStatusColor { accent, green, orange, blue, red };

}  // namespace ondara::app
