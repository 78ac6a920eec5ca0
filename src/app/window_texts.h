#pragma once

#include <QString>

namespace alembra {

// Texts that both the window's construction and the run lifecycle put on screen.
namespace window_texts {
inline const QString START_FACE = QStringLiteral("▶  Avvia Agent");
inline const QString STOP_FACE = QStringLiteral("⏹  Ferma Agent");
inline const QString STATUS_IDLE = QStringLiteral("Inattivo");
// What a screen reader says for the button's two faces, without their symbols, and before the status text.
inline const QString START_NAME = QStringLiteral("Avvia Agent");
inline const QString STOP_NAME = QStringLiteral("Ferma Agent");
inline const QString STATUS_NAME = QStringLiteral("Stato: ");
} // namespace window_texts

} // namespace alembra
