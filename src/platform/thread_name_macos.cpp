#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace alembra {

void name_this_thread(std::string_view name) {
    pthread_setname_np(std::string(name).c_str()); // macOS names only the calling thread
}

} // namespace alembra
