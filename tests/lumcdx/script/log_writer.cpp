// A second process writing the local driver's log: log_writer DIR ID COUNT
// appends COUNT messages "writer ID n <padding>" through AddLog in DIR, n from 0.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lumcdx/common/helpers.h"

int main(int argc, char** argv) {
    if (argc != 4 || ::chdir(argv[1]) != 0) return 2;
    const int count = std::atoi(argv[3]);
    const std::string padding(400, '.');
    for (int n = 0; n < count; ++n)
        lumcdx::AddLog(rt::Usual("writer " + std::string(argv[2]) + " " + std::to_string(n) + " " + padding));
    return 0;
}
