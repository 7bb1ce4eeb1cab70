#pragma once
// The dialogue tables of the state database.

#include <array>
#include <string_view>

namespace ondara::sidecar::dialogues {

// Every dialogue table, children before the tables they point to: the order in which clearing
// local data empties them.
inline constexpr std::array<std::string_view, 3> CLEAR_TABLES{"dialogue_exports", "dialogue_takes",
                                                              "dialogue_revisions"};

}  // namespace ondara::sidecar::dialogues
