// The logic's texts (UTF-8 in std::string) as QStrings, for every Qt view.
#pragma once

#include <QString>
#include <string>

namespace qorv {

inline QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace qorv
