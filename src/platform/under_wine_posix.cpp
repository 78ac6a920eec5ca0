/*
 * The answer is fixed where the program is not a Windows one.
 */
#include "platform/under_wine.h"

namespace alembra {

bool under_wine() {
    return false;
}

} // namespace alembra
