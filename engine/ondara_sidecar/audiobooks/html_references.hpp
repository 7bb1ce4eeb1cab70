#pragma once
// The named character references of HTML.

#include <optional>
#include <string_view>

namespace ondara::sidecar::audiobooks::importing {

// The text (one or two code points, UTF-8) of a reference name written without its "&" and ";";
// none for a name HTML does not define. Names are case-sensitive.
std::optional<std::string_view> html_named_reference(std::string_view name);

// Whether HTML also reads the name without its ";" (the legacy names: "amp", "copy", "eacute"...).
bool is_legacy_reference_name(std::string_view name);

}  // namespace ondara::sidecar::audiobooks::importing
