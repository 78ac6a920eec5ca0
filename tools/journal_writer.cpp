// Plays the game for the demo and the benchmarks: appends journal lines to today's file in a folder, one
// gathering every few seconds with some chatter in between.
#include "journal/today_filename.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

using namespace alembra;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: journal_writer FOLDER [INTERVAL_MS=3000] [COUNT=0 (endless)]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int interval_ms = argc > 2 ? std::stoi(argv[2]) : 3000;
    const long count = argc > 3 ? std::stol(argv[3]) : 0;
    static const char* const reagents[] = {"Erba Lucente",        "Radice di Mandragora", "Fungo Azzurro",
                                           "Petalo di Rosa Nera", "Muschio Argentato",    "Cristallo di Sale"};
    std::filesystem::create_directories(folder);
    // i alone decides which gathering is written, so every run gives the same sequence: i = 7
    // writes quantity 3 (1 + 7 % 5) and the reagent at index 1, Radice di Mandragora.
    for (long i = 0; count == 0 || i < count; ++i) {
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "[%m/%d/%Y %H:%M]", std::localtime(&now));
        // Opened anew each round, so that a new name from today_filename() takes effect with the
        // next line.
        std::ofstream journal(folder / today_filename(), std::ios::app | std::ios::binary);
        // i = 2, 5, 8 and so on get a line of chatter before the gathering.
        if (i % 3 == 2) journal << stamp << "  Sistema: Benvenuto nella Gilda degli Alchimisti.\n";
        journal << stamp << "  Sistema: Hai raccolto : " << (1 + i % 5) << ' ' << reagents[i % std::size(reagents)]
                << '\n';
        // Closing hands the lines to the system before the pause, so a reader need not wait for
        // them.
        journal.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
    return 0;
}
