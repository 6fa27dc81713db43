// A second process writing the driver log: log_writer DIR ID COUNT appends COUNT
// messages "writer ID n <padding>" through AddLog in DIR, n from 0.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zorcdx/driver/utilities.h"

int main(int argc, char** argv) {
    if (argc != 4 || ::chdir(argv[1]) != 0) return 2;
    int count = std::atoi(argv[3]);
    std::string padding(400, '.');
    for (int n = 0; n < count; ++n) zorcdx::AddLog(rt::Usual("writer " + std::string(argv[2]) + " " + std::to_string(n) + " " + padding));
    return 0;
}
