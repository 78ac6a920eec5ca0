/*
 * Turns what happens during a run into the Italian text, colour and status that the window shows.
 * present() visits the event and picks, by its type, one of the shown() overloads, which fill in a
 * Presentation; a DeliveryFact is a variant itself and is visited a second time. The overloads put
 * their sentences together from the constants at the top, with helpers for the parts that more
 * than one of them needs, such as a request's failure or a state file's cause. repeat_kind() and
 * repeated_line() serve lines that may come many times over. No function here keeps state between
 * calls.
 */
#include "app/run_event_text.h"

#include "app/file_problem_text.h"
#include "app/join_text.h"
#include "app/path_text.h"
#include "app/theme.h"
#include "collect/short_text.h"

#include <algorithm>
#include <string_view>
#include <variant>

namespace alembra {

namespace {

// The constants are pieces of sentences, and join() puts nothing between them: the spaces, colons
// and brackets at their ends belong to the text, and dropping one runs two words together or
// leaves a bracket open.
constexpr std::string_view CONNECTED = "Connessione al server OK.";
constexpr std::string_view CHECK_SERVER_ERROR = "Il servizio ha risposto ";
constexpr std::string_view CHECK_SERVER_ERROR_END = " alla verifica: le raccolte potrebbero non essere salvate.";
constexpr std::string_view REPEATED = " (ripetuta ";
constexpr std::string_view REPEATED_END = " volte)";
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
// This piece and NOT_MOVED both close the bracket that STATE_UNREADABLE opens. NOT_MOVED then
// opens another for the reason, which state_problem_text() closes.
constexpr std::string_view MOVED_ASIDE = "): spostato in ";
constexpr std::string_view NOT_MOVED = "): non è stato possibile spostarlo (";
constexpr std::string_view BEGINS_EMPTY = "; si riparte da zero.";
constexpr std::string_view TORN = "Stato delle consegne danneggiato (righe ";
constexpr std::string_view TORN_COPIED = " illeggibili): copia in ";
constexpr std::string_view TORN_NOT_COPIED = " illeggibili; copia non riuscita: ";
// Starts with the full stop of the sentence before it and has none of its own, because either
// TORN_LOST or the final "." follows.
constexpr std::string_view TORN_UNKNOWN =
    ". Le consegne di cui mancano le tracce hanno esito sconosciuto e non sono reinviate";
constexpr std::string_view TORN_LOST = "; raccolte illeggibili: ";
constexpr std::string_view TAKEN_OVER = "Stato delle consegne ripreso dalla cartella sostituita: ";
constexpr std::string_view WAITING_IN_LOST_FOLDER = "Raccolte in attesa per una cartella che non si trova più: ";
constexpr std::string_view LOST_FOLDER = " (";
constexpr std::string_view LOST_FOLDER_END = "); non sono inviate finché la cartella non torna.";
constexpr std::string_view LISTENING_STATUS = "In ascolto...";
constexpr std::string_view WAITING_FOR = "In attesa di ";
constexpr std::string_view FOLLOWING = "In ascolto: ";
constexpr std::string_view RESUMED = "Lettura ripresa da dove si era fermata: ";
constexpr std::string_view REPLACED = " è stato sostituito: lo leggo dall'inizio.";
constexpr std::string_view CUT_SHORT = " è stato accorciato: lo leggo dall'inizio.";
constexpr std::string_view REWRITTEN = " è stato riscritto: lo leggo dall'inizio.";
// Unlike the three endings above, this one comes after READ_FAILED and the file's name, so the
// line starts as a read error.
constexpr std::string_view SIZE_LAGS = " dà più dati di quanti ne dichiara: non lo leggo oltre.";
constexpr std::string_view NO_DAY_FILES =
    "In questa cartella non c'è nessun file del diario: scegli quella in cui il gioco scrive i suoi file.";
constexpr std::string_view DAY_FILES_IN = "I file del diario sono in ";
constexpr std::string_view CHOOSE_THAT_ONE = ": scegli quella come Cartella Log.";
constexpr std::string_view READ_FAILED = "Errore lettura file: ";
// A FIFO, a device or a socket where the day's file should be: the system has no text of its own for that.
constexpr std::string_view NOT_A_REGULAR_FILE = "non è un file regolare";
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

// What a request's failure says, within the lines above that tell it.
constexpr std::string_view NO_CLIENT = "impossibile inizializzare libcurl";
constexpr std::string_view TOKEN_NOT_SENDABLE =
    "il token contiene caratteri che non si possono inviare in un'intestazione";
constexpr std::string_view ANSWER_TOO_LARGE = "la risposta supera 1 MiB";
constexpr std::string_view HEADERS_TOO_LONG = "le intestazioni della risposta sono troppo lunghe";
constexpr std::string_view ANSWERED = "il servizio ha risposto ";
constexpr std::string_view NOT_JSON = "la risposta non è JSON: ";
constexpr std::string_view NOT_AN_OBJECT = "la risposta non è un oggetto JSON ma ";
constexpr std::string_view JSON_ARRAY = "un array";
constexpr std::string_view JSON_STRING = "una stringa";
constexpr std::string_view JSON_BOOLEAN = "un booleano";
constexpr std::string_view JSON_NULL = "null";
constexpr std::string_view JSON_NUMBER = "un numero";

// What a state file's cause says.
constexpr std::string_view NOT_A_FILE = "non è un file";
constexpr std::string_view FILE_TOO_LARGE = "supera ";
constexpr std::string_view STATE_TOO_LARGE = "lo stato supera ";
constexpr std::string_view MIB = " MiB";
constexpr std::string_view NOT_WRITABLE = "lo stato non si può scrivere";
constexpr std::string_view EMPTY_FILE = "file vuoto";
constexpr std::string_view NO_FIRST_LINE = "manca la prima riga";
constexpr std::string_view NOTHING_READABLE = "nessun dato leggibile";

// There is no default label, so that a compiler can warn when a new type is added but not handled.
// The number case leaves the switch for the return at the end, which also gives a value outside
// the enumeration a text.
std::string_view json_type_text(RequestFailure::JsonType type) {
    switch (type) {
    case RequestFailure::array:
        return JSON_ARRAY;
    case RequestFailure::string:
        return JSON_STRING;
    case RequestFailure::boolean:
        return JSON_BOOLEAN;
    case RequestFailure::null:
        return JSON_NULL;
    case RequestFailure::number:
        break;
    }
    return JSON_NUMBER;
}

// What stopped a request on its way, by libcurl's code (CURLcode, a fixed part of libcurl's interface), in the
// player's words: libcurl's own description is English. The code stays beside it, for whoever helps the player.
struct TransportText {
    int code;
    std::string_view text;
};
// A code that is not in the table is still told, as NETWORK_ERROR with its number, so the table
// may stay incomplete. Each code should stand here once: transport_text() runs through to the end,
// and the last match would win.
constexpr TransportText TRANSPORT_TEXTS[] = {
    {5, "proxy non trovato"},
    {6, "server non trovato"},
    {7, "connessione non riuscita"},
    {16, "errore nel protocollo HTTP/2"},
    {18, "connessione chiusa prima della fine della risposta"},
    {28, "tempo scaduto"},
    {35, "connessione sicura non riuscita"},
    {52, "il server non ha risposto nulla"},
    {55, "invio interrotto"},
    {56, "ricezione interrotta"},
    {60, "certificato del server non valido"},
    {65, "la connessione si è chiusa e la richiesta non si può ripetere"},
    {77, "certificati di fiducia illeggibili"},
    {97, "errore del proxy"},
};
constexpr std::string_view NETWORK_ERROR = "errore di rete";

// Code 28 gives "tempo scaduto (curl 28)"; code 3, which has no entry, gives "errore di rete (curl
// 3)".
std::string transport_text(int code) {
    std::string_view text = NETWORK_ERROR;
    for (const TransportText& known : TRANSPORT_TEXTS)
        if (known.code == code) text = known.text;
    return join(text, join(" (curl ", std::to_string(code), ")"));
}

// What the service or libcurl wrote is cut here, once the whole description is made, so that no long text from
// outside holds the window up each time its line is drawn.
std::string request_failure_text(const RequestFailure& failure) {
    std::string text;
    // Each case only sets text and breaks, rather than returning, so that every kind of failure
    // passes through the cut at the end.
    switch (failure.kind) {
    case RequestFailure::no_client:
        text = NO_CLIENT;
        break;
    case RequestFailure::token_not_sendable:
        text = TOKEN_NOT_SENDABLE;
        break;
    case RequestFailure::answer_too_large:
        text = ANSWER_TOO_LARGE;
        break;
    case RequestFailure::headers_too_long:
        text = HEADERS_TOO_LONG;
        break;
    case RequestFailure::error_answer:
        // The colon comes only with a description: status 503 without one gives "il servizio ha
        // risposto 503", and with the text "manutenzione" it gives "il servizio ha risposto 503:
        // manutenzione".
        text = join(ANSWERED, std::to_string(failure.status), failure.text.empty() ? "" : join(": ", failure.text));
        break;
    case RequestFailure::not_json:
        text = join(NOT_JSON, failure.text);
        break;
    case RequestFailure::not_an_object:
        text = join(NOT_AN_OBJECT, json_type_text(failure.json_type));
        break;
    case RequestFailure::transport:
        text = transport_text(failure.transport_code);
        break;
    // Without a kind there are no words of our own to add: the failure's text is passed on as it
    // is, and may be empty.
    case RequestFailure::none:
        text = failure.text;
        break;
    }
    // The limit covers the whole description, our own words and the status included, not just the
    // part that came from outside.
    return cut_text(std::move(text), MAX_ERROR_CHARACTERS);
}

// The causes the program finds by itself have fixed words here, with the limit in MiB where one
// was passed: a mib of 64 gives "supera 64 MiB". A failure reported by the system is rebuilt as a
// FileOutcome, with false for not succeeded, so that file_problem_text() words it as it does other
// file problems.
std::string state_cause_text(const StateCause& cause) {
    switch (cause.kind) {
    case StateCause::not_a_file:
        return std::string(NOT_A_FILE);
    case StateCause::file_too_large:
        return join(FILE_TOO_LARGE, std::to_string(cause.mib), MIB);
    case StateCause::state_too_large:
        return join(STATE_TOO_LARGE, std::to_string(cause.mib), MIB);
    case StateCause::not_writable:
        return std::string(NOT_WRITABLE);
    case StateCause::empty_file:
        return std::string(EMPTY_FILE);
    case StateCause::no_first_line:
        return std::string(NO_FIRST_LINE);
    case StateCause::nothing_readable:
        return std::string(NOTHING_READABLE);
    case StateCause::system:
        break;
    }
    return file_problem_text(FileOutcome{false, cause.error, cause.code, cause.refusal, cause.refused});
}

// "+{quantity}× {reagent}"
std::string gathering_text(const ReagentEvent& gathering) {
    return join("+", std::to_string(gathering.quantity), join("× ", gathering.reagent));
}

// An empty kept_as means that the damaged state could not be put aside, and keeping_error then
// says why. For an unreadable state the text ends with the notice that everything starts from
// zero; any other kind is told as a state with torn lines.
std::string state_problem_text(const StateProblem& problem) {
    if (problem.kind == StateProblem::unreadable)
        return join(STATE_UNREADABLE, state_cause_text(problem.cause),
                    problem.kept_as.empty() ? join(NOT_MOVED, problem.keeping_error, ")")
                                            : join(MOVED_ASIDE, problem.kept_as)) +
               std::string(BEGINS_EMPTY);
    std::string text = join(TORN, std::to_string(problem.first_line), join("-", std::to_string(problem.last_line)));
    text += problem.kept_as.empty() ? join(TORN_NOT_COPIED, problem.keeping_error) : join(TORN_COPIED, problem.kept_as);
    text += TORN_UNKNOWN;
    if (problem.lost_gatherings) text += join(TORN_LOST, std::to_string(problem.lost_gatherings));
    return text + ".";
}

// An address (a proxy's, a configuration script's) as the log shows it: never the user name and password that it
// may carry before its host. They end at the last "@" before the host's end (a password may hold "@" itself); an
// "@" in the path or query after the host is the address's own.
std::string without_credentials(const std::string& address) {
    const std::size_t scheme_end = address.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    // Without a path, query or fragment, find_first_of gives npos, which min() turns into the
    // address's length.
    const std::size_t authority_end = std::min(address.find_first_of("/?#", host_start), address.size());
    // The search goes backwards from the last character before the host's end. For an empty
    // address, 0 - 1 would wrap round to npos, hence the check for 0.
    const std::size_t at = address.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
    // The search can run back past the start of the host, so an "@" found before it does not count
    // as the end of a password.
    if (at == std::string::npos || at < host_start || at >= authority_end) return address;
    return address.substr(0, host_start) + address.substr(at + 1);
}

// An empty proxy stands for a direct connection, which is what any kind other than
// SystemProxy::proxy gives. The source then picks the sentence: detected, fixed, or else a script,
// whose address is named in both of its sentences. Both addresses lose their credentials first,
// before any text is made from them.
std::string system_proxy_text(const SystemProxy& chosen) {
    const std::string proxy = chosen.kind == SystemProxy::proxy ? without_credentials(chosen.address) : std::string();
    const std::string script = without_credentials(chosen.script_url);
    if (chosen.source == SystemProxy::detected)
        return proxy.empty() ? std::string(DIRECT_DETECTED) : join(WINDOWS_PROXY_DETECTED, proxy);
    if (chosen.source == SystemProxy::fixed)
        return proxy.empty() ? std::string(DIRECT_BY_EXCEPTION) : join(WINDOWS_PROXY, proxy);
    return proxy.empty() ? join(DIRECT_BY_SCRIPT, script, ").")
                         : join(WINDOWS_PROXY_BY_SCRIPT, script, join("): ", proxy));
}

// Sets only the line. The other members keep their defaults, and an overload that needs more, such
// as a status or a queue length, adds it to the result.
Presentation line(std::string text, LogTag tag) {
    return {.line = Presentation::Line{std::move(text), tag}};
}

// Shared by the start of listening and the end of a pause, so that both put the same words and
// colour in the status.
Presentation listening_status() {
    return {.status = Presentation::Status{std::string(LISTENING_STATUS), theme::GREEN}};
}

// A token can be accepted although the service answered the check with an error. The green line is
// then followed by a red one, which for a server_error of 500 begins "Il servizio ha risposto 500
// alla verifica"; 0 means there was no such error. A failed check leaves the switch and names the
// address along with the reason.
Presentation shown(const ConnectionChecked& checked) {
    switch (checked.outcome.kind) {
    case CheckOutcome::accepted: {
        Presentation shown = line(std::string(CONNECTED), LogTag::green);
        if (checked.outcome.server_error)
            shown.next_line = Presentation::Line{
                join(CHECK_SERVER_ERROR, std::to_string(checked.outcome.server_error), CHECK_SERVER_ERROR_END),
                LogTag::red};
        return shown;
    }
    case CheckOutcome::rejected:
        return line(std::string(TOKEN_REJECTED), LogTag::red);
    case CheckOutcome::failed:
        break;
    }
    return line(join(CANNOT_CONNECT, checked.address, join(": ", request_failure_text(checked.outcome.failure))),
                LogTag::red);
}

Presentation shown(const ProxyChosen& chosen) {
    return line(system_proxy_text(chosen.proxy), LogTag::muted);
}

// The script's address can carry a user name and password just as a proxy's can, so it goes
// through without_credentials() here too.
Presentation shown(const ProxyScriptFailed& failed) {
    return line(join(PROXY_SCRIPT_FAILED, without_credentials(failed.script_url), join("): ", failed.error)),
                LogTag::red);
}

// The one overload that sets listening. StateSavedAgain shows the same status but leaves the flag
// alone, since it reports the end of a pause and not a start.
Presentation shown(const Listening&) {
    Presentation shown = listening_status();
    shown.listening = true;
    return shown;
}

// Notices about the day's file carry its name. A failed read leaves the switch and is told by its
// cause instead: a file that is not regular gets our own words, anything else the error text that
// came with the notice.
Presentation shown(const FollowerNotice& notice) {
    const std::string& day = notice.file_name;
    switch (notice.kind) {
    case FollowerNotice::waiting_for_file:
        return line(join(WAITING_FOR, day, "..."), LogTag::muted);
    case FollowerNotice::following:
        return line(join(FOLLOWING, day), LogTag::gold);
    case FollowerNotice::resumed:
        return line(join(RESUMED, day), LogTag::muted);
    case FollowerNotice::replaced:
        return line(join(day, REPLACED), LogTag::muted);
    case FollowerNotice::cut_short:
        return line(join(day, CUT_SHORT), LogTag::muted);
    case FollowerNotice::rewritten:
        return line(join(day, REWRITTEN), LogTag::muted);
    case FollowerNotice::size_lags:
        return line(join(READ_FAILED, day, SIZE_LAGS), LogTag::red);
    case FollowerNotice::read_failed:
        break;
    }
    if (notice.cause == FileCause::not_regular) return line(join(READ_FAILED, NOT_A_REGULAR_FILE), LogTag::red);
    return line(join(READ_FAILED, notice.error), LogTag::red);
}

// An empty found_below means that no other folder can be suggested. Otherwise the folder's name
// comes from the disk, so quoted_path() writes it with escapes for what would not show as itself.
Presentation shown(const NoDayFiles& none) {
    if (none.found_below.empty()) return line(std::string(NO_DAY_FILES), LogTag::red);
    return line(join(DAY_FILES_IN, quoted_path(none.found_below), CHOOSE_THAT_ONE), LogTag::red);
}

Presentation shown(const LineIgnored& ignored) {
    return line(join(LINE_IGNORED, ignored.start), LogTag::red);
}

Presentation shown(const LineTooLong&) {
    return line(std::string(LINE_TOO_LONG), LogTag::red);
}

Presentation shown(const InternalError& internal) {
    return line(join(INTERNAL_ERROR, internal.error), LogTag::red);
}

Presentation shown(const StateProblem& problem) {
    return line(state_problem_text(problem), LogTag::red);
}

Presentation shown(const StateTakenOver& taken) {
    return line(join(TAKEN_OVER, taken.folder), LogTag::muted);
}

// The folder is put in brackets after the count, and the closing piece goes on with the rest of
// the sentence: for 3 gatherings and folder F, "...che non si trova più: 3 (F); non sono inviate
// finché la cartella non torna."
Presentation shown(const WaitingInLostFolder& lost) {
    return line(
        join(WAITING_IN_LOST_FOLDER, std::to_string(lost.count), join(LOST_FOLDER, lost.folder, LOST_FOLDER_END)),
        LogTag::red);
}

// A quantity of 3, the reagent "Salvia" and the zone "Bosco" give "⏺ +3× Salvia  [Bosco]", with
// two spaces before the bracket.
Presentation shown(const Delivered& delivered) {
    return line(join("⏺ ", gathering_text(delivered.gathering), join("  [", delivered.zone, "]")), LogTag::green);
}

// The reason is worded by the same function as for a failed connection check, so one cause reads
// alike in both places; only the words in front differ.
Presentation shown(const SendFailed& failed) {
    return line(join(SUBMIT_FAILED, request_failure_text(failed.failure)), LogTag::red);
}

// Told in the muted colour, while OutcomeUnknown below is red. Both name the gathering, since
// neither is sent again and the player may want to look for it.
Presentation shown(const GivenUp& given_up) {
    return line(join(GIVEN_UP, gathering_text(given_up.gathering)), LogTag::muted);
}

Presentation shown(const OutcomeUnknown& unknown) {
    return line(join(OUTCOME_UNKNOWN, gathering_text(unknown.gathering)), LogTag::red);
}

// The length is handed on at every change, but a line is written only when the queue grew: growing
// to 4 gives "In coda per il reinvio: 4", while shrinking to 0 gives no line and a queue_length of
// 0. Setting the length only along with the line would leave an old number in place as the queue
// empties.
Presentation shown(const ResendQueue& queue) {
    Presentation shown = queue.grew ? line(join(QUEUED, std::to_string(queue.length)), LogTag::muted) : Presentation{};
    shown.queue_length = queue.length;
    return shown;
}

Presentation shown(const TakenFromRefused& taken) {
    return line(join(TAKEN_FROM_REFUSED, std::to_string(taken.count)), LogTag::muted);
}

Presentation shown(const WaitingForOthers& others) {
    return line(join(WAITING_FOR_OTHERS, std::to_string(others.count)), LogTag::muted);
}

Presentation shown(const StateFull&) {
    return line(std::string(STATE_FULL), LogTag::muted);
}

// Besides the red line with the cause, the status turns amber. StateSavedAgain is its counterpart:
// it puts the listening status back, so the two have to stay a pair.
Presentation shown(const StateNotSaved& not_saved) {
    Presentation shown = line(join(STATE_NOT_SAVED, state_cause_text(not_saved.cause)), LogTag::red);
    shown.status = Presentation::Status{std::string(PAUSED_STATUS), theme::AMBER};
    return shown;
}

Presentation shown(const StateSavedAgain&) {
    Presentation shown = listening_status();
    shown.line = Presentation::Line{std::string(STATE_SAVED_AGAIN), LogTag::muted};
    return shown;
}

// Uses the same sentence as a token refused at the connection check, so the player reads one
// instruction whenever the refusal comes.
Presentation shown(const TokenRejected&) {
    return line(std::string(TOKEN_REJECTED), LogTag::red);
}

// Every alternative of DeliveryFact needs its own overload above this function. Without one, the
// call inside would still compile: the value would convert back to a DeliveryFact, and this
// function would call itself without end.
Presentation shown(const DeliveryFact& fact) {
    return std::visit([](const auto& told) { return shown(told); }, fact);
}

} // namespace

// The overloads sit in an unnamed namespace, where lookup by argument type does not find them, so
// each has to be declared before this call.
Presentation present(const RunEvent& event) {
    return std::visit([](const auto& told) { return shown(told); }, event);
}

// The kind goes by the event's type and not by its text: two ignored lines are of one kind even
// when they start differently. Any other event gives nullopt, so it is not meant to be folded into
// a count.
std::optional<RepeatKind> repeat_kind(const RunEvent& event) {
    if (std::holds_alternative<LineIgnored>(event)) return RepeatKind::line_ignored;
    if (std::holds_alternative<LineTooLong>(event)) return RepeatKind::line_too_long;
    return std::nullopt;
}

// Expects the line as it was first made, without a count: given its own result, it would add a
// second one. For a line that was too long and times 3 it gives "Riga troppo lunga ignorata
// (ripetuta 3 volte)", in the colour of the first.
Presentation::Line repeated_line(const Presentation::Line& last, std::uint64_t times) {
    return {join(last.text, REPEATED, join(std::to_string(times), REPEATED_END)), last.tag};
}

} // namespace alembra
