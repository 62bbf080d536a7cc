// A message row with its {name} places filled in: the translators move the values where their
// language wants them.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Replaces every "{name}" of `text` with its value; places without a value stay as they are.
std::string FillMessage(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values);
