#pragma once

#include <atomic>
#include <memory>

namespace alembra {

// A run's stop flag: true while the run is active. The UI thread clears it once; workers only read it.
using RunFlag = std::atomic<bool>;
using SharedRunFlag = std::shared_ptr<const RunFlag>;

} // namespace alembra
