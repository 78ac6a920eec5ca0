#include "journal/today_filename.h"

#include "platform/platform.h"

#include <cstdio>

namespace alembra {

std::string journal_filename(const std::tm& local_date) {
    char name[64];
    std::snprintf(name, sizeof name, "%d_%02d_%02d_journal.txt", local_date.tm_year + 1900, local_date.tm_mon + 1,
                  local_date.tm_mday);
    return name;
}

std::string today_filename() {
    return journal_filename(local_time_now());
}

} // namespace alembra
