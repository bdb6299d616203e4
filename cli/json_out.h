#pragma once

// JSON output of the command-line tool.

#include <string>
#include <string_view>

namespace zembo::cli {

// Text from an image or a file as valid UTF-8 for JSON: kept as it is when
// it already is UTF-8, otherwise read as Latin-1, the encoding the box's
// tools write titles in.
std::string jsonText(std::string_view bytes);

}  // namespace zembo::cli
