#pragma once
// English names of Windows-style language identifiers, as version resources
// carry them: "English (United Kingdom)" for 0x0809.
#include <QString>
#include <cstdint>

namespace zeq {

// The name of a known identifier; for an unknown one the name of its primary
// language ("English" for 0x4C09), else "Unknown language".
QString LanguageName(std::uint16_t languageId);

}  // namespace zeq
