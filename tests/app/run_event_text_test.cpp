#include "app/run_event_text.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

// Given as the subject of the file events, while the expected lines spell the name out, so a
// subject that is dropped or altered on its way into the text shows up.
constexpr const char* DAY = "2026_12_15_journal.txt";

using Line = Presentation::Line;
using Status = Presentation::Status;

// Sets the line alone and leaves the other parts at their defaults, so a row that uses it also
// says that the event changes neither the status nor the number waiting.
Presentation logged(std::string text, LogTag tag) {
    return {.line = Line{std::move(text), tag}};
}

// Every event a run tells, in the words and colours the window shows it with.
TEST(RunEventText, EachEventShowsAsTheWindowSaysIt) {
    const std::pair<RunEvent, Presentation> cases[] = {
        {ConnectionChecked{{CheckOutcome::accepted, {}}, "https://127.0.0.1:8443"},
         logged("Connessione al server OK.", LogTag::green)},
        {ConnectionChecked{{CheckOutcome::accepted, {}, 502}, "https://127.0.0.1:8443"},
         {.line = Line{"Connessione al server OK.", LogTag::green},
          .next_line = Line{"Il servizio ha risposto 502 alla verifica: le raccolte potrebbero non essere salvate.",
                            LogTag::red}}},
        {DeliveryFact{
             SendFailed{{.kind = RequestFailure::error_answer, .text = "upstream unavailable", .status = 500}}},
         logged("Errore invio: il servizio ha risposto 500: upstream unavailable", LogTag::red)},
        {ConnectionChecked{
             {CheckOutcome::failed,
              {.kind = RequestFailure::transport, .text = "Couldn't connect to server", .transport_code = 7}},
             "https://127.0.0.1:8443"},
         logged("Impossibile connettersi a https://127.0.0.1:8443: connessione non riuscita (curl 7)", LogTag::red)},
        {ConnectionChecked{{CheckOutcome::rejected}, "https://127.0.0.1:8443"},
         logged("Token non valido. Controllalo nella pagina Agent.", LogTag::red)},
        {DeliveryFact{TokenRejected{}}, logged("Token non valido. Controllalo nella pagina Agent.", LogTag::red)},
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::fixed, "http://proxy.example.org:8080"}},
         logged("Proxy di Windows: http://proxy.example.org:8080", LogTag::muted)},
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::fixed, "http://nome:segreta@proxy.example.org:8080"}},
         logged("Proxy di Windows: http://proxy.example.org:8080", LogTag::muted)}, // never the password
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::script, "http://p:3128", "http://wpad/proxy.pac"}},
         logged("Proxy di Windows (script http://wpad/proxy.pac): http://p:3128", LogTag::muted)},
        {ProxyChosen{{SystemProxy::direct, SystemProxy::fixed}},
         logged("Connessione diretta: le impostazioni del proxy di Windows escludono il server.", LogTag::muted)},
        {ProxyChosen{{SystemProxy::direct, SystemProxy::script, "", "http://wpad/proxy.pac"}},
         logged("Connessione diretta, come indica lo script del proxy di Windows (http://wpad/proxy.pac).",
                LogTag::muted)},
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::detected, "http://p:3128"}},
         logged("Proxy di Windows (rilevato automaticamente): http://p:3128", LogTag::muted)},
        {ProxyChosen{{SystemProxy::direct, SystemProxy::detected}},
         logged("Connessione diretta, come indica il proxy rilevato automaticamente.", LogTag::muted)},
        {ProxyScriptFailed{"http://wpad/proxy.pac", "timeout"},
         logged("Script del proxy di Windows non utilizzabile (http://wpad/proxy.pac): timeout", LogTag::red)},
        // Never a password, also one holding "@", nor the user name and password a script's address carries; an
        // "@" after the host is the address's own.
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::fixed, "http://nome:se@gr@eta@proxy.example.org:8080"}},
         logged("Proxy di Windows: http://proxy.example.org:8080", LogTag::muted)},
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::fixed, "socks4://nome:p@ss@10.0.0.1:1080/x@y"}},
         logged("Proxy di Windows: socks4://10.0.0.1:1080/x@y", LogTag::muted)},
        {ProxyChosen{{SystemProxy::proxy, SystemProxy::script, "http://p:3128", "http://io:pw@wpad/pac@2.pac"}},
         logged("Proxy di Windows (script http://wpad/pac@2.pac): http://p:3128", LogTag::muted)},
        {ProxyChosen{{SystemProxy::direct, SystemProxy::script, "", "http://io:p@w@wpad/proxy.pac"}},
         logged("Connessione diretta, come indica lo script del proxy di Windows (http://wpad/proxy.pac).",
                LogTag::muted)},
        {ProxyScriptFailed{"http://io:pw@wpad/proxy.pac?a@b", "timeout"},
         logged("Script del proxy di Windows non utilizzabile (http://wpad/proxy.pac?a@b): timeout", LogTag::red)},
        {DeliveryFact{StateProblem{.kind = StateProblem::unreadable,
                                   .cause = {StateCause::empty_file},
                                   .kept_as = "s.json.broken-20261215-100400"}},
         logged("Stato delle consegne illeggibile (file vuoto): spostato in s.json.broken-20261215-100400; si "
                "riparte da zero.",
                LogTag::red)},
        {DeliveryFact{StateProblem{.kind = StateProblem::unreadable,
                                   .cause = {StateCause::not_a_file},
                                   .keeping_error = "Permission denied"}},
         logged("Stato delle consegne illeggibile (non è un file): non è stato possibile spostarlo (Permission "
                "denied); si riparte da zero.",
                LogTag::red)},
        {DeliveryFact{
             StateProblem{.kind = StateProblem::torn, .kept_as = "s.json.torn-1", .first_line = 4, .last_line = 6}},
         logged("Stato delle consegne danneggiato (righe 4-6 illeggibili): copia in s.json.torn-1. Le consegne di cui "
                "mancano le tracce hanno esito sconosciuto e non sono reinviate.",
                LogTag::red)},
        {DeliveryFact{StateProblem{.kind = StateProblem::torn,
                                   .keeping_error = "No space left",
                                   .first_line = 4,
                                   .last_line = 4,
                                   .lost_gatherings = 2}},
         logged("Stato delle consegne danneggiato (righe 4-4 illeggibili; copia non riuscita: No space left. Le "
                "consegne di cui mancano le tracce hanno esito sconosciuto e non sono reinviate; raccolte illeggibili: "
                "2.",
                LogTag::red)},
        {DeliveryFact{StateTakenOver{"C:/Giochi/JournalLogs"}},
         logged("Stato delle consegne ripreso dalla cartella sostituita: C:/Giochi/JournalLogs", LogTag::muted)},
        {Listening{}, {.status = Status{"In ascolto...", "#4ade80"}, .listening = true}},
        {NoDayFiles{}, logged("In questa cartella non c'è nessun file del diario: scegli quella in cui il gioco "
                              "scrive i suoi file.",
                              LogTag::red)},
        {NoDayFiles{"/home/io/Gioco/JournalLogs"},
         logged("I file del diario sono in «/home/io/Gioco/JournalLogs»: scegli quella come Cartella Log.",
                LogTag::red)},
        // A folder named to draw lines of its own shows where it is, in one line.
        {NoDayFiles{"/home/io/JournalLogs\u2800\u2800 [01:02:03] In ascolto: 2026_12_15_journal.txt"},
         logged("I file del diario sono in «/home/io/JournalLogs\\u2800\\u2800 [01:02:03] In ascolto: "
                "2026_12_15_journal.txt»: scegli quella come Cartella Log.",
                LogTag::red)},
        {FollowerNotice{FollowerNotice::waiting_for_file, DAY},
         logged("In attesa di 2026_12_15_journal.txt...", LogTag::muted)},
        {FollowerNotice{FollowerNotice::following, DAY}, logged("In ascolto: 2026_12_15_journal.txt", LogTag::gold)},
        {FollowerNotice{FollowerNotice::resumed, DAY},
         logged("Lettura ripresa da dove si era fermata: 2026_12_15_journal.txt", LogTag::muted)},
        {FollowerNotice{FollowerNotice::replaced, DAY},
         logged("2026_12_15_journal.txt è stato sostituito: lo leggo dall'inizio.", LogTag::muted)},
        {FollowerNotice{FollowerNotice::cut_short, DAY},
         logged("2026_12_15_journal.txt è stato accorciato: lo leggo dall'inizio.", LogTag::muted)},
        {FollowerNotice{FollowerNotice::rewritten, DAY},
         logged("2026_12_15_journal.txt è stato riscritto: lo leggo dall'inizio.", LogTag::muted)},
        {FollowerNotice{FollowerNotice::size_lags, DAY},
         logged("Errore lettura file: 2026_12_15_journal.txt dà più dati di quanti ne dichiara: non lo leggo oltre.",
                LogTag::red)},
        {FollowerNotice{FollowerNotice::read_failed, DAY, "Is a directory"},
         logged("Errore lettura file: Is a directory", LogTag::red)},
        {FollowerNotice{FollowerNotice::read_failed, DAY, "not a regular file", FileCause::not_regular},
         logged("Errore lettura file: non è un file regolare", LogTag::red)},
        {LineIgnored{"[04/31/2026 10:04]"}, logged("Riga ignorata: [04/31/2026 10:04]", LogTag::red)},
        {LineTooLong{}, logged("Riga troppo lunga ignorata", LogTag::red)},
        {DeliveryFact{Delivered{{"2026-12-15T10:04:00", "Erba Lucente", 3}, "Bosco Antico"}},
         logged("⏺ +3× Erba Lucente  [Bosco Antico]", LogTag::green)},
        {DeliveryFact{Delivered{{"2026-12-15T10:04:00", "Erba", 1}, ""}}, logged("⏺ +1× Erba  []", LogTag::green)},
        {DeliveryFact{SendFailed{{.kind = RequestFailure::error_answer, .status = 503}}},
         logged("Errore invio: il servizio ha risposto 503", LogTag::red)},
        {DeliveryFact{GivenUp{{"2026-12-15T10:04:00", "Radice", 7}}},
         logged("Non reinviato (il server potrebbe averlo già ricevuto): +7× Radice", LogTag::muted)},
        {DeliveryFact{OutcomeUnknown{{"2026-12-15T10:04:00", "Radice", 7}}},
         logged("Esito sconosciuto, non reinviato (il programma si è chiuso durante l'invio): +7× Radice",
                LogTag::red)},
        {DeliveryFact{ResendQueue{3, true}},
         {.line = Line{"In coda per il reinvio: 3", LogTag::muted}, .queue_length = 3}},
        {DeliveryFact{ResendQueue{3, false}}, {.queue_length = 3}},
        {DeliveryFact{ResendQueue{0, false}}, {.queue_length = 0}},
        {DeliveryFact{TakenFromRefused{1}},
         logged("Raccolte rifiutate con il token precedente, ora inviate con questo: 1", LogTag::muted)},
        {DeliveryFact{WaitingForOthers{2}}, logged("In attesa per un altro token: 2", LogTag::muted)},
        {DeliveryFact{StateFull{}},
         logged("Troppe raccolte in coda: le nuove restano nel diario finché quelle in coda non sono inviate.",
                LogTag::muted)},
        {DeliveryFact{StateNotSaved{system_cause("No space left on device", 28)}},
         {.line = Line{"Impossibile salvare lo stato delle consegne: No space left on device", LogTag::red},
          .status = Status{"In pausa: stato non salvabile", "#f59e0b"}}},
        {DeliveryFact{StateSavedAgain{}},
         {.line = Line{"Stato delle consegne di nuovo salvato: gli invii riprendono.", LogTag::muted},
          .status = Status{"In ascolto...", "#4ade80"}}},
        {InternalError{"bad_alloc"}, logged("Errore interno: bad_alloc", LogTag::red)},
        {DeliveryFact{WaitingInLostFolder{"/mnt/gioco/JournalLogs", 2}},
         logged("Raccolte in attesa per una cartella che non si trova più: 2 (/mnt/gioco/JournalLogs); non sono "
                "inviate finché la cartella non torna.",
                LogTag::red)},
    };
    for (const auto& [event, expected] : cases) {
        const Presentation shown = present(event);
        SCOPED_TRACE(shown.line ? shown.line->text : std::string("(no line)"));
        EXPECT_EQ(shown, expected);
    }
}

// Every cause a request's failure names, in the words of "Errore invio: {error}"; what came from outside is cut
// only once the whole description is made.
TEST(RunEventText, EachRequestFailureHasItsWords) {
    const std::string long_message(400, 'd');
    const std::pair<RequestFailure, std::string> cases[] = {
        {{.kind = RequestFailure::no_client}, "impossibile inizializzare libcurl"},
        {{.kind = RequestFailure::token_not_sendable},
         "il token contiene caratteri che non si possono inviare in un'intestazione"},
        {{.kind = RequestFailure::answer_too_large}, "la risposta supera 1 MiB"},
        {{.kind = RequestFailure::headers_too_long}, "le intestazioni della risposta sono troppo lunghe"},
        // libcurl's descriptions are English: the player reads what stopped the request in Italian.
        {{.kind = RequestFailure::transport,
          .text = "Operation timed out after 5000 milliseconds",
          .transport_code = 28},
         "tempo scaduto (curl 28)"},
        {{.kind = RequestFailure::transport,
          .text = "transfer closed with 12 bytes remaining to read",
          .transport_code = 18},
         "connessione chiusa prima della fine della risposta (curl 18)"},
        {{.kind = RequestFailure::transport, .text = "Some other trouble", .transport_code = 99},
         "errore di rete (curl 99)"},
        {{.kind = RequestFailure::error_answer, .status = 429}, "il servizio ha risposto 429"},
        {{.kind = RequestFailure::error_answer, .text = "gateway timeout", .status = 504},
         "il servizio ha risposto 504: gateway timeout"},
        {{.kind = RequestFailure::error_answer, .text = long_message, .status = 400},
         "il servizio ha risposto 400: " + std::string(300 - 29, 'd') + "…"},
        {{.kind = RequestFailure::not_json, .text = "[json.exception.parse_error.101] syntax error"},
         "la risposta non è JSON: [json.exception.parse_error.101] syntax error"},
        {{.kind = RequestFailure::not_an_object, .json_type = RequestFailure::array},
         "la risposta non è un oggetto JSON ma un array"},
        {{.kind = RequestFailure::not_an_object, .json_type = RequestFailure::string},
         "la risposta non è un oggetto JSON ma una stringa"},
        {{.kind = RequestFailure::not_an_object, .json_type = RequestFailure::boolean},
         "la risposta non è un oggetto JSON ma un booleano"},
        {{.kind = RequestFailure::not_an_object, .json_type = RequestFailure::null},
         "la risposta non è un oggetto JSON ma null"},
        {{.kind = RequestFailure::not_an_object, .json_type = RequestFailure::number},
         "la risposta non è un oggetto JSON ma un numero"},
    };
    for (const auto& [failure, words] : cases) {
        SCOPED_TRACE(words);
        EXPECT_EQ(present(DeliveryFact{SendFailed{failure}}), logged("Errore invio: " + words, LogTag::red));
    }
}

// Every cause a state file names, in the words of "Impossibile salvare lo stato delle consegne: {error}".
TEST(RunEventText, EachStateCauseHasItsWords) {
    const std::pair<StateCause, std::string> cases[] = {
        {system_cause("Permission denied", 13), "Permission denied"},
        // A state that stopped being the user's own while a run went on: the program's refusal, in its words.
        {system_cause(
             FileOutcome{false, "/d/s.json: Operation not permitted", 1, FileRefusal::others_may_write, "/d/s.json"}),
         "altri utenti possono modificare «/d/s.json»"},
        {{StateCause::not_a_file}, "non è un file"},
        {{.kind = StateCause::file_too_large, .mib = 256}, "supera 256 MiB"},
        {{.kind = StateCause::state_too_large, .mib = 63}, "lo stato supera 63 MiB"},
        {{StateCause::not_writable}, "lo stato non si può scrivere"},
        {{StateCause::empty_file}, "file vuoto"},
        {{StateCause::no_first_line}, "manca la prima riga"},
        {{StateCause::nothing_readable}, "nessun dato leggibile"},
    };
    for (const auto& [cause, words] : cases) {
        SCOPED_TRACE(words);
        EXPECT_EQ(present(DeliveryFact{StateNotSaved{cause}}).line,
                  (Line{"Impossibile salvare lo stato delle consegne: " + words, LogTag::red}));
    }
}

// Lines that come by the thousand merge by kind; every other kind shows line by line.
TEST(RunEventText, RepeatsMergeOnlyForLinesThatFlood) {
    EXPECT_EQ(repeat_kind(LineIgnored{"[13/45/2026"}), RepeatKind::line_ignored);
    EXPECT_EQ(repeat_kind(LineTooLong{}), RepeatKind::line_too_long);
    EXPECT_EQ(repeat_kind(DeliveryFact{Delivered{{"2026-12-15T10:04:00", "Erba", 1}, "Bosco"}}), std::nullopt);
    EXPECT_EQ(repeat_kind(DeliveryFact{SendFailed{{.kind = RequestFailure::transport, .text = "x"}}}), std::nullopt);
    EXPECT_EQ(repeated_line(Line{"Riga ignorata: [13/45/2026", LogTag::red}, 2999),
              (Line{"Riga ignorata: [13/45/2026 (ripetuta 2999 volte)", LogTag::red}));
}

} // namespace
