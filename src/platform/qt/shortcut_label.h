// Labels of the panel resource mark a shortcut key with two underscores: "__OK" is "OK" with O
// as the key (Alt+O). Qt marks the same with an ampersand, and shows a lone ampersand only when it
// is doubled.
#pragma once

#include <QString>

// "__OK" -> "&OK", "Save & Go" -> "Save && Go". For widgets that take mnemonics (buttons, labels
// with a buddy).
QString ShortcutLabel(const char* label);

// "__OK" -> "OK": the text as shown by widgets that have no shortcut key.
QString PlainLabel(const char* label);
