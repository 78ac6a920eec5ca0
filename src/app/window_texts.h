#pragma once

#include <QString>

namespace alembra {

// The texts the window shows besides those of its construction (build_ui.cpp) and of a run's events
// (run_event_text.cpp).
namespace window_texts {
inline const QString START_FACE = QStringLiteral("▶  Avvia Agent");
inline const QString STOP_FACE = QStringLiteral("⏹  Ferma Agent");
inline const QString STATUS_IDLE = QStringLiteral("Inattivo");
// What a screen reader says for the button's two faces, without their symbols, and before the status text.
inline const QString START_NAME = QStringLiteral("Avvia Agent");
inline const QString STOP_NAME = QStringLiteral("Ferma Agent");
inline const QString STATUS_NAME = QStringLiteral("Stato: ");

// What the window says of a start, of its refusals and of a run's end.
inline const QString WINDOW_TITLE = QStringLiteral("⚗️ Alembra — Agent");
inline const QString ERROR_TITLE = QStringLiteral("Errore");
inline const QString FOLDER_INVALID = QStringLiteral("Seleziona una cartella log valida.");
inline const QString FOLDER_TAKEN = QStringLiteral("Un altro agent sta già seguendo questa cartella.");
inline const QString LOCK_FAILED =
    QStringLiteral("Avvio annullato, impossibile riservare la cartella a questo agent: ");
inline const QString STATE_NOT_OWN = QStringLiteral("Avvio annullato, i dati dell'agent non sono al sicuro: ");
inline const QString SETTINGS_NOT_OWN = QStringLiteral("Impostazioni non usate: ");
inline const QString QUEUED_FORMAT = QStringLiteral("%1 in coda");
inline const QString TOKEN_INVALID_CHARACTERS = QStringLiteral("Il token contiene caratteri non validi.");
inline const QString STATUS_STARTING = QStringLiteral("Avvio...");
inline const QString STOPPED = QStringLiteral("Agent fermato.");
inline const QString WORKER_NOT_STARTED = QStringLiteral("Impossibile avviare l'agent: ");
} // namespace window_texts

} // namespace alembra
