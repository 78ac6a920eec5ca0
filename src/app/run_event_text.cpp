#include "app/run_event_text.h"

#include "app/join_text.h"
#include "app/theme.h"

#include <string_view>

namespace alembra {

namespace {

constexpr std::string_view CONNECTED = "Connessione al server OK.";
constexpr std::string_view CANNOT_CONNECT = "Impossibile connettersi a ";
constexpr std::string_view TOKEN_REJECTED = "Token non valido. Controllalo nella pagina Agent.";
constexpr std::string_view WINDOWS_PROXY = "Proxy di Windows: ";
constexpr std::string_view WINDOWS_PROXY_BY_SCRIPT = "Proxy di Windows (script ";
constexpr std::string_view WINDOWS_PROXY_DETECTED = "Proxy di Windows (rilevato automaticamente): ";
constexpr std::string_view DIRECT_BY_EXCEPTION =
    "Connessione diretta: le impostazioni del proxy di Windows escludono il server.";
constexpr std::string_view DIRECT_BY_SCRIPT = "Connessione diretta, come indica lo script del proxy di Windows (";
constexpr std::string_view DIRECT_DETECTED = "Connessione diretta, come indica il proxy rilevato automaticamente.";
constexpr std::string_view PROXY_SCRIPT_FAILED = "Script del proxy di Windows non utilizzabile (";
constexpr std::string_view STATE_UNREADABLE = "Stato delle consegne illeggibile (";
constexpr std::string_view MOVED_ASIDE = "): spostato in ";
constexpr std::string_view NOT_MOVED = "): non è stato possibile spostarlo (";
constexpr std::string_view BEGINS_EMPTY = "; si riparte da zero.";
constexpr std::string_view TORN = "Stato delle consegne danneggiato (righe ";
constexpr std::string_view TORN_COPIED = " illeggibili): copia in ";
constexpr std::string_view TORN_NOT_COPIED = " illeggibili; copia non riuscita: ";
constexpr std::string_view TORN_UNKNOWN =
    ". Le consegne di cui mancano le tracce hanno esito sconosciuto e non sono reinviate";
constexpr std::string_view TORN_LOST = "; raccolte illeggibili: ";
constexpr std::string_view TAKEN_OVER = "Stato delle consegne ripreso dalla cartella sostituita: ";
constexpr std::string_view LISTENING_STATUS = "In ascolto...";
constexpr std::string_view WAITING_FOR = "In attesa di ";
constexpr std::string_view FOLLOWING = "In ascolto: ";
constexpr std::string_view RESUMED = "Lettura ripresa da dove si era fermata: ";
constexpr std::string_view REPLACED = " è stato sostituito: lo leggo dall'inizio.";
constexpr std::string_view CUT_SHORT = " è stato accorciato: lo leggo dall'inizio.";
constexpr std::string_view REWRITTEN = " è stato riscritto: lo leggo dall'inizio.";
constexpr std::string_view READ_FAILED = "Errore lettura file: ";
constexpr std::string_view LINE_IGNORED = "Riga ignorata: ";
constexpr std::string_view LINE_TOO_LONG = "Riga troppo lunga ignorata";
constexpr std::string_view SUBMIT_FAILED = "Errore invio: ";
constexpr std::string_view GIVEN_UP = "Non reinviato (il server potrebbe averlo già ricevuto): ";
constexpr std::string_view OUTCOME_UNKNOWN = "Esito sconosciuto, non reinviato (il programma si è chiuso durante "
                                             "l'invio): ";
constexpr std::string_view QUEUED = "In coda per il reinvio: ";
constexpr std::string_view TAKEN_FROM_REFUSED = "Raccolte rifiutate con il token precedente, ora inviate con questo: ";
constexpr std::string_view WAITING_FOR_OTHERS = "In attesa per un altro token: ";
constexpr std::string_view STATE_FULL = "Troppe raccolte in coda: le nuove restano nel diario finché quelle in coda "
                                        "non sono inviate.";
constexpr std::string_view STATE_NOT_SAVED = "Impossibile salvare lo stato delle consegne: ";
constexpr std::string_view STATE_SAVED_AGAIN = "Stato delle consegne di nuovo salvato: gli invii riprendono.";
constexpr std::string_view PAUSED_STATUS = "In pausa: stato non salvabile";
constexpr std::string_view INTERNAL_ERROR = "Errore interno: ";

// "+{quantity}× {reagent}"
std::string gathering_text(const RunEvent& event) {
    return join("+", std::to_string(event.count), join("× ", event.subject));
}

std::string state_problem_text(const RunEvent& event) {
    if (event.kind == RunEvent::state_unreadable)
        return join(STATE_UNREADABLE, event.error,
                    event.subject.empty() ? join(NOT_MOVED, event.detail, ")") : join(MOVED_ASIDE, event.subject)) +
               std::string(BEGINS_EMPTY);
    std::string text = join(TORN, std::to_string(event.first_line), join("-", std::to_string(event.last_line)));
    text += event.subject.empty() ? join(TORN_NOT_COPIED, event.detail) : join(TORN_COPIED, event.subject);
    text += TORN_UNKNOWN;
    if (event.count) text += join(TORN_LOST, std::to_string(event.count));
    return text + ".";
}

// A proxy's address as the log shows it: never the user name and password that it may carry.
std::string without_credentials(const std::string& address) {
    const std::size_t host_start = address.find("://") == std::string::npos ? 0 : address.find("://") + 3;
    const std::size_t at = address.find('@', host_start);
    return at == std::string::npos ? address : address.substr(0, host_start) + address.substr(at + 1);
}

std::string system_proxy_text(const RunEvent& event) {
    const std::string proxy = without_credentials(event.subject);
    if (event.kind == RunEvent::system_proxy_detected)
        return proxy.empty() ? std::string(DIRECT_DETECTED) : join(WINDOWS_PROXY_DETECTED, proxy);
    if (event.detail.empty()) return proxy.empty() ? std::string(DIRECT_BY_EXCEPTION) : join(WINDOWS_PROXY, proxy);
    return proxy.empty() ? join(DIRECT_BY_SCRIPT, event.detail, ").")
                         : join(WINDOWS_PROXY_BY_SCRIPT, event.detail, join("): ", proxy));
}

Presentation line(std::string text, LogTag tag) {
    return {.line = Presentation::Line{std::move(text), tag}};
}

Presentation listening_status() {
    return {.status = Presentation::Status{std::string(LISTENING_STATUS), theme::GREEN}};
}

} // namespace

Presentation present(const RunEvent& event) {
    switch (event.kind) {
    case RunEvent::connected:
        return line(std::string(CONNECTED), LogTag::green);
    case RunEvent::cannot_connect:
        return line(join(CANNOT_CONNECT, event.subject, join(": ", event.error)), LogTag::red);
    case RunEvent::token_rejected:
        return line(std::string(TOKEN_REJECTED), LogTag::red);
    case RunEvent::system_proxy:
    case RunEvent::system_proxy_detected:
        return line(system_proxy_text(event), LogTag::muted);
    case RunEvent::proxy_script_failed:
        return line(join(PROXY_SCRIPT_FAILED, event.subject, join("): ", event.error)), LogTag::red);
    case RunEvent::state_unreadable:
    case RunEvent::state_torn:
        return line(state_problem_text(event), LogTag::red);
    case RunEvent::state_taken_over:
        return line(join(TAKEN_OVER, event.subject), LogTag::muted);
    case RunEvent::listening: {
        Presentation shown = listening_status();
        shown.listening = true;
        return shown;
    }
    case RunEvent::waiting_for_file:
        return line(join(WAITING_FOR, event.subject, "..."), LogTag::muted);
    case RunEvent::following:
        return line(join(FOLLOWING, event.subject), LogTag::gold);
    case RunEvent::resumed:
        return line(join(RESUMED, event.subject), LogTag::muted);
    case RunEvent::replaced:
        return line(join(event.subject, REPLACED), LogTag::muted);
    case RunEvent::cut_short:
        return line(join(event.subject, CUT_SHORT), LogTag::muted);
    case RunEvent::rewritten:
        return line(join(event.subject, REWRITTEN), LogTag::muted);
    case RunEvent::read_failed:
        return line(join(READ_FAILED, event.error), LogTag::red);
    case RunEvent::line_ignored:
        return line(join(LINE_IGNORED, event.subject), LogTag::red);
    case RunEvent::line_too_long:
        return line(std::string(LINE_TOO_LONG), LogTag::red);
    case RunEvent::delivered:
        return line(join("⏺ ", gathering_text(event), join("  [", event.detail, "]")), LogTag::green);
    case RunEvent::send_failed:
        return line(join(SUBMIT_FAILED, event.error), LogTag::red);
    case RunEvent::given_up:
        return line(join(GIVEN_UP, gathering_text(event)), LogTag::muted);
    case RunEvent::outcome_unknown:
        return line(join(OUTCOME_UNKNOWN, gathering_text(event)), LogTag::red);
    case RunEvent::queued:
        return line(join(QUEUED, std::to_string(event.count)), LogTag::muted);
    case RunEvent::waiting:
        return {.waiting = event.count};
    case RunEvent::taken_from_refused:
        return line(join(TAKEN_FROM_REFUSED, std::to_string(event.count)), LogTag::muted);
    case RunEvent::waiting_for_others:
        return line(join(WAITING_FOR_OTHERS, std::to_string(event.count)), LogTag::muted);
    case RunEvent::state_full:
        return line(std::string(STATE_FULL), LogTag::muted);
    case RunEvent::state_not_saved: {
        Presentation shown = line(join(STATE_NOT_SAVED, event.error), LogTag::red);
        shown.status = Presentation::Status{std::string(PAUSED_STATUS), theme::AMBER};
        return shown;
    }
    case RunEvent::state_saved_again: {
        Presentation shown = listening_status();
        shown.line = Presentation::Line{std::string(STATE_SAVED_AGAIN), LogTag::muted};
        return shown;
    }
    case RunEvent::internal_error:
        return line(join(INTERNAL_ERROR, event.error), LogTag::red);
    }
    return line(join(INTERNAL_ERROR, "?"), LogTag::red);
}

} // namespace alembra
