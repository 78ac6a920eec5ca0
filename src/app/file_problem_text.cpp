/*
 * Picks the wording by the kind of refusal and joins the quoted path to a fixed Italian phrase.
 */
#include "app/file_problem_text.h"

#include "app/join_text.h"
#include "app/path_text.h"

#include <string_view>

namespace alembra {

namespace {

// The space at a phrase's edge parts it from the path, which join adds nothing between.
constexpr std::string_view ANOTHERS = " è di un altro utente";
constexpr std::string_view OTHERS_MAY_WRITE = "altri utenti possono modificare ";
constexpr std::string_view A_LINK = " è un collegamento";

} // namespace

std::string file_problem_text(const FileOutcome& failure) {
    switch (failure.refusal) {
    case FileRefusal::anothers:
        return join(quoted_path(failure.refused), ANOTHERS);
    case FileRefusal::others_may_write:
        return join(OTHERS_MAY_WRITE, quoted_path(failure.refused));
    case FileRefusal::link:
        return join(quoted_path(failure.refused), A_LINK);
    // Listed instead of a default, so compilers can warn of a refusal without a case.
    case FileRefusal::none:
        break;
    }
    return failure.error;
}

} // namespace alembra
