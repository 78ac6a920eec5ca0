#include "app/run_event_text.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

constexpr const char* DAY = "2026_12_15_journal.txt";

using Line = Presentation::Line;
using Status = Presentation::Status;

Presentation logged(std::string text, LogTag tag) {
    return {.line = Line{std::move(text), tag}};
}

// Every event a run tells, in the words and colours the window shows it with.
TEST(RunEventText, EachEventShowsAsTheWindowSaysIt) {
    const std::pair<RunEvent, Presentation> cases[] = {
        {{.kind = RunEvent::connected}, logged("Connessione al server OK.", LogTag::green)},
        {{.kind = RunEvent::cannot_connect, .subject = "https://127.0.0.1:8443", .error = "Couldn't connect to server"},
         logged("Impossibile connettersi a https://127.0.0.1:8443: Couldn't connect to server", LogTag::red)},
        {{.kind = RunEvent::token_rejected}, logged("Token non valido. Controllalo nella pagina Agent.", LogTag::red)},
        {{.kind = RunEvent::system_proxy, .subject = "http://proxy.example.org:8080"},
         logged("Proxy di Windows: http://proxy.example.org:8080", LogTag::muted)},
        {{.kind = RunEvent::system_proxy, .subject = "http://nome:segreta@proxy.example.org:8080"},
         logged("Proxy di Windows: http://proxy.example.org:8080", LogTag::muted)}, // never the password
        {{.kind = RunEvent::system_proxy, .subject = "http://p:3128", .detail = "http://wpad/proxy.pac"},
         logged("Proxy di Windows (script http://wpad/proxy.pac): http://p:3128", LogTag::muted)},
        {{.kind = RunEvent::system_proxy},
         logged("Connessione diretta: le impostazioni del proxy di Windows escludono il server.", LogTag::muted)},
        {{.kind = RunEvent::system_proxy, .detail = "http://wpad/proxy.pac"},
         logged("Connessione diretta, come indica lo script del proxy di Windows (http://wpad/proxy.pac).",
                LogTag::muted)},
        {{.kind = RunEvent::system_proxy_detected, .subject = "http://p:3128"},
         logged("Proxy di Windows (rilevato automaticamente): http://p:3128", LogTag::muted)},
        {{.kind = RunEvent::system_proxy_detected},
         logged("Connessione diretta, come indica il proxy rilevato automaticamente.", LogTag::muted)},
        {{.kind = RunEvent::proxy_script_failed, .subject = "http://wpad/proxy.pac", .error = "timeout"},
         logged("Script del proxy di Windows non utilizzabile (http://wpad/proxy.pac): timeout", LogTag::red)},
        {{.kind = RunEvent::state_unreadable, .subject = "s.json.broken-20261215-100400", .error = "file vuoto"},
         logged("Stato delle consegne illeggibile (file vuoto): spostato in s.json.broken-20261215-100400; si "
                "riparte da zero.",
                LogTag::red)},
        {{.kind = RunEvent::state_unreadable, .error = "non è un file", .detail = "Permission denied"},
         logged("Stato delle consegne illeggibile (non è un file): non è stato possibile spostarlo (Permission "
                "denied); si riparte da zero.",
                LogTag::red)},
        {{.kind = RunEvent::state_torn, .subject = "s.json.torn-1", .first_line = 4, .last_line = 6},
         logged("Stato delle consegne danneggiato (righe 4-6 illeggibili): copia in s.json.torn-1. Le consegne di cui "
                "mancano le tracce hanno esito sconosciuto e non sono reinviate.",
                LogTag::red)},
        {{.kind = RunEvent::state_torn, .detail = "No space left", .count = 2, .first_line = 4, .last_line = 4},
         logged("Stato delle consegne danneggiato (righe 4-4 illeggibili; copia non riuscita: No space left. Le "
                "consegne di cui mancano le tracce hanno esito sconosciuto e non sono reinviate; raccolte illeggibili: "
                "2.",
                LogTag::red)},
        {{.kind = RunEvent::state_taken_over, .subject = "C:/Giochi/JournalLogs"},
         logged("Stato delle consegne ripreso dalla cartella sostituita: C:/Giochi/JournalLogs", LogTag::muted)},
        {{.kind = RunEvent::listening}, {.status = Status{"In ascolto...", "#4ade80"}, .listening = true}},
        {{.kind = RunEvent::waiting_for_file, .subject = DAY},
         logged("In attesa di 2026_12_15_journal.txt...", LogTag::muted)},
        {{.kind = RunEvent::following, .subject = DAY}, logged("In ascolto: 2026_12_15_journal.txt", LogTag::gold)},
        {{.kind = RunEvent::resumed, .subject = DAY},
         logged("Lettura ripresa da dove si era fermata: 2026_12_15_journal.txt", LogTag::muted)},
        {{.kind = RunEvent::replaced, .subject = DAY},
         logged("2026_12_15_journal.txt è stato sostituito: lo leggo dall'inizio.", LogTag::muted)},
        {{.kind = RunEvent::cut_short, .subject = DAY},
         logged("2026_12_15_journal.txt è stato accorciato: lo leggo dall'inizio.", LogTag::muted)},
        {{.kind = RunEvent::rewritten, .subject = DAY},
         logged("2026_12_15_journal.txt è stato riscritto: lo leggo dall'inizio.", LogTag::muted)},
        {{.kind = RunEvent::read_failed, .error = "Is a directory"},
         logged("Errore lettura file: Is a directory", LogTag::red)},
        {{.kind = RunEvent::line_ignored, .subject = "[04/31/2026 10:04]"},
         logged("Riga ignorata: [04/31/2026 10:04]", LogTag::red)},
        {{.kind = RunEvent::line_too_long}, logged("Riga troppo lunga ignorata", LogTag::red)},
        {{.kind = RunEvent::delivered, .subject = "Erba Lucente", .detail = "Bosco Antico", .count = 3},
         logged("⏺ +3× Erba Lucente  [Bosco Antico]", LogTag::green)},
        {{.kind = RunEvent::delivered, .subject = "Erba", .count = 1}, logged("⏺ +1× Erba  []", LogTag::green)},
        {{.kind = RunEvent::send_failed, .error = "il servizio ha risposto 503"},
         logged("Errore invio: il servizio ha risposto 503", LogTag::red)},
        {{.kind = RunEvent::given_up, .subject = "Radice", .count = 7},
         logged("Non reinviato (il server potrebbe averlo già ricevuto): +7× Radice", LogTag::muted)},
        {{.kind = RunEvent::outcome_unknown, .subject = "Radice", .count = 7},
         logged("Esito sconosciuto, non reinviato (il programma si è chiuso durante l'invio): +7× Radice",
                LogTag::red)},
        {{.kind = RunEvent::queued, .count = 3}, logged("In coda per il reinvio: 3", LogTag::muted)},
        {{.kind = RunEvent::waiting, .count = 3}, {.waiting = 3}},
        {{.kind = RunEvent::waiting, .count = 0}, {.waiting = 0}},
        {{.kind = RunEvent::taken_from_refused, .count = 1},
         logged("Raccolte rifiutate con il token precedente, ora inviate con questo: 1", LogTag::muted)},
        {{.kind = RunEvent::waiting_for_others, .count = 2}, logged("In attesa per un altro token: 2", LogTag::muted)},
        {{.kind = RunEvent::state_full},
         logged("Troppe raccolte in coda: le nuove restano nel diario finché quelle in coda non sono inviate.",
                LogTag::muted)},
        {{.kind = RunEvent::state_not_saved, .error = "No space left on device"},
         {.line = Line{"Impossibile salvare lo stato delle consegne: No space left on device", LogTag::red},
          .status = Status{"In pausa: stato non salvabile", "#f59e0b"}}},
        {{.kind = RunEvent::state_saved_again},
         {.line = Line{"Stato delle consegne di nuovo salvato: gli invii riprendono.", LogTag::muted},
          .status = Status{"In ascolto...", "#4ade80"}}},
        {{.kind = RunEvent::internal_error, .error = "bad_alloc"}, logged("Errore interno: bad_alloc", LogTag::red)},
    };
    for (const auto& [event, expected] : cases) {
        const Presentation shown = present(event);
        SCOPED_TRACE(shown.line ? shown.line->text : std::string("(no line)"));
        EXPECT_EQ(shown, expected);
    }
}

} // namespace
