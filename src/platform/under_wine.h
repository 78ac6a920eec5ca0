#pragma once

namespace alembra {

// Whether this Windows program runs under Wine rather than Windows: for the few places where Wine differs. Always
// false on other systems.
bool under_wine();

} // namespace alembra
