#pragma once

#include <QString>

// Texts that both the window's construction and the run lifecycle put on screen.
namespace window_texts {
inline const QString START_FACE = QStringLiteral("▶  Avvia Agent");
inline const QString STOP_FACE = QStringLiteral("⏹  Ferma Agent");
inline const QString STATUS_IDLE = QStringLiteral("Inattivo");
} // namespace window_texts
